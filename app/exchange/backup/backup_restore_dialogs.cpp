#include <QDialog>
#include <QFileDialog>
#include <QStandardPaths>

#include "app/core/dialogs/standard_dialogs.h"
#include "app/exchange/backup/backup_restore_questions.h"

namespace marrowvane {

namespace {

const QString kBackupFilter = QStringLiteral("QUON backups (*.quonbackup)");

QString documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

// The sheet's rows, in the order of the choices. (Built outside the coroutine: GCC 12
// cannot brace-initialise string literals inside one.)
QList<SheetRow> backupRestoreRows() {
  return {{QStringLiteral("document-save"), QStringLiteral("Backup"),
           QStringLiteral("Save all QUON Libraries, Files, pictures, PDFs, and settings")},
          {QStringLiteral("document-revert"), QStringLiteral("Restore"),
           QStringLiteral("Replace this device's QUON data from a backup")}};
}

}  // namespace

DialogBackupRestoreQuestions& DialogBackupRestoreQuestions::shared() {
  static DialogBackupRestoreQuestions questions;
  return questions;
}

QCoro::Task<std::optional<BackupRestoreQuestions::MenuChoice>> DialogBackupRestoreQuestions::chooseBackupOrRestore(
    QWidget* parent) {
  // A sheet along the bottom of the window, as high as its two rows.
  const std::optional<int> chosen =
      co_await chooseFromSheet(parent, QStringLiteral("Backup / Restore"), QStringLiteral("backupRestoreChoices"),
                               backupRestoreRows());
  if (!chosen) co_return std::nullopt;
  co_return MenuChoice(*chosen);  // the rows stand in the order of the choices
}

QCoro::Task<std::optional<QString>> DialogBackupRestoreQuestions::chooseBackupPath(QWidget* parent, QString title,
                                                                                   QString suggestedName) {
  auto* dialog = new QFileDialog(parent, title);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(kBackupFilter);
  dialog->setDefaultSuffix(QStringLiteral("quonbackup"));
  dialog->setDirectory(documentsFolder());
  dialog->selectFile(suggestedName);
  co_return co_await chosenFilePath(dialog);
}

QCoro::Task<std::optional<QString>> DialogBackupRestoreQuestions::chooseBackupToRestore(QWidget* parent, QString title) {
  auto* dialog = new QFileDialog(parent, title);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(kBackupFilter);
  dialog->setDirectory(documentsFolder());
  co_return co_await chosenFilePath(dialog);
}

QCoro::Task<bool> DialogBackupRestoreQuestions::confirmRestore(QWidget* parent, RestoreConfirmation confirmation) {
  // confirm() shows its text as plain text: a file name never renders as markup.
  Confirmation question;
  question.title = confirmation.title;
  question.text = confirmation.text;
  question.acceptText = confirmation.acceptText;
  question.acceptEmphasised = true;
  co_return co_await confirm(parent, std::move(question));
}

}  // namespace marrowvane
