/*
 * Asks the backup and restore questions with Qt dialogs, each in a coroutine that opens a
 * window-modal dialog, awaits its close through dialogClosed and returns nothing on cancel. The
 * menu is a sheet of two rows along the bottom of the parent window. The two file dialogs share
 * the backup filter, start in the Documents folder and finish through chosenFile. The restore
 * confirmation hands its texts on to the shared confirm dialog. Each dialog deletes itself on
 * close, so every one is held through a QPointer.
 */
#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QListWidget>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <memory>

#include "app/core/dialog_closed.h"
#include "app/core/standard_dialogs.h"
#include "app/exchange/backup_restore_questions.h"

namespace marrowvane {

namespace {

const QString kBackupFilter = QStringLiteral("QUON backups (*.quonbackup)");

QString documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

// The dialog deletes itself on close, so the QPointer is checked before selectedFiles is read. A
// dialog accepted with nothing selected also yields nothing.
QCoro::Task<std::optional<QString>> chosenFile(QPointer<QFileDialog> dialog) {
  dialog->open();
  const int code = co_await dialogClosed(dialog);
  if (code != QDialog::Accepted || !dialog || dialog->selectedFiles().isEmpty()) co_return std::nullopt;
  co_return dialog->selectedFiles().constFirst();
}

}  // namespace

// A single instance, made on first use; a function-local static is initialised once, even with
// concurrent callers.
DialogBackupRestoreQuestions& DialogBackupRestoreQuestions::shared() {
  static DialogBackupRestoreQuestions questions;
  return questions;
}

QCoro::Task<std::optional<BackupRestoreQuestions::MenuChoice>> DialogBackupRestoreQuestions::chooseBackupOrRestore(
    QWidget* parent) {
  // Held in a QPointer because the dialog deletes itself on close and the coroutine resumes after
  // that.
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setWindowTitle(QStringLiteral("Backup / Restore"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  auto* list = new QListWidget(dialog);
  list->setObjectName(QStringLiteral("backupRestoreChoices"));
  list->setIconSize(QSize(32, 32));
  list->setSpacing(4);
  struct Row {
    const char* icon;
    const char* title;
    const char* subtitle;
    MenuChoice choice;
  };
  const Row rows[] = {
      {"document-save", "Backup", "Save all QUON Libraries, Files, pictures, PDFs, and settings", MenuChoice::Backup},
      {"document-revert", "Restore", "Replace this device's QUON data from a backup", MenuChoice::Restore},
  };
  // Each row stores its MenuChoice as an int under Qt::UserRole, which choose reads back. The
  // row's text is the title and the subtitle on two lines.
  for (const Row& row : rows) {
    auto* item = new QListWidgetItem(QIcon::fromTheme(QLatin1String(row.icon)),
                                     QLatin1String(row.title) + u'\n' + QLatin1String(row.subtitle), list);
    item->setData(Qt::UserRole, int(row.choice));
  }
  column->addWidget(list);
  // A sheet along the bottom of the window, as high as its two rows.
  if (QWidget* window = parent ? parent->window() : nullptr) {
    const QRect frame = window->geometry();
    const int height = std::min(frame.height(), 2 * list->sizeHintForRow(0) + 6 * list->spacing() +
                                                    column->contentsMargins().top() +
                                                    column->contentsMargins().bottom() + 8);
    dialog->setGeometry(frame.x(), frame.y() + frame.height() - height, frame.width(), height);
  }

  // Shared, so both connected copies of the lambda and this coroutine see the same slot; it stays
  // empty unless a row is picked.
  auto chosen = std::make_shared<std::optional<MenuChoice>>();
  // A raw pointer is enough here, because both connections use the dialog as their context and are
  // dropped when it is destroyed.
  auto choose = [dialog = dialog.data(), chosen](QListWidgetItem* item) {
    *chosen = MenuChoice(item->data(Qt::UserRole).toInt());
    dialog->accept();
  };
  QObject::connect(list, &QListWidget::itemClicked, dialog, choose);
  QObject::connect(list, &QListWidget::itemActivated, dialog, choose);
  dialog->open();
  const int code = co_await dialogClosed(dialog);
  // The only accept() here is in choose, so an accepted result always has |chosen| set; Escape or
  // closing the window gives nullopt.
  if (code != QDialog::Accepted) co_return std::nullopt;
  co_return *chosen;
}

QCoro::Task<std::optional<QString>> DialogBackupRestoreQuestions::chooseBackupPath(QWidget* parent, QString title,
                                                                                   QString suggestedName) {
  // Save mode with AnyFile lets the user type a new name; the default suffix adds ".quonbackup"
  // when the typed name has none.
  QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(kBackupFilter);
  dialog->setDefaultSuffix(QStringLiteral("quonbackup"));
  dialog->setDirectory(documentsFolder());
  dialog->selectFile(suggestedName);
  co_return co_await chosenFile(dialog);
}

QCoro::Task<std::optional<QString>> DialogBackupRestoreQuestions::chooseBackupToRestore(QWidget* parent, QString title) {
  QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // ExistingFile allows only a file that already exists.
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(kBackupFilter);
  dialog->setDirectory(documentsFolder());
  co_return co_await chosenFile(dialog);
}

QCoro::Task<bool> DialogBackupRestoreQuestions::confirmRestore(QWidget* parent, RestoreConfirmation confirmation) {
  // confirm() shows its text as plain text: a file name never renders as markup.
  Confirmation question;
  // Only the title, text and accept label are copied; the other Confirmation fields keep their
  // defaults, apart from the emphasis set below.
  question.title = confirmation.title;
  question.text = confirmation.text;
  question.acceptText = confirmation.acceptText;
  question.acceptEmphasised = true;
  co_return co_await confirm(parent, std::move(question));
}

}  // namespace marrowvane
