// Backup and restore's real dialogs (DialogBackupRestoreQuestions) by keys and clicks;
// the file dialogs are Qt's own. backup_restore_test.cpp has the sheet's texts and the
// confirmation's plain text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/exchange/backup/backup_restore_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;
using BackupChoice = BackupRestoreQuestions::MenuChoice;

// Each case drives the real sheet: a row is clicked by its text, or Escape is pressed for no
// choice.
TEST(DialogBackupRestoreQuestions, ChooseBackupOrRestoreGivesTheRowClicked) {
  DialogBackupRestoreQuestions questions;
  struct Case {
    const char* row;  // clicked; null: Escape
    std::optional<BackupChoice> answer;
  };
  for (const Case& c : {Case{"Backup", BackupChoice::Backup}, Case{"Restore", BackupChoice::Restore}, Case{nullptr, std::nullopt}}) {
    // Each case gets a new host page, so the sheet a case opens never leaks into the next one.
    DialogHost host;
    Asking asked(questions.chooseBackupOrRestore(host.page()));
    QDialog* sheet = WaitForDialog(QStringLiteral("Backup / Restore"));
    ASSERT_TRUE(sheet);
    auto* rows = sheet->findChild<QListWidget*>();
    ASSERT_TRUE(rows);
    if (c.row)
      ASSERT_TRUE(ClickRow(rows, QString::fromUtf8(c.row), true));  // the title above its subtitle
    else
      Press(rows, Qt::Key_Escape);
    ASSERT_TRUE(asked.wait());
    EXPECT_EQ(asked.answer(), c.answer) << (c.row ? c.row : "Escape");
  }
}

// Checks that the save dialog opens in Documents, in save mode, with the single backup filter and
// the proposed name filled in.
TEST(DialogBackupRestoreQuestions, ChooseBackupPathProposesTheNameInDocumentsAndGivesThePath) {
  DialogBackupRestoreQuestions questions;
  const QString proposed = QStringLiteral("QUON_Backup_2024-05-06_0708.quonbackup");
  struct Case {
    const char* what;
    QString typed;  // over the proposal; empty: kept
    QString answer;
  };
  // Return keeps the proposed name, while a typed name without the ending gets ".quonbackup"
  // added, both inside Documents.
  const Case cases[] = {
      {"the proposal", QString(), Documents() + u'/' + proposed},
      {"a name without its ending", QStringLiteral("Before the move"), Documents() + QStringLiteral("/Before the move.quonbackup")},
  };
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.chooseBackupPath(host.page(), QStringLiteral("Back Up Marrowvane"), proposed));
    auto* dialog = WaitForDialog<QFileDialog>(QStringLiteral("Back Up Marrowvane"));
    ASSERT_TRUE(dialog) << c.what;
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(FileNameShown(dialog), proposed);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(Documents()).absolutePath());
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("QUON backups (*.quonbackup)")});
    if (c.typed.isEmpty())
      Press(FocusOf(dialog), Qt::Key_Return);
    else
      ASSERT_TRUE(ChooseInFileDialog(dialog, c.typed));
    ASSERT_TRUE(asked.wait()) << c.what;
    EXPECT_EQ(asked.answer(), c.answer) << c.what;
  }
}

TEST(DialogBackupRestoreQuestions, ChooseBackupToRestoreListsBackupsAndGivesThePathChosen) {
  DialogBackupRestoreQuestions questions;
  QTemporaryDir folder;
  // Three files are written, but only the one with the backup ending should pass the dialog's
  // filter.
  for (const char* name : {"Monday.quonbackup", "Family.quon", "notes.txt"}) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
  }
  DialogHost host;
  Asking asked(questions.chooseBackupToRestore(host.page(), QStringLiteral("Restore Marrowvane")));
  auto* dialog = WaitForDialog<QFileDialog>(QStringLiteral("Restore Marrowvane"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  // The first choice moves into the folder, and the second picks the backup file inside it.
  ASSERT_TRUE(ChooseInFileDialog(dialog, folder.path())) << "Qt's own dialog";
  EXPECT_EQ(FileNamesListed(dialog, 1), QStringList{QStringLiteral("Monday.quonbackup")});
  ASSERT_TRUE(ChooseInFileDialog(dialog, QStringLiteral("Monday.quonbackup")));
  ASSERT_TRUE(asked.wait());
  EXPECT_EQ(asked.answer(), folder.filePath(QStringLiteral("Monday.quonbackup")));
}

TEST(DialogBackupRestoreQuestions, TheFileDialogsGiveNoneWhenCancelledOrTheWindowCloses) {
  DialogBackupRestoreQuestions questions;
  struct Case {
    const char* title;
    bool save;
  };
  // Two dialogs times three ways out makes six runs, and every one of them must answer
  // std::nullopt.
  for (const Case& c : {Case{"Back Up Marrowvane", true}, Case{"Restore Marrowvane", false}}) {
    for (const char* leave : {"Cancel", "Escape", "window closed"}) {
      DialogHost host;
      const QString title = QString::fromUtf8(c.title);
      Asking asked(c.save ? questions.chooseBackupPath(host.page(), title, QStringLiteral("QUON_Backup_x.quonbackup"))
                          : questions.chooseBackupToRestore(host.page(), title));
      auto* dialog = WaitForDialog<QFileDialog>(title);
      ASSERT_TRUE(dialog) << c.title;
      ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(leave))) << leave;
      ASSERT_TRUE(asked.wait()) << c.title << " " << leave;
      EXPECT_EQ(asked.answer(), std::nullopt) << c.title << " " << leave;
    }
  }
}

TEST(DialogBackupRestoreQuestions, ConfirmRestoreIsYesOnlyForRestore) {
  DialogBackupRestoreQuestions questions;
  RestoreConfirmation confirmation;
  confirmation.text = QStringLiteral("Backup: Monday.quonbackup\nLibraries: 2\nFiles: 7");
  struct Case {
    const char* action;
    bool answer;
  };
  // Of the four ways to end the dialog, only the Restore button gives true. The confirmation text
  // must appear unchanged in a label.
  for (const Case& c : {Case{"Restore", true}, Case{"Cancel", false}, Case{"Escape", false}, Case{"window closed", false}}) {
    DialogHost host;
    Asking asked(questions.confirmRestore(host.page(), confirmation));
    QDialog* dialog = WaitForDialog(QStringLiteral("Restore Backup?"));
    ASSERT_TRUE(dialog) << c.action;
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, confirmation.text));
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(c.action))) << c.action;
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.action;
  }
}

}  // namespace
}  // namespace marrowvane
