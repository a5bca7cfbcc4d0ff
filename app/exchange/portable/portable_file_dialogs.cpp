/*
 * Asks the modal questions of portable-file import and export with real widgets. Sheet, file and
 * confirmation questions hand their texts to shared dialog helpers. The Library and folder pickers
 * build an AppDialog holding a QListWidget whose rows carry their answer in Qt::UserRole.
 * chosenRow() awaits that dialog and turns the clicked or activated row into the answer. Heading
 * rows carry no flags, so they can never be chosen, and shared() returns one function-local
 * instance.
 */
#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <memory>

#include "app/core/dialogs/app_dialog.h"
#include "app/core/dialogs/dialog_closed.h"
#include "app/core/dialogs/standard_dialogs.h"
#include "app/exchange/portable/portable_file_questions.h"

namespace marrowvane {

namespace {

const QString kQuonFilter = QStringLiteral("QUON files (*.quon)");

// A row of a choice list that is only a heading.
QListWidgetItem* headingItem(const QString& text, int pointDelta, QListWidget* list) {
  // The item belongs to |list|; callers may ignore the returned pointer.
  auto* item = new QListWidgetItem(text, list);
  // No flags: neither enabled nor selectable, so choose() in chosenRow ignores clicks on it.
  item->setFlags(Qt::NoItemFlags);
  QFont font = list->font();
  // The size moves by |pointDelta| points with 6 as the floor: a 9-point list font with -2 gives
  // 7, and a 7-point one gives 6.
  font.setPointSizeF(std::max(6.0, font.pointSizeF() + pointDelta));
  font.setBold(true);
  item->setFont(font);
  return item;
}

// Shows |dialog| with |list| and ends with the data of the row chosen, or nothing.
QCoro::Task<std::optional<QVariant>> chosenRow(QDialog* dialog, QListWidget* list) {
  // Held by a shared pointer so the click handler and the result reader see the same value.
  auto chosen = std::make_shared<std::optional<QVariant>>();
  auto choose = [dialog, chosen](QListWidgetItem* item) {
    if (!(item->flags() & Qt::ItemIsEnabled)) return;
    *chosen = item->data(Qt::UserRole);
    dialog->accept();
  };
  // A mouse click and keyboard activation both choose the row.
  QObject::connect(list, &QListWidget::itemClicked, dialog, choose);
  QObject::connect(list, &QListWidget::itemActivated, dialog, choose);
  auto read = [chosen](QDialog&, int result) -> std::optional<QVariant> {
    // Cancel or closing the dialog gives no answer.
    if (result != QDialog::Accepted) return std::nullopt;
    return *chosen;
  };
  co_return co_await dialogAnswer(dialog, read);
}

// The sheet's rows, in the order of the choices. (Built outside the coroutine: GCC 12,
// see plovex_database.h.)
QList<SheetRow> importExportRows() {
  // Each row is icon name, title, subtitle. The order must match MenuChoice, because
  // chooseImportExport turns the row index straight into the enum.
  return {{QStringLiteral("document-import"), QStringLiteral("Import"),
           QStringLiteral("Choose a portable .quon file from this device or connected storage")},
          {QStringLiteral("x-office-address-book"), QStringLiteral("Export Library"),
           QStringLiteral("Save an entire library as a portable .quon file")},
          {QStringLiteral("folder-open"), QStringLiteral("Export Folder"),
           QStringLiteral("Save a Folder 1 or Folder 2 as a portable .quon file")}};
}

}  // namespace

DialogPortableFileQuestions& DialogPortableFileQuestions::shared() {
  static DialogPortableFileQuestions questions;
  return questions;
}

QCoro::Task<std::optional<PortableFileQuestions::MenuChoice>> DialogPortableFileQuestions::chooseImportExport(
    QWidget* parent) {
  // A sheet from the bottom of the window, 62% of its height.
  const std::optional<int> chosen =
      co_await chooseFromSheet(parent, QStringLiteral("Import / Export"), QStringLiteral("importExportChoices"),
                               importExportRows(), 62);
  if (!chosen) co_return std::nullopt;
  // Index 0, 1, 2 becomes Import, ExportLibrary, ExportFolder.
  co_return MenuChoice(*chosen);  // the rows stand in the order of the choices
}

QCoro::Task<std::optional<QString>> DialogPortableFileQuestions::chooseFileToImport(QWidget* parent, QString title) {
  FileChoice choice;
  choice.title = std::move(title);
  // Restricts the chooser to .quon files.
  choice.nameFilter = kQuonFilter;
  co_return co_await chooseFileToOpen(parent, std::move(choice));
}

QCoro::Task<std::optional<QString>> DialogPortableFileQuestions::chooseExportPath(QWidget* parent, QString title,
                                                                                  QString suggestedName) {
  FileChoice choice;
  choice.title = std::move(title);
  choice.nameFilter = kQuonFilter;
  choice.defaultSuffix = QStringLiteral("quon");
  choice.suggestedName = std::move(suggestedName);
  co_return co_await chooseFileToSave(parent, std::move(choice));
}

QCoro::Task<bool> DialogPortableFileQuestions::confirmImport(QWidget* parent, ImportConfirmation confirmation) {
  // confirm() shows its text as plain text: names from the document never render.
  co_return co_await confirmEmphasised(parent, std::move(confirmation.title), std::move(confirmation.text),
                                       std::move(confirmation.acceptText));
}

QCoro::Task<std::optional<int>> DialogPortableFileQuestions::chooseLibrary(QWidget* parent, QString title,
                                                                          QStringList names) {
  // The title inside is the heading; a divider, then the Libraries.
  auto* dialog = new AppDialog(title, parent);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  dialog->content()->addWidget(divider);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("choices"));
  list->setTextElideMode(Qt::ElideMiddle);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Each row stores its position in |names|, so two Libraries with the same name still map to
  // different indices.
  for (int i = 0; i < names.size(); ++i) {
    auto* item = new QListWidgetItem(names[i], list);  // items draw plain text
    item->setData(Qt::UserRole, i);
  }
  dialog->content()->addWidget(list, 1);
  // Cancel rejects the dialog, which chosenRow reads as no answer.
  QObject::connect(dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton"), &QPushButton::clicked,
                   dialog, &QDialog::reject);
  // At most 520 wide and 80% of the window high.
  dialog->setMaximumWidth(520);
  // Without a parent window no height cap is set. Example: a 900-pixel window caps the dialog at
  // 720.
  if (QWidget* window = parent ? parent->window() : nullptr) dialog->setMaximumHeight(window->height() * 80 / 100);
  const std::optional<QVariant> chosen = co_await chosenRow(dialog, list);
  if (!chosen) co_return std::nullopt;
  co_return chosen->toInt();
}

QCoro::Task<std::optional<PortableFileQuestions::FolderChoice>> DialogPortableFileQuestions::chooseFolder(
    QWidget* parent, QString title, QList<FolderGroup> groups) {
  auto* dialog = new AppDialog(title, parent);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("folderChoices"));
  // Each choice carries its folders: [folder1] or [folder1, folder2].
  for (const FolderGroup& group : groups) {
    headingItem(QStringLiteral("Folder 1"), -1, list);
    (new QListWidgetItem(group.folder1, list))->setData(Qt::UserRole, QStringList{group.folder1});
    if (group.folder2s.isEmpty()) continue;
    headingItem(QStringLiteral("    Folder 2"), -2, list);
    for (const QString& folder2 : group.folder2s)
      (new QListWidgetItem(QStringLiteral("        ") + folder2, list))
          ->setData(Qt::UserRole, QStringList{group.folder1, folder2});
  }
  list->setTextElideMode(Qt::ElideMiddle);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dialog->content()->addWidget(list, 1);
  QObject::connect(dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton"), &QPushButton::clicked,
                   dialog, &QDialog::reject);
  const std::optional<QVariant> chosen = co_await chosenRow(dialog, list);
  if (!chosen) co_return std::nullopt;
  const QStringList folders = chosen->toStringList();
  // A chosen value that converts to an empty list yields no choice rather than an out-of-range
  // read.
  if (folders.isEmpty()) co_return std::nullopt;
  FolderChoice choice{folders[0], std::nullopt};
  // Two entries mean a Folder 2 row was chosen; one entry exports the whole Folder 1.
  if (folders.size() > 1) choice.folder2 = folders[1];
  co_return choice;
}

}  // namespace marrowvane
