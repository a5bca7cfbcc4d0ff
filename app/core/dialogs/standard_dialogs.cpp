/*
 * Builds the app's standard questions on AppDialog and QFileDialog and awaits each through
 * dialogAnswer or dialogAccepted, which show the dialog, delete it once it closes and resume the
 * caller from the event loop. Each builder wires its buttons to accept or reject and passes a read
 * lambda that turns the finished dialog into the answer. chosenListRow and chosenFilePath are the
 * shared ends: the list choosers record the clicked row in a shared slot before accepting, and the
 * file choosers take the first selected path. All wiring has to be done before the co_await,
 * because the dialog opens inside it.
 */
#include "app/core/dialogs/standard_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "app/core/dialogs/app_dialog.h"
#include "app/core/dialogs/dialog_closed.h"
#include "app/core/widgets/outlined_field.h"

namespace marrowvane {

namespace {

// Up, Down, Page Up and Page Down typed in a field move through a list beside it.
class ListKeysFromField : public QObject {
 public:
  // Parented to the field, so the filter goes with it; the list is only pointed at, not owned.
  ListKeysFromField(QObject* field, QListWidget* list) : QObject(field), list_(list) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Only the four paging keys are taken: each is sent to the list as a fresh event with the same
    // key, modifiers and text, and true keeps the field from handling it too. Every other key, and
    // every other event, goes on to the field.
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown: {
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        QApplication::sendEvent(list_, &copy);
        return true;
      }
      default: return false;
    }
  }

 private:
  QListWidget* list_;
};

}  // namespace

QCoro::Task<std::optional<QString>> askText(QWidget* parent, TextPrompt prompt) {
  auto* dialog = new AppDialog(prompt.title, parent);
  auto* field = new QLineEdit(prompt.text);
  field->setObjectName(QStringLiteral("promptField"));
  field->setPlaceholderText(prompt.hint);
  if (prompt.password) field->setEchoMode(QLineEdit::Password);
  // Without a label of its own, the field is labelled with the dialog's title.
  dialog->addField(prompt.label.isEmpty() ? prompt.title : prompt.label, field);
  dialog->addButton(prompt.cancelText, AppDialog::Leave, "cancelButton");
  QPushButton* accept = dialog->addButton(prompt.acceptText, AppDialog::Main, "acceptButton");
  accept->setDefault(true);

  // The default rule gives the text trimmed, or none when only spaces are left: "  a.txt " answers
  // "a.txt", and "   " keeps the dialog open.
  auto rule = prompt.accept ? prompt.accept : [](const QString& text) -> std::optional<QString> {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
  };
  // The accept button and Enter both test the rule first, so a text the rule refuses leaves the
  // dialog open and nothing happens.
  auto tryAccept = [dialog, field, rule] {
    if (rule(field->text())) dialog->accept();
  };
  QObject::connect(accept, &QPushButton::clicked, dialog, tryAccept);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, tryAccept);
  // The cancel button was added as the only Leave button and Leave buttons stand first, so the
  // first button is cancel.
  QObject::connect(dialog->buttons().constFirst(), &QPushButton::clicked, dialog, &QDialog::reject);
  field->setFocus();
  // The rule runs again on the finished dialog while the field still exists, so the answer is
  // exactly what the rule returns; any result other than Accepted gives none.
  auto read = [field, rule](QDialog&, int result) -> std::optional<QString> {
    if (result != QDialog::Accepted) return std::nullopt;
    return rule(field->text());
  };
  co_return co_await dialogAnswer(dialog, read);
}

QCoro::Task<bool> confirm(QWidget* parent, Confirmation confirmation) {
  auto* dialog = new AppDialog(confirmation.title, parent);
  dialog->addText(confirmation.text, "confirmationText");
  QPushButton* cancel = dialog->addButton(confirmation.cancelText, AppDialog::Leave, "cancelButton");
  QPushButton* accept = dialog->addButton(confirmation.acceptText, AppDialog::Main, "acceptButton");
  // Enter takes the emphasised action; otherwise it leaves, the safe way.
  (confirmation.acceptEmphasised ? accept : cancel)->setDefault(true);
  // Only accept gives true; cancel, Escape, closing or destruction with the parent all end false.
  QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  co_return co_await dialogAccepted(dialog);
}

// Cancel keeps its default text; only the accept text is given, and emphasis makes Enter take it.
QCoro::Task<bool> confirmEmphasised(QWidget* parent, QString title, QString text, QString acceptText) {
  Confirmation question;
  question.title = std::move(title);
  question.text = std::move(text);
  question.acceptText = std::move(acceptText);
  question.acceptEmphasised = true;
  co_return co_await confirm(parent, std::move(question));
}

QCoro::Task<std::optional<int>> chosenListRow(QDialog* dialog, QListWidget* list) {
  // Shared between choose and read, so the row that choose writes is the one read returns after
  // the dialog finishes.
  auto chosen = std::make_shared<std::optional<int>>();
  auto choose = [dialog, list, chosen](QListWidgetItem* item) {
    *chosen = list->row(item);
    dialog->accept();
  };
  // Connected with the dialog as context, so these connections end when the dialog is deleted.
  QObject::connect(list, &QListWidget::itemClicked, dialog, choose);
  QObject::connect(list, &QListWidget::itemActivated, dialog, choose);
  // A dialog accepted without a row chosen leaves the slot empty and so answers none.
  auto read = [chosen](QDialog&, int result) -> std::optional<int> {
    if (result != QDialog::Accepted) return std::nullopt;
    return *chosen;
  };
  co_return co_await dialogAnswer(dialog, read);
}

QCoro::Task<std::optional<QString>> chosenFilePath(QFileDialog* dialog) {
  auto read = [](QFileDialog& shown, int result) -> std::optional<QString> {
    const QStringList files = shown.selectedFiles();
    // An accepted dialog with no selection, or an empty first path, counts as no choice.
    if (result != QDialog::Accepted || files.isEmpty() || files.constFirst().isEmpty()) return std::nullopt;
    return files.constFirst();
  };
  co_return co_await dialogAnswer(dialog, read);
}

namespace {

// Setup shared by opening and saving: no filter when none is given, and the writable Documents
// location when no folder is given.
QFileDialog* fileChoiceDialog(QWidget* parent, const FileChoice& choice) {
  auto* dialog = new QFileDialog(parent, choice.title);
  if (!choice.nameFilter.isEmpty()) dialog->setNameFilter(choice.nameFilter);
  dialog->setDirectory(choice.folder.isEmpty()
                           ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                           : choice.folder);
  return dialog;
}

}  // namespace

QCoro::Task<std::optional<QString>> chooseFileToOpen(QWidget* parent, FileChoice choice) {
  QFileDialog* dialog = fileChoiceDialog(parent, choice);
  // Only a single file that already exists can be chosen.
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  co_return co_await chosenFilePath(dialog);
}

QCoro::Task<std::optional<QString>> chooseFileToSave(QWidget* parent, FileChoice choice) {
  QFileDialog* dialog = fileChoiceDialog(parent, choice);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // The suffix is added by the dialog to a typed name that has none; the suggested name is
  // preselected.
  if (!choice.defaultSuffix.isEmpty()) dialog->setDefaultSuffix(choice.defaultSuffix);
  dialog->selectFile(choice.suggestedName);
  co_return co_await chosenFilePath(dialog);
}

QCoro::Task<std::optional<int>> chooseFromList(QWidget* parent, QString title, QStringList entries) {
  auto* dialog = new AppDialog(title, parent);
  dialog->setObjectName(QStringLiteral("listChoice"));
  auto* filter = new QLineEdit;
  filter->setObjectName(QStringLiteral("listFilter"));
  filter->setPlaceholderText(QStringLiteral("Type part of a name"));
  filter->setClearButtonEnabled(true);
  OutlinedField* filterBox = dialog->addField(QStringLiteral("Filter"), filter);
  filterBox->setLeadingIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("choices"));
  list->setUniformItemSizes(true);
  // Long names are cut in the middle, never scrolled sideways.
  list->setTextElideMode(Qt::ElideMiddle);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Items keep the order of entries and filtering only hides them, so the row returned is the
  // entry's position.
  for (const QString& entry : entries) list->addItem(entry);  // items draw plain text
  dialog->content()->addWidget(list, 1);
  auto* none = new QLabel(QStringLiteral("No names match."));
  none->setObjectName(QStringLiteral("noMatch"));
  none->setTextFormat(Qt::PlainText);
  none->hide();
  dialog->content()->addWidget(none);
  QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton");
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

  // Typing narrows the list to the names holding what was typed, in any letter case.
  QObject::connect(filter, &QLineEdit::textChanged, list, [list, none](const QString& typed) {
    // An empty filter shows every row. The first row left shown becomes current, and the notice
    // shows only when none is left: typing "rep" against Report, notes, Prepare keeps Report and
    // Prepare, with Report current.
    const QString wanted = typed.trimmed();
    QListWidgetItem* first = nullptr;
    for (int row = 0; row < list->count(); ++row) {
      QListWidgetItem* item = list->item(row);
      const bool shown = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive);
      item->setHidden(!shown);
      if (shown && !first) first = item;
    }
    list->setCurrentItem(first);
    none->setVisible(!first);
  });
  // Enter in the filter takes the first name left; the arrow keys move into the list.
  QObject::connect(filter, &QLineEdit::returnPressed, list, [list] {
    // Enter activates the current row only while it is visible, which reaches chosenListRow's
    // handler and accepts; with nothing current it does nothing.
    if (QListWidgetItem* item = list->currentItem(); item && !item->isHidden()) emit list->itemActivated(item);
  });
  filter->installEventFilter(new ListKeysFromField(filter, list));

  // Room for many names: most of the window, wide enough for long ones.
  QWidget* window = parent ? parent->window() : nullptr;
  // Without a window, a 1000 by 700 window is assumed.
  const int windowWidth = window ? window->width() : 1000;
  const int windowHeight = window ? window->height() : 700;
  // At most 720 wide, or the window less 48, never below the dialog's own minimum.
  dialog->setMaximumWidth(std::max(dialog->minimumWidth(), std::min(720, windowWidth - 48)));
  dialog->resize(std::max(dialog->minimumWidth(), std::min(640, windowWidth - 48)),
                 std::max(240, std::min(windowHeight * 80 / 100, 160 + int(entries.size()) * 34 + 120)));
  // Enter before any typing takes the first entry; with no entries there is no row 0, so nothing
  // is current.
  list->setCurrentRow(0);
  filter->setFocus();
  co_return co_await chosenListRow(dialog, list);
}

QCoro::Task<std::optional<int>> chooseFromSheet(QWidget* parent, QString title, QString objectName,
                                                QList<SheetRow> rows, int heightPercent) {
  auto* dialog = new AppDialog(title, parent);
  // The width limit is lifted and fitting on show turned off, so the full-width geometry set below
  // is kept.
  dialog->setMaximumWidth(QWIDGETSIZE_MAX);
  dialog->setFitsOnShow(false);
  QVBoxLayout* column = dialog->content();
  auto* list = new QListWidget;
  list->setObjectName(objectName);
  list->setIconSize(QSize(32, 32));
  list->setSpacing(4);
  for (const SheetRow& row : rows)
    new QListWidgetItem(QIcon::fromTheme(row.icon), row.title + u'\n' + row.subtitle, list);
  list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"));
  column->addWidget(list);
  QObject::connect(dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton"), &QPushButton::clicked,
                   dialog, &QDialog::reject);
  if (QWidget* window = parent ? parent->window() : nullptr) {
    const QRect frame = window->geometry();
    dialog->ensurePolished();
    // Everything but the list: title, button row and margins.
    const int chrome = dialog->sizeHint().height() - list->sizeHint().height();
    // Spacing lies around every item, hence 2 per row plus 2. For 3 rows of 40 with spacing 4 that
    // is 120 + 32, plus chrome and 8, capped at the window's height.
    const int height = heightPercent > 0
                           ? frame.height() * heightPercent / 100
                           : std::min(frame.height(), int(rows.size()) * list->sizeHintForRow(0) +
                                                          (2 * int(rows.size()) + 2) * list->spacing() + chrome + 8);
    // Along the window's bottom edge at its full width; without a window no geometry is set.
    dialog->setGeometry(frame.x(), frame.y() + frame.height() - height, frame.width(), height);
  }
  co_return co_await chosenListRow(dialog, list);
}

}  // namespace marrowvane
