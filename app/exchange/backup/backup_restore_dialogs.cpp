#include <utility>

#include "app/core/dialogs/standard_dialogs.h"
#include "app/exchange/backup/backup_restore_questions.h"

namespace marrowvane {

namespace {

const QString kBackupFilter = QStringLiteral("QUON backups (*.quonbackup)");

// The sheet's rows, in the order of the choices. (Built outside the coroutine: GCC 12,
// see plovex_database.h.)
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
  FileChoice choice;
  choice.title = std::move(title);
  choice.nameFilter = kBackupFilter;
  choice.defaultSuffix = QStringLiteral("quonbackup");
  choice.suggestedName = std::move(suggestedName);
  co_return co_await chooseFileToSave(parent, std::move(choice));
}

QCoro::Task<std::optional<QString>> DialogBackupRestoreQuestions::chooseBackupToRestore(QWidget* parent, QString title) {
  FileChoice choice;
  choice.title = std::move(title);
  choice.nameFilter = kBackupFilter;
  co_return co_await chooseFileToOpen(parent, std::move(choice));
}

QCoro::Task<bool> DialogBackupRestoreQuestions::confirmRestore(QWidget* parent, RestoreConfirmation confirmation) {
  // confirm() shows its text as plain text: a file name never renders as markup.
  co_return co_await confirmEmphasised(parent, std::move(confirmation.title), std::move(confirmation.text),
                                       std::move(confirmation.acceptText));
}

}  // namespace marrowvane
