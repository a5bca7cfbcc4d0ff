// The File editor's real dialogs (DialogEditorQuestions) over a shown window, worked
// by keys and clicks; the pickers are Qt's own file dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/file/editor/editor_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;

// Each case uses a fresh host and call, finds the dialog by its title and checks its message and
// default button before acting. Only Discard Changes answers true; Keep Editing and Escape both
// answer false.
TEST(DialogEditorQuestions, ConfirmDiscardChangesIsYesOnlyForDiscardChanges) {
  DialogEditorQuestions questions;
  struct Case {
    const char* action;
    bool answer;
  };
  for (const Case& c : {Case{"Discard Changes", true}, Case{"Keep Editing", false}, Case{"Escape", false}}) {
    DialogHost host;
    Asking asked(questions.confirmDiscardChanges(host.page()));
    QDialog* dialog = WaitForDialog(QStringLiteral("Unsaved Changes"));
    ASSERT_TRUE(dialog) << c.action;
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("This file has unsaved changes. Save it first, or continue and lose "
                                                    "those changes.")));
    auto* discard = ChildWithText<QPushButton>(dialog, QStringLiteral("Discard Changes"));
    ASSERT_TRUE(discard);
    // As the default button, Discard Changes is the one that Enter triggers in a QDialog.
    EXPECT_TRUE(discard->isDefault()) << "the emphasised button";
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(c.action))) << c.action;
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.action;
  }
}

using Pick = QCoro::Task<std::optional<PickedFile>> (DialogEditorQuestions::*)(QWidget*);
// Each row names a picker's dialog title, the method that opens it, and the files it must and must
// not show.
struct Picker {
  const char* title;
  Pick pick;
  QStringList offered;   // files of the folder the picker lists
  QStringList refused;   // files it does not list
};

// Offered names mix letter case and include spaces and parentheses. Refused names include kinds
// that another picker accepts, such as song.mp3 for PDF and Video or film.mp4 for Audio, so a
// shared or wrong filter would show.
const Picker kPickers[] = {
    {"Add PDF", &DialogEditorQuestions::pickPdfFile, {"Report (2).pdf", "SCAN.PDF"}, {"notes.txt", "song.mp3"}},
    {"Add Audio",
     &DialogEditorQuestions::pickAudioFile,
     {"a.mp3", "b.m4a", "c.aac", "d.wav", "e.ogg", "f.flac", "G.MP3"},
     {"film.mp4", "notes.txt"}},
    {"Add Video", &DialogEditorQuestions::pickVideoFile, {"a.mp4", "b.mov", "c.m4v", "D.MOV"}, {"a.avi", "song.mp3"}},
};

// Each picker lists only its kinds of file (in either letter case) and gives the one
// chosen with its name.
TEST(DialogEditorQuestions, EachPickerListsItsKindsAndGivesTheFileChosen) {
  DialogEditorQuestions questions;
  for (const Picker& picker : kPickers) {
    QTemporaryDir folder;
    // Both groups are written as one-byte files into the same folder, so the dialog sees them side
    // by side.
    for (const QStringList& names : {picker.offered, picker.refused})
      for (const QString& name : names) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
      }
    DialogHost host;
    // The picker is called through its member pointer, so one loop body serves all three methods.
    Asking asked((questions.*picker.pick)(host.page()));
    auto* dialog = WaitForDialog<QFileDialog>(QString::fromUtf8(picker.title));
    ASSERT_TRUE(dialog) << picker.title;
    // ExistingFile mode lets the person pick exactly one file that already exists.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // Into the folder, as a person would: its path typed and Enter.
    ASSERT_TRUE(ChooseInFileDialog(dialog, folder.path())) << "Qt's own dialog";
    // The expected names are sorted before the comparison, so the table's order does not matter.
    QStringList offered = picker.offered;
    offered.sort();
    EXPECT_EQ(FileNamesListed(dialog, offered.size()), offered) << picker.title;
    // Choosing a file works the same way as entering the folder: its name is typed, then Enter.
    ASSERT_TRUE(ChooseInFileDialog(dialog, picker.offered.first()));
    ASSERT_TRUE(asked.wait()) << picker.title;
    ASSERT_TRUE(asked.answer()) << picker.title;
    // The answer carries the full path inside the folder and, separately, the bare file name as
    // typed.
    EXPECT_EQ(asked.answer()->path, folder.filePath(picker.offered.first()));
    EXPECT_EQ(asked.answer()->name, picker.offered.first());
  }
}

// Both the Cancel button and Escape sent to the focused widget end the pick with no file, for
// every picker.
TEST(DialogEditorQuestions, EachPickerGivesNothingWhenCancelled) {
  DialogEditorQuestions questions;
  for (const Picker& picker : kPickers) {
    for (const bool byEscape : {false, true}) {
      DialogHost host;
      Asking asked((questions.*picker.pick)(host.page()));
      auto* dialog = WaitForDialog<QFileDialog>(QString::fromUtf8(picker.title));
      ASSERT_TRUE(dialog) << picker.title;
      if (byEscape)
        Press(FocusOf(dialog), Qt::Key_Escape);
      else
        ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
      ASSERT_TRUE(asked.wait()) << picker.title;
      EXPECT_FALSE(asked.answer()) << picker.title << " " << byEscape;
    }
  }
}

// Closing the host window while the picker is open still ends the call, with no file, instead of
// leaving it waiting.
TEST(DialogEditorQuestions, PickPdfFileEndsWithNothingWhenTheWindowCloses) {
  DialogEditorQuestions questions;
  DialogHost host;
  Asking asked(questions.pickPdfFile(host.page()));
  ASSERT_TRUE(WaitForDialog<QFileDialog>(QStringLiteral("Add PDF")));
  host.close();
  ASSERT_TRUE(asked.wait());
  EXPECT_FALSE(asked.answer());
}

// The suggestion kept as it is, surrounding spaces trimmed and Enter acting like Continue all give
// a title. An all-space title gives an empty QString rather than nullopt, while Cancel and Escape
// give nullopt.
TEST(DialogEditorQuestions, AskPdfTitleGivesTheTrimmedTitleEvenWhenEmpty) {
  DialogEditorQuestions questions;
  struct Case {
    const char* typed;  // typed over the suggestion; null: left as it is
    const char* action;
    std::optional<QString> answer;
  };
  // An empty QString and nullopt differ here: the first is an answer the editor then stops on, the
  // second means the question was dropped.
  const Case cases[] = {{nullptr, "Continue", QStringLiteral("My Report (2)")},
                        {"  Lease  ", "Continue", QStringLiteral("Lease")},
                        {"Lease", "Enter", QStringLiteral("Lease")},
                        {"   ", "Continue", QString()},  // the editor stops on an empty title
                        {"Lease", "Cancel", std::nullopt},
                        {"Lease", "Escape", std::nullopt}};
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.askPdfTitle(host.page(), QStringLiteral("My Report (2)")));
    QDialog* dialog = WaitForDialog(QStringLiteral("PDF Section Title"));
    ASSERT_TRUE(dialog);
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Title"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("My Report (2)"));
    // The Title field starts with the focus, so typing and Enter go to it without a click.
    EXPECT_EQ(dialog->focusWidget(), field);
    if (c.typed) TypeInto(field, QString::fromUtf8(c.typed));
    const QString action = QString::fromUtf8(c.action);
    if (action == "Enter")
      Press(field, Qt::Key_Return);
    else if (action == "Escape")
      Press(field, Qt::Key_Escape);
    else
      ASSERT_TRUE(ClickButton(dialog, action));
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << (c.typed ? c.typed : "") << " " << c.action;
  }
}

// Show Inline answers "inline" and is the default button, Tap to Open answers "open", and Cancel
// or Escape answer nothing.
TEST(DialogEditorQuestions, AskPdfDisplayGivesOpenOrInlineFromItsButtons) {
  DialogEditorQuestions questions;
  struct Case {
    const char* action;
    std::optional<QString> answer;
  };
  const Case cases[] = {{"Show Inline", QStringLiteral("inline")},
                        {"Tap to Open (large PDFs)", QStringLiteral("open")},
                        {"Cancel", std::nullopt},
                        {"Escape", std::nullopt}};
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.askPdfDisplay(host.page()));
    QDialog* dialog = WaitForDialog(QStringLiteral("How should this PDF appear?"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(ChildWithText<QLabel>(
        dialog, QStringLiteral("Show Inline displays one preview page for the PDF section in the File. Tap the preview "
                               "when you want that section to open and scroll through all of its pages. Tap to Open "
                               "keeps a compact PDF block that opens in the full PDF viewer.\n\nInline PDFs can "
                               "contain any number of pages, but shorter PDF sections usually load faster, scroll more "
                               "smoothly, are easier to navigate, and provide a better overall user experience.")));
    auto* inlined = ChildWithText<QPushButton>(dialog, QStringLiteral("Show Inline"));
    ASSERT_TRUE(inlined);
    EXPECT_TRUE(inlined->isDefault()) << "the emphasised button";
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(c.action))) << c.action;
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.action;
  }
}

}  // namespace
}  // namespace marrowvane
