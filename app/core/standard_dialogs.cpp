/*
 * Builds small dialogs in code and lets callers await their outcome as coroutines: a text prompt,
 * a two-button confirmation, a plain list and a list with icons, plus readers for a list row and a
 * file dialog. Most dialogs come from newDialog, which makes them delete themselves on close. Each
 * is handed to dialogAnswer or dialogAccepted, the text and list dialogs with a reader lambda that
 * maps the dialog and its result code to the answer. Both list pickers go through chosenListRow,
 * which records the picked row in a shared slot before it accepts.
 */
#include "app/core/standard_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "app/core/dialog_closed.h"

namespace marrowvane {

namespace {

// Plain text means caller text such as a prompt containing "<b>" is shown literally, not as
// markup.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QDialog* newDialog(QWidget* parent, const QString& title) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(title);
  // The dialog deletes itself once closed, so callers never delete it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMinimumWidth(360);
  return dialog;
}

}  // namespace

QCoro::Task<std::optional<QString>> askText(QWidget* parent, TextPrompt prompt) {
  QDialog* dialog = newDialog(parent, prompt.title);
  auto* column = new QVBoxLayout(dialog);
  if (!prompt.label.isEmpty()) column->addWidget(plainLabel(prompt.label, dialog));
  auto* field = new QLineEdit(prompt.text, dialog);
  field->setObjectName(QStringLiteral("promptField"));
  field->setPlaceholderText(prompt.hint);
  if (prompt.password) field->setEchoMode(QLineEdit::Password);
  column->addWidget(field);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(prompt.cancelText, QDialogButtonBox::RejectRole);
  QPushButton* accept = buttons->addButton(prompt.acceptText, QDialogButtonBox::AcceptRole);
  accept->setDefault(true);
  column->addWidget(buttons);

  // Without a caller's rule, text is trimmed and an empty result refused: "  abc " gives "abc",
  // while "   " keeps the dialog open.
  auto rule = prompt.accept ? prompt.accept : [](const QString& text) -> std::optional<QString> {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
  };
  // Accept and Enter close the dialog only when the rule returns a value; otherwise the dialog
  // stays open without a message.
  auto tryAccept = [dialog, field, rule] {
    if (rule(field->text())) dialog->accept();
  };
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, tryAccept);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, tryAccept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  field->setFocus();
  // The rule runs again on the final text, so the answer is the rule's output (trimmed by
  // default), not the raw field; any non-accepted result gives nullopt.
  auto read = [field, rule](QDialog&, int result) -> std::optional<QString> {
    if (result != QDialog::Accepted) return std::nullopt;
    return rule(field->text());
  };
  co_return co_await dialogAnswer(dialog, read);
}

QCoro::Task<bool> confirm(QWidget* parent, Confirmation confirmation) {
  QDialog* dialog = newDialog(parent, confirmation.title);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(plainLabel(confirmation.text, dialog));
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* cancel = buttons->addButton(confirmation.cancelText, QDialogButtonBox::RejectRole);
  QPushButton* accept = buttons->addButton(confirmation.acceptText, QDialogButtonBox::AcceptRole);
  accept->setObjectName(QStringLiteral("acceptButton"));
  cancel->setObjectName(QStringLiteral("cancelButton"));
  // This decides which button Enter presses: when accept is not emphasised, Cancel is the default,
  // so Enter declines.
  if (confirmation.acceptEmphasised) {
    accept->setDefault(true);
    accept->setProperty("emphasised", true);
  } else {
    cancel->setDefault(true);
  }
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  co_return co_await dialogAccepted(dialog);
}

QCoro::Task<std::optional<int>> chosenListRow(QDialog* dialog, QListWidget* list) {
  // The choose and read lambdas each hold a copy of this shared pointer, so the slot one writes is
  // the slot the other reads, and it lives as long as either does.
  auto chosen = std::make_shared<std::optional<int>>();
  auto choose = [dialog, list, chosen](QListWidgetItem* item) {
    *chosen = list->row(item);
    dialog->accept();
  };
  // A click or an activation picks the row and closes the dialog at once; these lists have no OK
  // button, only Cancel or closing the dialog.
  QObject::connect(list, &QListWidget::itemClicked, dialog, choose);
  QObject::connect(list, &QListWidget::itemActivated, dialog, choose);
  auto read = [chosen](QDialog&, int result) -> std::optional<int> {
    if (result != QDialog::Accepted) return std::nullopt;
    return *chosen;
  };
  co_return co_await dialogAnswer(dialog, read);
}

QCoro::Task<std::optional<QString>> chosenFilePath(QFileDialog* dialog) {
  auto read = [](QFileDialog& shown, int result) -> std::optional<QString> {
    const QStringList files = shown.selectedFiles();
    // A cancel, no selection or an empty first path all give nullopt; with several files selected,
    // only the first is returned.
    if (result != QDialog::Accepted || files.isEmpty() || files.constFirst().isEmpty()) return std::nullopt;
    return files.constFirst();
  };
  co_return co_await dialogAnswer(dialog, read);
}

QCoro::Task<std::optional<int>> chooseFromList(QWidget* parent, QString title, QStringList entries) {
  QDialog* dialog = newDialog(parent, title);
  auto* column = new QVBoxLayout(dialog);
  auto* list = new QListWidget(dialog);
  list->setObjectName(QStringLiteral("choices"));
  list->setUniformItemSizes(true);
  // Each entry becomes one row, and the row number returned matches the entry's index in
  // |entries|.
  for (const QString& entry : entries) list->addItem(entry);  // items draw plain text
  column->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  co_return co_await chosenListRow(dialog, list);
}

QCoro::Task<std::optional<int>> chooseFromSheet(QWidget* parent, QString title, QString objectName,
                                                QList<SheetRow> rows, int heightPercent) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  auto* list = new QListWidget(dialog);
  list->setObjectName(objectName);
  list->setIconSize(QSize(32, 32));
  list->setSpacing(4);
  for (const SheetRow& row : rows)
    new QListWidgetItem(QIcon::fromTheme(row.icon), row.title + u'\n' + row.subtitle, list);
  column->addWidget(list);
  // Without a parent window the dialog keeps its default size and place.
  if (QWidget* window = parent ? parent->window() : nullptr) {
    const QRect frame = window->geometry();
    const QMargins margins = column->contentsMargins();
    // With heightPercent 50 in an 800-pixel window the height is 400; otherwise 3 rows of 40 with
    // spacing 4 and margins 11 and 11 give 120 + 32 + 22 + 8 = 182, capped at the window's height.
    const int height = heightPercent > 0
                           ? frame.height() * heightPercent / 100
                           : std::min(frame.height(), int(rows.size()) * list->sizeHintForRow(0) +
                                                          (2 * int(rows.size()) + 2) * list->spacing() +
                                                          margins.top() + margins.bottom() + 8);
    // The sheet spans the window's full width and sits flush with its bottom edge.
    dialog->setGeometry(frame.x(), frame.y() + frame.height() - height, frame.width(), height);
  }
  co_return co_await chosenListRow(dialog, list);
}

}  // namespace marrowvane
