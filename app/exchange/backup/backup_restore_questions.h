#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace marrowvane {

// The restore's question before anything changes. The text names the chosen file and
// what the backup says of itself: show it as plain text.
struct RestoreConfirmation {
  QString title = QStringLiteral("Restore Backup?");
  QString text;
  QString acceptText = QStringLiteral("Restore");
};

// The modal questions of backup and restore: one awaitable method each, so that both
// run headless in tests and in quon-tool. DialogBackupRestoreQuestions asks with the
// real dialogs; each ends with nothing when dismissed or destroyed with its parent.
class BackupRestoreQuestions {
 public:
  virtual ~BackupRestoreQuestions() = default;

  enum class MenuChoice { Backup, Restore };
  // The sheet from the bottom of the window with "Backup" and "Restore"; none when
  // dismissed.
  virtual QCoro::Task<std::optional<MenuChoice>> chooseBackupOrRestore(QWidget* parent) = 0;

  // Where to save a ".quonbackup" file ("Back Up Marrowvane"), proposing |suggestedName|
  // in the Documents folder; none when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseBackupPath(QWidget* parent, QString title,
                                                               QString suggestedName) = 0;
  // One ".quonbackup" file to restore from ("Restore Marrowvane"); none when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseBackupToRestore(QWidget* parent, QString title) = 0;

  // True only for the accept button.
  virtual QCoro::Task<bool> confirmRestore(QWidget* parent, RestoreConfirmation confirmation) = 0;
};

class DialogBackupRestoreQuestions : public BackupRestoreQuestions {
 public:
  QCoro::Task<std::optional<MenuChoice>> chooseBackupOrRestore(QWidget* parent) override;
  QCoro::Task<std::optional<QString>> chooseBackupPath(QWidget* parent, QString title, QString suggestedName) override;
  QCoro::Task<std::optional<QString>> chooseBackupToRestore(QWidget* parent, QString title) override;
  QCoro::Task<bool> confirmRestore(QWidget* parent, RestoreConfirmation confirmation) override;

  static DialogBackupRestoreQuestions& shared();
};

}  // namespace marrowvane
