// The File actions' real dialogs (DialogFileActionQuestions), worked through their
// widgets with keys and clicks over a shown window.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollBar>

#include "app/core/file_actions/file_action_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;

// askNewName: what each way of leaving "Rename File" answers.
TEST(DialogFileActionQuestions, AskNewNameAnswersWithTheTrimmedNameOrNone) {
  // One way of leaving the dialog with a name. The third case shows that a trimmed name equal to
  // the current one is still returned.
  struct Case {
    const char* what;
    const char* typed;  // typed over the current name
    bool byEnter;       // Enter in the field, else a click on "Rename"
    std::optional<QString> answer;
  };
  const Case cases[] = {
      {"Rename clicked", "  Green tea  ", false, QStringLiteral("Green tea")},
      {"Enter in the field", "Green tea", true, QStringLiteral("Green tea")},
      {"the same name with blanks", " Tea ", false, QStringLiteral("Tea")},
  };
  // One questions object serves every case. Each case gets a fresh DialogHost, so no dialog is
  // left over from the case before.
  DialogFileActionQuestions questions;
  for (const Case& c : cases) {
    DialogHost host;
    // Asking holds the pending answer while the test works the dialog's widgets.
    Asking asked(questions.askNewName(host.page(), QStringLiteral("Tea")));
    QDialog* dialog = WaitForDialog(QStringLiteral("Rename File"));
    ASSERT_TRUE(dialog) << c.what;
    // The field is found by its label's text, not by an object name.
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("File name"));
    ASSERT_TRUE(field) << c.what;
    EXPECT_EQ(field->text(), QStringLiteral("Tea"));
    EXPECT_EQ(dialog->focusWidget(), field) << "the field has the focus at once";
    ASSERT_TRUE(ChildWithText<QAbstractButton>(dialog, QStringLiteral("Cancel")));
    // TypeInto replaces the field's text.
    TypeInto(field, QString::fromUtf8(c.typed));
    // Enter in the field and a click on "Rename" must give the same answer.
    if (c.byEnter)
      Press(field, Qt::Key_Return);
    else
      ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Rename")));
    // wait() is true once the question has ended. The answer is read only after that.
    ASSERT_TRUE(asked.wait()) << c.what;
    EXPECT_EQ(asked.answer(), c.answer) << c.what;
  }
}

// A blank name is refused both by the Rename button and by Enter, before the dialog is left by
// Cancel or Escape.
TEST(DialogFileActionQuestions, AskNewNameStaysOpenWhileTheFieldIsBlankAndCancelGivesNone) {
  DialogFileActionQuestions questions;
  for (const char* leave : {"Cancel", "Escape"}) {
    DialogHost host;
    Asking asked(questions.askNewName(host.page(), QStringLiteral("Tea")));
    QDialog* dialog = WaitForDialog(QStringLiteral("Rename File"));
    ASSERT_TRUE(dialog);
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("File name"));
    // Only blanks, which trim to an empty name.
    TypeInto(field, QStringLiteral("   "));
    ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Rename")));
    Press(field, Qt::Key_Return);
    // Gives the event loop time, so a dialog that wrongly closed would be seen as hidden.
    RunFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(dialog->isVisible()) << "a blank name closes nothing";
    EXPECT_FALSE(asked.done());
    // Both Cancel and Escape end the question with no name.
    if (QString(leave) == "Cancel")
      ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
    else
      Press(field, Qt::Key_Escape);
    ASSERT_TRUE(asked.wait()) << leave;
    EXPECT_EQ(asked.answer(), std::nullopt) << leave;
  }
}

// Closing the host window ends the question with no name, even after the text was changed.
TEST(DialogFileActionQuestions, AskNewNameEndsWithNoneWhenTheWindowCloses) {
  DialogFileActionQuestions questions;
  DialogHost host;
  Asking asked(questions.askNewName(host.page(), QStringLiteral("Tea")));
  QDialog* dialog = WaitForDialog(QStringLiteral("Rename File"));
  ASSERT_TRUE(dialog);
  // Type adds to the field's text, as the filter checks below show.
  Type(FieldLabelled(dialog, QStringLiteral("File name")), QStringLiteral(" and biscuits"));
  host.close();
  ASSERT_TRUE(asked.wait());
  EXPECT_EQ(asked.answer(), std::nullopt);
}

// The answer is the picked name's position in the list passed in, and markup in a name is shown as
// it is.
TEST(DialogFileActionQuestions, ChooseMergeSourceGivesThePositionOfTheRowPicked) {
  DialogFileActionQuestions questions;
  const QStringList names = {QStringLiteral("Apple pie"), QStringLiteral("<b>Bread</b>"), QStringLiteral("Cake")};
  // By mouse, by the keys, and not at all.
  for (const char* how : {"click", "keys", "Escape"}) {
    DialogHost host;
    Asking asked(questions.chooseMergeSource(host.page(), QStringLiteral("Tea"), names));
    QDialog* dialog = WaitForDialog(QStringLiteral("Merge into \"Tea\""));
    ASSERT_TRUE(dialog) << how;
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->item(i)->text(), names[i]);
    // Stays empty for Escape, the expected answer when nothing is picked.
    std::optional<int> expected;
    if (QString(how) == "click") {
      ASSERT_TRUE(ClickRow(list, QStringLiteral("<b>Bread</b>")));
      expected = 1;
    } else if (QString(how) == "keys") {
      list->setFocus();
      // Three Downs go from the first row to the third, so Enter answers 2.
      Press(list, Qt::Key_Down);  // the first row
      Press(list, Qt::Key_Down);
      Press(list, Qt::Key_Down);
      Press(list, Qt::Key_Return);
      expected = 2;
    } else {
      Press(list, Qt::Key_Escape);
    }
    ASSERT_TRUE(asked.wait()) << how;
    EXPECT_EQ(asked.answer(), expected) << how;
  }
}

// 350 names. Every i with i % 7 == 3 is a short soup name, and the rest are too long for the
// dialog's width.
TEST(DialogFileActionQuestions, MergingInALargeLibraryNarrowsTheListAsOneTypes) {
  DialogFileActionQuestions questions;
  QStringList names;
  for (int i = 0; i < 350; ++i)
    names.append((i % 7 == 3 ? QStringLiteral("Pumpkin Soup %1") : QStringLiteral("Recipe %1 with a name long enough to need "
                                                                                  "more room than a small dialog gives it"))
                     .arg(i));
  DialogHost host;
  Asking asked(questions.chooseMergeSource(host.page(), QStringLiteral("Tea"), names));
  QDialog* dialog = WaitForDialog(QStringLiteral("Merge into \"Tea\""));
  ASSERT_TRUE(dialog);
  auto* list = dialog->findChild<QListWidget*>();
  ASSERT_TRUE(list);
  // Room for many rows, and long names cut rather than scrolled sideways.
  EXPECT_GE(dialog->height(), host.window()->height() / 2);
  EXPECT_GE(dialog->width(), 600);
  // At least 12 rows fit in the list at once.
  EXPECT_GE(list->viewport()->height() / list->sizeHintForRow(0), 12);
  // Long names are cut, so no sideways scroll bar appears.
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());

  // Collects the texts of the rows the filter left visible, in list order.
  auto shownRows = [list] {
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
      if (!list->item(row)->isHidden()) shown.append(list->item(row)->text());
    return shown;
  };
  QLineEdit* filter = FieldLabelled(dialog, QStringLiteral("Filter"));
  ASSERT_TRUE(filter);
  EXPECT_EQ(dialog->focusWidget(), filter);
  // The filter ignores case, so "sOUP 1" matches "Soup 1".
  Type(filter, QStringLiteral("sOUP 1"));
  const QStringList soups = shownRows();
  // Checking the soups: those at 10 and 17, plus 101 to 199 in steps of 7, which is 15, give 17.
  EXPECT_EQ(soups.size(), 17);  // Soup 10, 17 and the fifteen between 100 and 199
  for (const QString& name : soups) EXPECT_TRUE(name.contains(QStringLiteral("Soup 1"))) << name.toStdString();
  // Type appends, so the filter becomes "sOUP 17" and matches 17, 171 and 178.
  Type(filter, QStringLiteral("7"));
  EXPECT_EQ(shownRows(), QStringList({QStringLiteral("Pumpkin Soup 17"), QStringLiteral("Pumpkin Soup 171"),
                                      QStringLiteral("Pumpkin Soup 178")}));
  // Enter takes the first name left; its position is the one in the whole list.
  Press(filter, Qt::Key_Return);
  ASSERT_TRUE(asked.wait());
  // The first visible name, "Pumpkin Soup 17", sits at index 17 of names.
  EXPECT_EQ(asked.answer(), std::optional<int>(17));
}

// A filter matching no name hides every row and shows a label. Clearing it brings every row back.
TEST(DialogFileActionQuestions, AFilterThatMatchesNothingSaysSoAndClearingItBringsEveryNameBack) {
  DialogFileActionQuestions questions;
  DialogHost host;
  const QStringList names{QStringLiteral("Tea"), QStringLiteral("Bread"), QStringLiteral("Soup")};
  Asking asked(questions.chooseMergeSource(host.page(), QStringLiteral("Jam"), names));
  QDialog* dialog = WaitForDialog(QStringLiteral("Merge into \"Jam\""));
  ASSERT_TRUE(dialog);
  auto* list = dialog->findChild<QListWidget*>();
  QLineEdit* filter = FieldLabelled(dialog, QStringLiteral("Filter"));
  ASSERT_TRUE(list && filter);
  // "zz" is in none of the three names.
  Type(filter, QStringLiteral("zz"));
  for (int row = 0; row < list->count(); ++row) EXPECT_TRUE(list->item(row)->isHidden());
  EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("No names match.")));
  Press(filter, Qt::Key_Return);  // nothing to take: the dialog stays
  // Waits so that a wrong answer from Enter would have arrived.
  RunFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(asked.done());
  // Empties the filter, then a Backspace on the empty field.
  TypeInto(filter, QString());
  Press(filter, Qt::Key_Backspace);
  for (int row = 0; row < list->count(); ++row) EXPECT_FALSE(list->item(row)->isHidden());
  EXPECT_FALSE(ChildWithText<QLabel>(dialog, QStringLiteral("No names match.")));
  // The arrow keys in the filter move through the list.
  Press(filter, Qt::Key_Down);
  Press(filter, Qt::Key_Return);
  ASSERT_TRUE(asked.wait());
  // One Down from the filter, then Enter, answers the second name, "Bread".
  EXPECT_EQ(asked.answer(), std::optional<int>(1));
}

// The first name is the File merged in, "Scones". The second is the File kept, "Tea".
TEST(DialogFileActionQuestions, ConfirmMergeNamesBothFilesAndOnlyMergeSaysYes) {
  DialogFileActionQuestions questions;
  struct Case {
    const char* action;  // a button's text, or a key
    bool answer;
  };
  for (const Case& c : {Case{"Merge", true}, Case{"Cancel", false}, Case{"Escape", false}}) {
    DialogHost host;
    Asking asked(questions.confirmMerge(host.page(), QStringLiteral("Scones"), QStringLiteral("Tea")));
    QDialog* dialog = WaitForDialog(QStringLiteral("Merge Files?"));
    ASSERT_TRUE(dialog) << c.action;
    // The label must hold exactly this two-paragraph text, naming both Files.
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Merge \"Scones\" into \"Tea\"?\n\nThe contents of \"Scones\" will be "
                                                    "added to the end of \"Tea\", and \"Scones\" will be removed as a "
                                                    "separate File.")));
    // ActOn clicks the button with that text or presses the named key.
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(c.action))) << c.action;
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.action;
  }
}

// The name holds markup, so the label must show it as plain text and the Delete button must be the
// default one.
TEST(DialogFileActionQuestions, ConfirmDeleteStandsOutWithDeleteAndOnlyDeleteSaysYes) {
  DialogFileActionQuestions questions;
  struct Case {
    const char* action;
    bool answer;
  };
  for (const Case& c : {Case{"Delete", true}, Case{"Cancel", false}, Case{"Escape", false}}) {
    DialogHost host;
    Asking asked(questions.confirmDelete(host.page(), QStringLiteral("Trip <i>2024</i>")));
    QDialog* dialog = WaitForDialog(QStringLiteral("Delete Saved Text?"));
    ASSERT_TRUE(dialog) << c.action;
    // The markup appears in the found text as typed, not rendered.
    QLabel* text = ChildWithText<QLabel>(dialog, QStringLiteral("Delete \"Trip <i>2024</i>\"? This cannot be undone."));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    auto* remove = ChildWithText<QPushButton>(dialog, QStringLiteral("Delete"));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isDefault()) << "the emphasised button";
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(c.action))) << c.action;
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.action;
  }
}

// Closing the host window while the delete question is open answers false.
TEST(DialogFileActionQuestions, ConfirmDeleteEndsWithNoWhenTheWindowCloses) {
  DialogFileActionQuestions questions;
  DialogHost host;
  Asking asked(questions.confirmDelete(host.page(), QStringLiteral("Trip")));
  ASSERT_TRUE(WaitForDialog(QStringLiteral("Delete Saved Text?")));
  host.close();
  ASSERT_TRUE(asked.wait());
  EXPECT_FALSE(asked.answer());
}

}  // namespace
}  // namespace marrowvane
