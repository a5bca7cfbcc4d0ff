// The Library manager's real dialogs (DialogLibraryManagerQuestions) by keys and
// clicks; library_manager_test.cpp has the placement of the delete dialog and Enter.
#include <gtest/gtest.h>

#include <QPushButton>

#include "app/core/libraries/library_manager_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;

// Each case replaces the prefilled "Work" and leaves the dialog one of four ways. Save and Enter
// answer with the trimmed text, and Cancel and Escape answer nullopt. A blank name comes back as
// an empty QString rather than nullopt, so the caller, not the dialog, decides what an empty name
// means.
TEST(DialogLibraryManagerQuestions, AskForNameAnswersWithTheTrimmedTextOrNone) {
  struct Case {
    const char* typed;   // typed over the field
    const char* action;  // "Save", "Enter", "Cancel" or "Escape"
    std::optional<QString> answer;
  };
  const Case cases[] = {
      {"  Garden  ", "Save", QStringLiteral("Garden")},
      {"Garden", "Enter", QStringLiteral("Garden")},
      {"   ", "Save", QString()},  // the page refuses an empty name, not the dialog
      {"Garden", "Cancel", std::nullopt},
      {"Garden", "Escape", std::nullopt},
  };
  DialogLibraryManagerQuestions questions;
  for (const Case& c : cases) {
    // A new host per case, so each case's dialog is opened over its own page and window.
    DialogHost host;
    Asking asked(questions.askForName(host.page(), QStringLiteral("Rename Library"), QStringLiteral("Work")));
    QDialog* dialog = WaitForDialog(QStringLiteral("Rename Library"));
    ASSERT_TRUE(dialog) << c.action;
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Rename Library"))) << "the title inside the dialog";
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Library name"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Work"));
    // The name field must hold focus as the dialog opens, so typing goes straight into it.
    EXPECT_EQ(dialog->focusWidget(), field);
    TypeInto(field, QString::fromUtf8(c.typed));
    const QString action = QString::fromUtf8(c.action);
    if (action == "Enter")
      Press(field, Qt::Key_Return);
    else if (action == "Escape")
      Press(field, Qt::Key_Escape);
    else
      ASSERT_TRUE(ClickButton(dialog, action));
    // wait is false if the question never finished; the ASSERT then stops before answer() is read
    // from an unfinished task.
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.typed << " " << c.action;
  }
}

// The delete button stays disabled until the field holds the word. "deletes" is refused, and one
// Backspace, leaving "delete", enables it. With a count of 1 the sentence uses the singular
// "item".
TEST(DialogLibraryManagerQuestions, ConfirmDeleteLibraryTakesTheWordDeleteBeforeItsButtonWorks) {
  DialogLibraryManagerQuestions questions;
  DialogHost host;
  Asking asked(questions.confirmDeleteLibrary(host.page(), QStringLiteral("Work"), 1));
  QDialog* dialog = WaitForDialog(QStringLiteral("Permanently Delete Library?"));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("\"Work\" contains 1 saved item. This will permanently delete the "
                                                  "Library and everything in it.")));
  EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("For your protection, type delete below.")));
  QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Type delete"));
  ASSERT_TRUE(field);
  EXPECT_EQ(dialog->focusWidget(), field);
  QAbstractButton* remove = ChildWithText<QAbstractButton>(dialog, QStringLiteral("Delete Library"));
  ASSERT_TRUE(remove);

  // A click on the greyed button, and a word that is not quite it, do nothing.
  Click(remove);
  Type(field, QStringLiteral("deletes"));
  EXPECT_FALSE(remove->isEnabled());
  Click(remove);
  // Gives any queued click handling time to run, so a dialog still visible afterwards shows that
  // the click on the disabled button was ignored.
  RunFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(dialog->isVisible());
  Press(field, Qt::Key_Backspace);
  EXPECT_TRUE(remove->isEnabled());
  Click(remove);
  ASSERT_TRUE(asked.wait());
  EXPECT_TRUE(asked.answer());
}

// Escape and closing the host window both answer false, even with "DELETE" typed, which the rules
// accept in any letter case. A count of 0 gives the short sentence without a count of items.
TEST(DialogLibraryManagerQuestions, ConfirmDeleteLibraryIsNoOnEscapeAndWhenTheWindowCloses) {
  DialogLibraryManagerQuestions questions;
  for (const bool closeWindow : {false, true}) {
    DialogHost host;
    Asking asked(questions.confirmDeleteLibrary(host.page(), QStringLiteral("Work"), 0));
    QDialog* dialog = WaitForDialog(QStringLiteral("Permanently Delete Library?"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("This will permanently delete \"Work\".")));
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Type delete"));
    Type(field, QStringLiteral("DELETE"));
    if (closeWindow)
      host.close();
    else
      Press(field, Qt::Key_Escape);
    ASSERT_TRUE(asked.wait()) << closeWindow;
    EXPECT_FALSE(asked.answer()) << closeWindow;
  }
}

}  // namespace
}  // namespace marrowvane
