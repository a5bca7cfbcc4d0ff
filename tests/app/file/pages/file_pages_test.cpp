/*
 * Tests the file pages service that opens the editor over the home screen, and the dialog-backed
 * questions the editor asks. The first test drives the editor from the fake home context's page
 * callback, queuing its click with a zero timer so it runs after the page is shown and while the
 * open call is still awaited. The second test finds each dialog the same way and answers it.
 */
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/file/pages/file_pages.h"
#include "tests/app/file/editor_page_fixture.h"
#include "tests/app/core/fake_home_context.h"

namespace marrowvane {
namespace {

using Probe = TextEditorPageProbe;
using test::Await;

class FilePagesTest : public test::EditorPageFixture {};

TEST_F(FilePagesTest, OpensTheEditorOverTheHomeScreenUntilItCloses) {
  // The fake home shares the fixture's store, so the saved rename can be read back with a query.
  test::FakeHomeContext home(store());
  FilePages::Services services;
  services.questions = &questions;
  services.clipboard = &clipboard;
  services.media = media();
  FilePages pages(std::move(services));
  pages.attach(&home);
  const SavedText file = Await(store().addSavedText(SavedText(SavedText::Fields{.name = QStringLiteral("Note")})));
  // Called when the page is shown. The click is queued so that the open call is already waiting
  // for the page to close when it runs.
  home.onPage = [&](AppPage* page) {
    auto* editor = qobject_cast<TextEditorPage*>(page);
    ASSERT_TRUE(editor);
    EXPECT_EQ(Probe::title(*editor)->text(), QStringLiteral("Edit Item"));
    // The user renames the File and saves: the page closes itself.
    Probe::nameField(*editor)->setText(QStringLiteral("Renamed"));
    home.window()->setProperty("editor", QVariant::fromValue<QObject*>(editor));
    // With the editor as the context object, the queued click is dropped if the editor is
    // destroyed first.
    QTimer::singleShot(0, editor, [editor] { editor->findChild<QPushButton*>(QStringLiteral("saveButton"))->click(); });
  };
  // Resolves only once the page has closed itself after saving, and exactly one page was opened.
  Await(pages.openEditor({file}, 1, file));
  ASSERT_EQ(home.pages.size(), 1u);
  EXPECT_EQ(query("SELECT name FROM saved_texts")[0][0], "Renamed");
}

// Finds the dialog on show and hands it to |act| once the event loop runs.
void whenDialogShows(std::function<void(QDialog*)> act) {
  // The zero timer is queued before the question opens its dialog, so it fires once events run
  // while the dialog is up. It takes the first visible top-level dialog and reports a failure if
  // there is none.
  QTimer::singleShot(0, [act] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) return act(dialog);
    ADD_FAILURE() << "no dialog";
  });
}

TEST(DialogEditorQuestions, AskWithTheTextsOfTheEditor) {
  QWidget parent;
  parent.show();
  DialogEditorQuestions questions;

  whenDialogShows([](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Unsaved Changes"));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->text(), QStringLiteral("Keep Editing"));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("acceptButton"))->text(), QStringLiteral("Discard Changes"));
    dialog->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
  });
  // Accepting means the changes are discarded, so the answer is true.
  EXPECT_TRUE(Await(questions.confirmDiscardChanges(&parent)));

  whenDialogShows([](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("How should this PDF appear?"));
    dialog->findChild<QPushButton*>(QStringLiteral("inlineButton"))->click();
  });
  // Each button answers with its own word, and rejecting the dialog gives no answer at all.
  EXPECT_EQ(Await(questions.askPdfDisplay(&parent)), QStringLiteral("inline"));
  whenDialogShows([](QDialog* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("openButton"))->click(); });
  EXPECT_EQ(Await(questions.askPdfDisplay(&parent)), QStringLiteral("open"));
  whenDialogShows([](QDialog* dialog) { dialog->reject(); });
  EXPECT_FALSE(Await(questions.askPdfDisplay(&parent)));

  whenDialogShows([](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("PDF Section Title"));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("promptField"));
    EXPECT_EQ(field->text(), QStringLiteral("Report"));
    field->setText(QStringLiteral("   "));
    // "Continue" closes with the trimmed text even when it is empty.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Continue")) button->click();
  });
  // The field starts filled with the given title. Blanks alone are trimmed to an empty string,
  // which is returned rather than refused.
  EXPECT_EQ(Await(questions.askPdfTitle(&parent, QStringLiteral("Report"))), QString());
}

}  // namespace
}  // namespace marrowvane
