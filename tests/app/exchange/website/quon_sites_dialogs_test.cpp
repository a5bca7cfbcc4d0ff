// The websites' real dialogs (DialogQuonSitesQuestions) over a shown window, by keys and
// clicks; the save dialog is Qt's own. quon_sites_test.cpp has their plain texts and the
// address copied to the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/exchange/website/quon_sites_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Each way of leaving uses a new host and asks again. Choosing Work gives its position, 1, and
// Cancel or Escape give no answer.
TEST(DialogQuonSitesQuestions, ChooseLibraryGivesThePositionOfTheNameClicked) {
  DialogQuonSitesQuestions questions;
  const QStringList names = {QStringLiteral("Family Recipes"), QStringLiteral("Work")};
  for (const char* pick : {"Work", "Cancel", "Escape"}) {
    DialogHost host;
    Asking asked(questions.chooseLibrary(host.page(), names));
    QDialog* dialog = WaitForDialog(QStringLiteral("Choose Library for Website"));
    ASSERT_TRUE(dialog) << pick;
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Choose Library for Website"))) << "the heading";
    // The dialog must be no wider than 520 pixels.
    EXPECT_LE(dialog->width(), 520);
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    const QString how = QString::fromUtf8(pick);
    const std::optional<int> expected =
        how == "Cancel" || how == "Escape" ? std::nullopt : std::optional<int>(names.indexOf(how));
    ASSERT_TRUE(AnswerList(dialog, list, how)) << pick;
    ASSERT_TRUE(asked.wait()) << pick;
    EXPECT_EQ(asked.answer(), expected) << pick;
  }
}

// The position of the button clicked, the cancelling first one too; none when closed.
TEST(DialogQuonSitesQuestions, ChooseGivesThePositionOfTheButtonClicked) {
  DialogQuonSitesQuestions questions;
  // The title, the text, three buttons, and 2 as the position of the emphasised Publish button.
  const QuonSitesQuestions::Choice choice{
      QStringLiteral("Publish Your QuonSite?"),
      QStringLiteral("\"Family Recipes\" is ready.\n\nWould you like to publish your QuonSite on QuonSites or save the "
                     "HTML file?"),
      {QStringLiteral("Cancel"), QStringLiteral("Save HTML"), QStringLiteral("Publish")},
      2};
  struct Case {
    const char* action;
    std::optional<int> answer;
  };
  // Cancel is an ordinary button at position 0, so clicking it answers 0. Only Escape and closing
  // the window give no answer.
  for (const Case& c : {Case{"Publish", 2}, Case{"Save HTML", 1}, Case{"Cancel", 0}, Case{"Escape", std::nullopt},
                        Case{"window closed", std::nullopt}}) {
    DialogHost host;
    Asking asked(questions.choose(host.page(), choice));
    QDialog* dialog = WaitForDialog(QStringLiteral("Publish Your QuonSite?"));
    ASSERT_TRUE(dialog) << c.action;
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, choice.text));
    auto* publish = ChildWithText<QPushButton>(dialog, QStringLiteral("Publish"));
    ASSERT_TRUE(publish);
    // The button at the emphasised position is the dialog's default button, so Enter would choose
    // it.
    EXPECT_TRUE(publish->isDefault()) << "the emphasised button";
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(c.action))) << c.action;
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.action;
  }
}

TEST(DialogQuonSitesQuestions, ChooseSavePathGivesTheHtmlFileToWrite) {
  DialogQuonSitesQuestions questions;
  QTemporaryDir elsewhere;
  struct Case {
    const char* what;
    QString typed;  // empty: the proposal, by Enter; "Cancel": the button
    std::optional<QString> answer;
  };
  const Case cases[] = {
      {"the proposal", QString(), Documents() + QStringLiteral("/Family_Recipes.html")},
      {"a name without its ending", QStringLiteral("recipes"), Documents() + QStringLiteral("/recipes.html")},
      {"a path elsewhere", elsewhere.filePath(QStringLiteral("site.html")), elsewhere.filePath(QStringLiteral("site.html"))},
      {"Cancel", QStringLiteral("Cancel"), std::nullopt},
  };
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.chooseSavePath(host.page(), QStringLiteral("Family_Recipes.html")));
    auto* dialog = WaitForDialog<QFileDialog>(QStringLiteral("Save QuonSite HTML"));
    ASSERT_TRUE(dialog) << c.what;
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // The proposed name is already in the file name field when the dialog opens.
    EXPECT_EQ(FileNameShown(dialog), QStringLiteral("Family_Recipes.html"));
    if (c.typed.isEmpty())
      Press(FocusOf(dialog), Qt::Key_Return);
    else if (c.typed == "Cancel")
      ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
    else
      ASSERT_TRUE(ChooseInFileDialog(dialog, c.typed));
    ASSERT_TRUE(asked.wait()) << c.what;
    EXPECT_EQ(asked.answer(), c.answer) << c.what;
  }
}

TEST(DialogQuonSitesQuestions, AskCodeGivesTheTrimmedFieldEvenWhenEmpty) {
  DialogQuonSitesQuestions questions;
  const QuonSitesQuestions::CodePrompt prompt{QStringLiteral("Verify Email"),
                                              QStringLiteral("Enter the verification code sent to ada@example.org."),
                                              QStringLiteral("Verification code"), QStringLiteral("Verify")};
  struct Case {
    const char* typed;
    const char* action;
    std::optional<QString> answer;
  };
  // Surrounding spaces are trimmed, and the seventh digit typed is not taken, so the field holds
  // at most six characters. An empty field still answers, with an empty string, while Cancel and
  // Escape give no answer.
  const Case cases[] = {{"482913", "Verify", QStringLiteral("482913")},
                        {" 4829", "Enter", QStringLiteral("4829")},  // the caller judges the code
                        {"4829137", "Verify", QStringLiteral("482913")},
                        {"", "Verify", QString()},
                        {"482913", "Cancel", std::nullopt},
                        {"482913", "Escape", std::nullopt}};
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.askCode(host.page(), prompt));
    QDialog* dialog = WaitForDialog(QStringLiteral("Verify Email"));
    ASSERT_TRUE(dialog) << c.typed;
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Enter the verification code sent to ada@example.org.")));
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Verification code"));
    ASSERT_TRUE(field);
    // The field has the focus when the dialog opens, so typing goes straight into it.
    EXPECT_EQ(dialog->focusWidget(), field);
    Type(field, QString::fromUtf8(c.typed));
    const QString action = QString::fromUtf8(c.action);
    if (action == "Enter")
      Press(field, Qt::Key_Return);
    else if (action == "Escape")
      Press(field, Qt::Key_Escape);
    else
      ASSERT_TRUE(ClickButton(dialog, action));
    ASSERT_TRUE(asked.wait()) << c.typed << " " << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.typed << " " << c.action;
  }
}

TEST(DialogQuonSitesQuestions, AskWebsiteNameTakesOnlyANameThatIsNotBlank) {
  DialogQuonSitesQuestions questions;
  for (const char* leave : {"Search", "Enter", "Cancel"}) {
    DialogHost host;
    Asking asked(questions.askWebsiteName(host.page()));
    QDialog* dialog = WaitForDialog(QStringLiteral("Find a Website to Delete"));
    ASSERT_TRUE(dialog);
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Website name"));
    ASSERT_TRUE(field);
    EXPECT_EQ(dialog->focusWidget(), field);
    // Spaces alone make a blank name. Neither Search nor Enter closes the dialog with it.
    Type(field, QStringLiteral("   "));
    ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Search")));
    Press(field, Qt::Key_Return);
    // Lets any queued close run before the check, so a dialog that wrongly accepted the blank name
    // would already be hidden.
    RunFor(30ms);
    EXPECT_TRUE(dialog->isVisible()) << "a blank name searches nothing";
    Type(field, QStringLiteral("Family Recipes "));
    const QString how = QString::fromUtf8(leave);
    if (how == "Enter")
      Press(field, Qt::Key_Return);
    else
      ASSERT_TRUE(ClickButton(dialog, how));
    ASSERT_TRUE(asked.wait()) << leave;
    // Search and Enter both give the name with its trailing space trimmed, and Cancel gives no
    // answer.
    EXPECT_EQ(asked.answer(), how == "Cancel" ? std::nullopt : std::optional<QString>("Family Recipes")) << leave;
  }
}

// A row picks its site; its open button only asks to open it.
TEST(DialogQuonSitesQuestions, ChooseSiteGivesTheRowClickedAndItsOpenButtonOpensOnly) {
  DialogQuonSitesQuestions questions;
  const QList<QuonSitesQuestions::Site> sites = {
      {QStringLiteral("Family Recipes"), QStringLiteral("https://sites.example/familyrecipes")},
      {QStringLiteral("Family Recipes (old)"), QStringLiteral("https://sites.example/familyrecipes-old")}};
  for (const char* leave : {"row", "Cancel", "Escape"}) {
    DialogHost host;
    // Records each position passed to the open callback. It is held through a shared pointer so
    // the callback's copy and the test see the same list.
    auto opened = std::make_shared<QList<int>>();
    Asking asked(questions.chooseSite(host.page(), sites, [opened](int i) { opened->append(i); }));
    QDialog* dialog = WaitForDialog(QStringLiteral("Select the Correct Website"));
    ASSERT_TRUE(dialog) << leave;
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    // The list must be at least 550 pixels wide.
    EXPECT_GE(list->width(), 550);
    ASSERT_EQ(list->count(), 2);
    QWidget* second = list->itemWidget(list->item(1));
    ASSERT_TRUE(second);
    // Each row is a widget showing the site's name above its address.
    EXPECT_EQ(ShownTexts(second),
              (QStringList{"Family Recipes (old)", "https://sites.example/familyrecipes-old"}));
    QToolButton* open = second->findChild<QToolButton*>();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->toolTip(), QStringLiteral("Open website"));
    // The open button reports row 1 to the callback and leaves the dialog open, so it chooses no
    // site.
    Click(open);
    EXPECT_EQ(*opened, QList<int>{1});
    EXPECT_TRUE(dialog->isVisible()) << "opening chooses nothing";
    const QString how = QString::fromUtf8(leave);
    std::optional<int> expected;
    if (how == "row") {
      // On the site's name, away from its button.
      Click(ChildWithText<QLabel>(second, QStringLiteral("Family Recipes (old)")));
      expected = 1;
    } else if (how == "Cancel") {
      ASSERT_TRUE(ClickButton(dialog, how));
    } else {
      // Escape is pressed on the list itself and ends the dialog without a choice.
      Press(list, Qt::Key_Escape);
    }
    ASSERT_TRUE(asked.wait()) << leave;
    EXPECT_EQ(asked.answer(), expected) << leave;
  }
}

TEST(DialogQuonSitesQuestions, ShowPublishedEndsWithCloseAndLeavesTheClipboardAlone) {
  DialogQuonSitesQuestions questions;
  DialogHost host;
  // The clipboard is set beforehand, so the final check shows that neither showing the dialog nor
  // closing it copied the address.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  Asking asked(questions.showPublished(host.page(), QStringLiteral("https://sites.example/familyrecipes")));
  QDialog* dialog = WaitForDialog(QStringLiteral("QuonSite Published!"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ShownTexts(dialog),
            (QStringList{"QuonSite Published!", "Your website is available at:", "https://sites.example/familyrecipes"}));
  // The address can be selected with the mouse, so it can be copied by hand without the Copy
  // Address button.
  EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("https://sites.example/familyrecipes"))->textInteractionFlags() &
              Qt::TextSelectableByMouse);
  auto* close = ChildWithText<QPushButton>(dialog, QStringLiteral("Close"));
  ASSERT_TRUE(close);
  EXPECT_TRUE(close->isDefault()) << "the emphasised button";
  ASSERT_TRUE(ChildWithText<QAbstractButton>(dialog, QStringLiteral("Copy Address")));
  Click(close);
  ASSERT_TRUE(asked.wait());
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST(DialogQuonSitesQuestions, ManageWebsitesIsYesOnlyForDeleteAWebsite) {
  DialogQuonSitesQuestions questions;
  struct Case {
    const char* action;
    bool answer;
  };
  // Only the Delete a Website button answers yes. Close, Escape, and closing the window all answer
  // no, never "no answer".
  for (const Case& c : {Case{"Delete a Website", true}, Case{"Close", false}, Case{"Escape", false},
                        Case{"window closed", false}}) {
    DialogHost host;
    Asking asked(questions.manageWebsites(host.page()));
    QDialog* dialog = WaitForDialog(QStringLiteral("Manage Websites"));
    ASSERT_TRUE(dialog) << c.action;
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Manage websites published to QuonSites.")));
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(c.action))) << c.action;
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.action;
  }
}

}  // namespace
}  // namespace marrowvane
