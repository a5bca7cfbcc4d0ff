// The portable files' real dialogs (DialogPortableFileQuestions) over a shown window, by
// keys and clicks; the file dialogs are Qt's own. portable_file_exchange_test.cpp has
// the confirmation's plain text and the folder choice's headings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/exchange/portable/portable_file_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;
using Choice = PortableFileQuestions::MenuChoice;

// Creates or truncates the file and writes "{}" so the dialog has a real file to list. The
// ASSERT_TRUE only returns from Touch, so a file that fails to open leaves the calling test
// running.
void Touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("{}");
}

TEST(DialogPortableFileQuestions, ChooseImportExportIsASheetOfThreeRowsAlongTheBottom) {
  DialogPortableFileQuestions questions;
  // One pass per case: the text of the row to click, or nullptr to dismiss the sheet with Escape,
  // paired with the choice the question must give back.
  struct Case {
    const char* row;  // clicked; null: Escape
    std::optional<Choice> answer;
  };
  // The three rows in their listed order, then the Escape case, which must give no choice at all.
  for (const Case& c : {Case{"Import", Choice::Import}, Case{"Export Library", Choice::ExportLibrary},
                        Case{"Export Folder", Choice::ExportFolder}, Case{nullptr, std::nullopt}}) {
    // Each pass gets a fresh DialogHost, so each case opens its sheet over its own window.
    DialogHost host;
    // The question starts here and is only awaited at asked.wait(). The sheet is found and
    // answered in between, while the question is still pending.
    Asking asked(questions.chooseImportExport(host.page()));
    QDialog* sheet = WaitForDialog(QStringLiteral("Import / Export"));
    ASSERT_TRUE(sheet);
    auto* rows = sheet->findChild<QListWidget*>();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 3);
    // Each row's text is its title and its subtitle joined by a newline. ClickRow is given the
    // title alone, with true as its last argument.
    EXPECT_EQ(rows->item(0)->text(),
              QStringLiteral("Import\nChoose a portable .quon file from this device or connected storage"));
    EXPECT_EQ(rows->item(1)->text(), QStringLiteral("Export Library\nSave an entire library as a portable .quon file"));
    EXPECT_EQ(rows->item(2)->text(),
              QStringLiteral("Export Folder\nSave a Folder 1 or Folder 2 as a portable .quon file"));
    // The sheet must sit flush with the window's bottom edge and take 62 percent of its height,
    // using integer division. For a window 600 pixels high that is 600 * 62 / 100 = 372.
    const QRect window = host.window()->geometry();
    EXPECT_EQ(sheet->geometry().bottom(), window.bottom());
    EXPECT_EQ(sheet->height(), window.height() * 62 / 100);
    if (c.row)
      ASSERT_TRUE(ClickRow(rows, QString::fromUtf8(c.row), true));  // the title above its subtitle
    else
      Press(rows, Qt::Key_Escape);
    // The streamed text names the case, so a failing pass shows which row or Escape it was.
    ASSERT_TRUE(asked.wait()) << (c.row ? c.row : "Escape");
    EXPECT_EQ(asked.answer(), c.answer) << (c.row ? c.row : "Escape");
  }
}

// Closing the host window while the sheet is still open must finish the question with no choice,
// rather than leave it pending.
TEST(DialogPortableFileQuestions, ChooseImportExportEndsWithNoneWhenTheWindowCloses) {
  DialogPortableFileQuestions questions;
  DialogHost host;
  Asking asked(questions.chooseImportExport(host.page()));
  ASSERT_TRUE(WaitForDialog(QStringLiteral("Import / Export")));
  host.close();
  ASSERT_TRUE(asked.wait());
  EXPECT_EQ(asked.answer(), std::nullopt);
}

// Import and append open one ".quon" file; the dialog lists only those.
TEST(DialogPortableFileQuestions, ChooseFileToImportListsQuonFilesAndGivesThePathChosen) {
  // Import and append share this question and differ only in the title passed. Each pass builds
  // its own temporary folder.
  DialogPortableFileQuestions questions;
  for (const char* title : {"Import", "Append to Open Library"}) {
    QTemporaryDir folder;
    // Only the first two names end in .quon, and one of them is in upper case. The .txt name and
    // the .quonbackup name check that the listing matches the whole ending, and the expected list
    // checks that the match ignores case.
    for (const char* name : {"Family.quon", "OLD.QUON", "notes.txt", "Family.quonbackup"})
      Touch(folder.filePath(QString::fromUtf8(name)));
    DialogHost host;
    Asking asked(questions.chooseFileToImport(host.page(), QString::fromUtf8(title)));
    auto* dialog = WaitForDialog<QFileDialog>(QString::fromUtf8(title));
    ASSERT_TRUE(dialog) << title;
    // ExistingFile mode: only a file that already exists can be picked, and no new name can be
    // typed.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // The folder path is typed first, to move the dialog into the temporary folder before its
    // listing is read.
    ASSERT_TRUE(ChooseInFileDialog(dialog, folder.path())) << "Qt's own dialog";
    // The listing must be exactly the two .quon files, upper-case ending included, with notes.txt
    // and Family.quonbackup left out.
    EXPECT_EQ(FileNamesListed(dialog, 2), (QStringList{"Family.quon", "OLD.QUON"})) << title;
    ASSERT_TRUE(ChooseInFileDialog(dialog, QStringLiteral("Family.quon")));
    ASSERT_TRUE(asked.wait()) << title;
    // The answer is the full path inside the chosen folder, not the bare file name.
    EXPECT_EQ(asked.answer(), folder.filePath(QStringLiteral("Family.quon"))) << title;
  }
}

TEST(DialogPortableFileQuestions, ChooseFileToImportGivesNoneWhenCancelled) {
  DialogPortableFileQuestions questions;
  // Three ways to leave without choosing, each carried out by ActOn from its name. Every one must
  // give no path.
  for (const char* leave : {"Cancel", "Escape", "window closed"}) {
    DialogHost host;
    Asking asked(questions.chooseFileToImport(host.page(), QStringLiteral("Import")));
    auto* dialog = WaitForDialog<QFileDialog>(QStringLiteral("Import"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(leave))) << leave;
    ASSERT_TRUE(asked.wait()) << leave;
    EXPECT_EQ(asked.answer(), std::nullopt) << leave;
  }
}

// The save dialog proposes the name in the Documents folder and adds ".quon" to a
// name typed without it.
TEST(DialogPortableFileQuestions, ChooseExportPathGivesThePathToWrite) {
  // The proposed name is Family_Recipes.quon. A typed name without ".quon" gets it added, in
  // Documents. A full path into another folder comes back exactly as typed.
  DialogPortableFileQuestions questions;
  QTemporaryDir elsewhere;
  struct Case {
    const char* what;
    // An empty typed value means Return is pressed on the proposal, so the answer is Documents
    // plus the proposed name.
    QString typed;  // typed over the proposed name; empty: the proposal kept
    QString answer;
  };
  const Case cases[] = {
      {"the proposal", QString(), Documents() + QStringLiteral("/Family_Recipes.quon")},
      {"a name without its ending", QStringLiteral("Garden"), Documents() + QStringLiteral("/Garden.quon")},
      {"a path elsewhere", elsewhere.filePath(QStringLiteral("out.quon")), elsewhere.filePath(QStringLiteral("out.quon"))},
  };
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.chooseExportPath(host.page(), QStringLiteral("Export QUON File"),
                                            QStringLiteral("Family_Recipes.quon")));
    auto* dialog = WaitForDialog<QFileDialog>(QStringLiteral("Export QUON File"));
    ASSERT_TRUE(dialog) << c.what;
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(FileNameShown(dialog), QStringLiteral("Family_Recipes.quon"));
    // Both sides are made absolute before comparing, so the dialog's starting folder is checked as
    // a place and not as a string.
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(Documents()).absolutePath());
    // Return on the widget that has focus accepts the proposed name unchanged.
    if (c.typed.isEmpty())
      Press(FocusOf(dialog), Qt::Key_Return);
    else
      ASSERT_TRUE(ChooseInFileDialog(dialog, c.typed));
    ASSERT_TRUE(asked.wait()) << c.what;
    EXPECT_EQ(asked.answer(), c.answer) << c.what;
  }
}

TEST(DialogPortableFileQuestions, ChooseExportPathGivesNoneWhenCancelledOrTheWindowCloses) {
  DialogPortableFileQuestions questions;
  // Only the Cancel button and a closed window are tried here; either one must give no path.
  for (const char* leave : {"Cancel", "window closed"}) {
    DialogHost host;
    Asking asked(questions.chooseExportPath(host.page(), QStringLiteral("Export QUON File"), QStringLiteral("Tea.quon")));
    auto* dialog = WaitForDialog<QFileDialog>(QStringLiteral("Export QUON File"));
    ASSERT_TRUE(dialog);
    if (QString(leave) == "Cancel")
      ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
    else
      host.close();
    ASSERT_TRUE(asked.wait()) << leave;
    EXPECT_EQ(asked.answer(), std::nullopt) << leave;
  }
}

// The confirmation's third text labels the confirm button. A click on it must give true, while
// Cancel and Escape give false.
TEST(DialogPortableFileQuestions, ConfirmImportIsYesOnlyForItsConfirmButton) {
  DialogPortableFileQuestions questions;
  struct Case {
    const char* action;
    bool answer;
  };
  const ImportConfirmation confirmation{QStringLiteral("Append to Open Library?"),
                                        QStringLiteral("QUON file: Family.quon\nType: Library"), QStringLiteral("Append")};
  for (const Case& c : {Case{"Append", true}, Case{"Cancel", false}, Case{"Escape", false}}) {
    DialogHost host;
    Asking asked(questions.confirmImport(host.page(), confirmation));
    QDialog* dialog = WaitForDialog(QStringLiteral("Append to Open Library?"));
    ASSERT_TRUE(dialog);
    // The body must appear in a QLabel exactly as given, newline included.
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("QUON file: Family.quon\nType: Library")));
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(c.action))) << c.action;
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.action;
  }
}

TEST(DialogPortableFileQuestions, ChooseLibraryGivesThePositionOfTheNameClicked) {
  DialogPortableFileQuestions questions;
  // "<b>Family</b>" is a name with markup, matched as literal text. The answer is its position in
  // names: clicking it gives 1, and Garden gives 2.
  const QStringList names = {QStringLiteral("Work"), QStringLiteral("<b>Family</b>"), QStringLiteral("Garden")};
  for (const char* pick : {"<b>Family</b>", "Garden", "Cancel"}) {
    DialogHost host;
    Asking asked(questions.chooseLibrary(host.page(), QStringLiteral("Choose Library to Export"), names));
    QDialog* dialog = WaitForDialog(QStringLiteral("Choose Library to Export"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Choose Library to Export"))) << "the heading";
    // Size limits: at most 520 pixels wide, and at most 80 percent of the host window's height.
    EXPECT_LE(dialog->width(), 520);
    EXPECT_LE(dialog->height(), host.window()->height() * 80 / 100);
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 3);
    // Stays empty for Cancel, so that case expects no position.
    std::optional<int> expected;
    if (QString(pick) == "Cancel") {
      ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
    } else {
      ASSERT_TRUE(ClickRow(list, QString::fromUtf8(pick)));
      expected = names.indexOf(QString::fromUtf8(pick));
    }
    ASSERT_TRUE(asked.wait()) << pick;
    EXPECT_EQ(asked.answer(), expected) << pick;
  }
}

TEST(DialogPortableFileQuestions, ChooseFolderTakesAFolderOneOrATwoButNoHeading) {
  DialogPortableFileQuestions questions;
  // Home has no Folder 2 names. Work has two, so clicking 2024 should come back paired with Work.
  QList<PortableFileQuestions::FolderGroup> groups;
  groups.append({QStringLiteral("Home"), {}});
  groups.append({QStringLiteral("Work"), {QStringLiteral("2023"), QStringLiteral("2024")}});
  struct Case {
    const char* row;  // clicked; null: Escape
    std::optional<QString> folder1;
    std::optional<QString> folder2;
  };
  // A Folder 1 row gives that name with no Folder 2. A Folder 2 row gives its group's Folder 1
  // together with itself.
  const Case cases[] = {{"Home", QStringLiteral("Home"), std::nullopt},
                        {"Work", QStringLiteral("Work"), std::nullopt},
                        {"2024", QStringLiteral("Work"), QStringLiteral("2024")},
                        {nullptr, std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.chooseFolder(host.page(), QStringLiteral("Choose Folder to Export"), groups));
    QDialog* dialog = WaitForDialog(QStringLiteral("Choose Folder to Export"));
    ASSERT_TRUE(dialog);
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    // A click on a heading chooses nothing.
    ASSERT_TRUE(ClickRow(list, QStringLiteral("Folder 2")));
    // Events run for 30 ms after the heading click, and the dialog must still be shown, so the
    // click did not end the question.
    RunFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(dialog->isVisible());
    if (c.row)
      ASSERT_TRUE(ClickRow(list, QString::fromUtf8(c.row)));
    else
      Press(list, Qt::Key_Escape);
    ASSERT_TRUE(asked.wait()) << (c.row ? c.row : "Escape");
    const auto& answer = asked.answer();
    // Only the Escape case has no folder1, and its answer must be empty. The continue then skips
    // the field checks for it.
    ASSERT_EQ(answer.has_value(), c.folder1.has_value()) << (c.row ? c.row : "Escape");
    if (!answer) continue;
    EXPECT_EQ(answer->folder1, *c.folder1);
    EXPECT_EQ(answer->folder2, c.folder2);
  }
}

}  // namespace
}  // namespace marrowvane
