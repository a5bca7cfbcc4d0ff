/*
 * Builds the Library manager's two modal dialogs and the DialogLibraryManagerQuestions that opens
 * them. Both dialogs are put together with AppDialog's addField and addButton helpers. In the
 * delete dialog, the "Delete Library" button is enabled or disabled as the typed text changes, and
 * both the button and Enter go through tryAccept, which checks the text again. askForName and
 * confirmDeleteLibrary create a dialog over the caller's top-level window and await it through
 * dialogAnswer or dialogAccepted.
 */
#include "app/core/libraries/library_manager_questions.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/widgets/app_theme.h"
#include "app/core/dialogs/dialog_closed.h"
#include "app/core/libraries/library_manager_rules.h"
#include "app/core/widgets/tinted_icon.h"

namespace marrowvane {

namespace manager_rules = library_manager_rules;

namespace {

// The dialog is parented to the top-level window rather than to the widget that asked, so its
// lifetime follows the window and not a possibly shorter-lived row or button. A null parent stays
// null.
QWidget* libraryDialogParent(QWidget* parent) { return parent ? parent->window() : nullptr; }

}  // namespace

// --- the name dialog ---

LibraryNameDialog::LibraryNameDialog(const QString& title, const QString& initial, QWidget* parent)
    : AppDialog(title, parent) {
  setObjectName(QStringLiteral("libraryNameDialog"));
  field_ = new QLineEdit(initial);
  field_->setObjectName(QStringLiteral("libraryName"));
  addField(QStringLiteral("Library name"), field_);
  QPushButton* cancel = addButton(QStringLiteral("Cancel"), Leave, "cancelButton");
  QPushButton* save = addButton(QStringLiteral("Save"), Main, "saveButton");
  // Enter in the field presses "Save", the default button.
  save->setDefault(true);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  field_->setFocus();
}

// Trimming happens here, so "  Books  " gives "Books" and a field of only spaces gives an empty
// string; this dialog does no emptiness check.
QString LibraryNameDialog::name() const { return field_->text().trimmed(); }

// --- the delete dialog ---

LibraryDeleteDialog::LibraryDeleteDialog(const QString& name, qint64 count, QWidget* parent)
    : AppDialog(QStringLiteral("Permanently Delete Library?"), parent, Body::Scrolling) {
  const ColorScheme& colors = appColors();
  setObjectName(QStringLiteral("libraryDeleteDialog"));
  content()->setSpacing(12);
  addText(manager_rules::deleteLibraryText(name, count), "deleteText");
  QLabel* protection = addText(QStringLiteral("For your protection, type delete below."), "protectionText");
  protection->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: %1;").arg(colors.onSurface.name()));
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("deleteConfirmation"));
  field_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  addField(QStringLiteral("Type delete"), field_);

  QPushButton* cancel = addButton(QStringLiteral("Cancel"), Leave, "cancelButton");
  delete_ = addButton(QStringLiteral("Delete Library"), Main, "deleteButton");
  delete_->setIcon(tintedIcon(QIcon::fromTheme(QStringLiteral("edit-delete")), colors.onError, 16));
  markDestructive(delete_);
  // It starts disabled because the field starts empty; the textChanged connection below enables it
  // once the text passes acceptsDeleteConfirmation.
  delete_->setEnabled(false);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(delete_, &QPushButton::clicked, this, &LibraryDeleteDialog::tryAccept);
  connect(field_, &QLineEdit::returnPressed, this, &LibraryDeleteDialog::tryAccept);
  connect(field_, &QLineEdit::textChanged, this,
          [this](const QString& text) { delete_->setEnabled(manager_rules::acceptsDeleteConfirmation(text)); });
  field_->setFocus();
}

void LibraryDeleteDialog::tryAccept() {
  // The text is checked again rather than trusting the button's state, because returnPressed also
  // reaches here while the button is disabled; any other text leaves the dialog open.
  if (manager_rules::acceptsDeleteConfirmation(field_->text())) accept();
}

void LibraryDeleteDialog::showEvent(QShowEvent* event) {
  AppDialog::showEvent(event);
  // This runs on every show, so each showing centres the dialog against the window's geometry at
  // that moment.
  place();
}

void LibraryDeleteDialog::place() {
  QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
  const QRect area = host ? host->geometry() : (screen() ? screen()->availableGeometry() : QRect());
  if (area.isEmpty()) return;
  // Example: a host at (0,0) sized 1000x800 with a size hint of 400x300 gives width
  // min(max(400,480),968)=480, height min(300,752)=300, x=(1000-480)/2=260 and y=24.
  const int width = std::min(std::max(sizeHint().width(), 480), area.width() - 32);
  const int height = std::min(sizeHint().height(), area.height() - 48);
  // The cap stops the dialog from later growing past the 24-pixel top and bottom margins; the
  // Scrolling body passed to AppDialog takes the overflow.
  setMaximumHeight(area.height() - 48);
  setGeometry(area.x() + (area.width() - width) / 2, area.y() + 24, width, height);
}

// --- the real questions ---

QCoro::Task<std::optional<QString>> DialogLibraryManagerQuestions::askForName(QWidget* parent, QString title,
                                                                              QString initial) {
  auto read = [](LibraryNameDialog& dialog, int result) -> std::optional<QString> {
    if (result != QDialog::Accepted) return std::nullopt;
    return dialog.name();
  };
  // The read lambda turns the closing result into the answer: any result other than Accepted,
  // Cancel included, gives nullopt.
  co_return co_await dialogAnswer(new LibraryNameDialog(title, initial, libraryDialogParent(parent)), read);
}

QCoro::Task<bool> DialogLibraryManagerQuestions::confirmDeleteLibrary(QWidget* parent, QString name, qint64 count) {
  co_return co_await dialogAccepted(new LibraryDeleteDialog(name, count, libraryDialogParent(parent)));
}

DialogLibraryManagerQuestions& DialogLibraryManagerQuestions::shared() {
  // A function-local static, built on the first call and reused by every later one.
  static DialogLibraryManagerQuestions questions;
  return questions;
}

}  // namespace marrowvane
