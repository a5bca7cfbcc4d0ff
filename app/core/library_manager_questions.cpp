/*
 * Builds the Library manager's two modal dialogs by hand on plain QDialog and opens them through
 * DialogLibraryManagerQuestions. Each dialog gets its own object name and surface background, a
 * large title label, and a right-aligned Cancel and action row. The delete dialog puts its texts
 * and confirmation field in a borderless scroll area. Its "Delete Library" button is enabled or
 * disabled as the typed text changes, and both the button and Enter in the field go through
 * tryAccept, which checks the text again. askForName and confirmDeleteLibrary create a dialog over
 * the caller's top-level window and await it through dialogAnswer or dialogAccepted.
 */
#include "app/core/library_manager_questions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/core/app_theme.h"
#include "app/core/dialog_closed.h"
#include "app/core/library_manager_rules.h"
#include "app/core/outlined_field.h"
#include "app/core/tinted_icon.h"

namespace marrowvane {

namespace manager_rules = library_manager_rules;

namespace {

// Plain-text format stops a Library name containing markup from being shown as rich text; word
// wrap lets long names break across lines.
QLabel* libraryDialogLabel(const QString& text, const QString& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(style);
  return label;
}

QLabel* libraryDialogTitle(const QString& text, QWidget* parent) {
  QLabel* title = libraryDialogLabel(text, QStringLiteral("font-size: 22px; color: %1;").arg(appColors().onSurface.name()), parent);
  title->setObjectName(QStringLiteral("dialogTitle"));
  return title;
}

// The dialog follows the window's lifetime rather than that of a possibly shorter-lived widget
// that asked; a null parent stays null.
QWidget* libraryDialogParent(QWidget* parent) { return parent ? parent->window() : nullptr; }

// The ID selector matches only the dialog object itself, so the background colour is not pushed
// onto its child widgets.
void styleLibraryDialog(QDialog* dialog, const char* objectName) {
  dialog->setObjectName(QLatin1String(objectName));
  dialog->setStyleSheet(
      QStringLiteral("#%1 { background: %2; }").arg(QLatin1String(objectName), appColors().surfaceContainerHigh.name()));
}


}  // namespace

// --- the name dialog ---

LibraryNameDialog::LibraryNameDialog(const QString& title, const QString& initial, QWidget* parent) : QDialog(parent) {
  styleLibraryDialog(this, "libraryNameDialog");
  setWindowTitle(title);
  setMinimumWidth(400);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(16);
  column->addWidget(libraryDialogTitle(title, this));
  field_ = new QLineEdit(initial, this);
  field_->setObjectName(QStringLiteral("libraryName"));
  column->addWidget(new OutlinedField(QStringLiteral("Library name"), field_, this));
  // Cancel, then Save, as in the app's other dialogs.
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* save = new QPushButton(QStringLiteral("Save"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  save->setObjectName(QStringLiteral("saveButton"));
  cancel->setProperty("outlined", true);
  // With auto-default off, Cancel does not become the default button when it takes focus, so Enter
  // keeps going to Save.
  cancel->setAutoDefault(false);
  save->setDefault(true);
  for (QPushButton* button : {cancel, save}) button->setCursor(Qt::PointingHandCursor);
  actions->addWidget(cancel);
  actions->addWidget(save);
  column->addLayout(actions);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Enter in the field presses "Save", the default button.
  field_->setFocus();
}

QString LibraryNameDialog::name() const { return field_->text().trimmed(); }

// --- the delete dialog ---

LibraryDeleteDialog::LibraryDeleteDialog(const QString& name, qint64 count, QWidget* parent) : QDialog(parent) {
  const ColorScheme& colors = appColors();
  styleLibraryDialog(this, "libraryDeleteDialog");
  setWindowTitle(QStringLiteral("Permanently Delete Library?"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(16);
  column->addWidget(libraryDialogTitle(QStringLiteral("Permanently Delete Library?"), this));

  // The texts scroll when the window is short.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("deleteContent"));
  // The content, the scroll area and its viewport are all made transparent so the dialog's surface
  // colour shows through the scrolling texts.
  content->setStyleSheet(QStringLiteral("#deleteContent { background: transparent; }"));
  auto* texts = new QVBoxLayout(content);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(12);
  QLabel* sentence = libraryDialogLabel(manager_rules::deleteLibraryText(name, count),
                                QStringLiteral("font-size: 14px; color: %1;").arg(colors.onSurfaceVariant.name()), content);
  sentence->setObjectName(QStringLiteral("deleteText"));
  texts->addWidget(sentence);
  texts->addWidget(libraryDialogLabel(QStringLiteral("For your protection, type delete below."),
                              QStringLiteral("font-size: 14px; font-weight: bold; color: %1;").arg(colors.onSurface.name()),
                              content));
  field_ = new QLineEdit(content);
  field_->setObjectName(QStringLiteral("deleteConfirmation"));
  field_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  texts->addWidget(new OutlinedField(QStringLiteral("Type delete"), field_, content));
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } "
                                       "QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setMinimumWidth(400);
  // Up to 240 pixels of the texts stay visible before scrolling starts: a content size hint of 300
  // gives a minimum of 240, and one of 180 gives 180.
  scroll->setMinimumHeight(std::min(content->sizeHint().height(), 240));
  // Stretch factor 1 gives the scroll area any extra height the dialog has.
  column->addWidget(scroll, 1);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setProperty("outlined", true);
  delete_ = new QPushButton(tintedIcon(QIcon::fromTheme(QStringLiteral("edit-delete")), colors.onError, 16),
                            QStringLiteral("Delete Library"), this);
  delete_->setObjectName(QStringLiteral("deleteButton"));
  // The disabled background is the error colour at alpha 40 out of 255, written as #AARRGGBB
  // through QColor::HexArgb.
  delete_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; } "
                                        "QPushButton:disabled { background: %3; color: %4; }")
                             .arg(colors.error.name(), colors.onError.name(),
                                  QColor(colors.error.red(), colors.error.green(), colors.error.blue(), 40).name(QColor::HexArgb),
                                  colors.onSurfaceVariant.name()));
  for (QPushButton* button : {cancel, delete_}) {
    // Neither button is default or auto-default, so Enter in the field leads only to returnPressed
    // and tryAccept, never to a button click.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
  }
  // It starts disabled because the field starts empty; the textChanged connection below enables it
  // once acceptsDeleteConfirmation passes.
  delete_->setEnabled(false);
  actions->addWidget(cancel);
  actions->addWidget(delete_);
  column->addLayout(actions);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(delete_, &QPushButton::clicked, this, &LibraryDeleteDialog::tryAccept);
  connect(field_, &QLineEdit::returnPressed, this, &LibraryDeleteDialog::tryAccept);
  connect(field_, &QLineEdit::textChanged, this,
          [this](const QString& text) { delete_->setEnabled(manager_rules::acceptsDeleteConfirmation(text)); });
  field_->setFocus();
}

void LibraryDeleteDialog::tryAccept() {
  // The text is checked again because returnPressed reaches here while the button is disabled;
  // other text leaves the dialog open.
  if (manager_rules::acceptsDeleteConfirmation(field_->text())) accept();
}

void LibraryDeleteDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs on every show, centring the dialog against the window's geometry at that moment.
  place();
}

void LibraryDeleteDialog::place() {
  QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
  const QRect area = host ? host->geometry() : (screen() ? screen()->availableGeometry() : QRect());
  if (area.isEmpty()) return;
  // Example: a 1000x800 host at (0,0) with a size hint of 400x300 gives width 480, height 300,
  // x=(1000-480)/2=260 and y=24.
  const int width = std::min(std::max(sizeHint().width(), 480), area.width() - 32);
  const int height = std::min(sizeHint().height(), area.height() - 48);
  // The cap keeps the dialog within the 24-pixel top and bottom margins; the scroll area takes
  // whatever does not fit.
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
  // The read lambda maps any result other than Accepted, Cancel included, to nullopt, and
  // otherwise returns the trimmed name.
  co_return co_await dialogAnswer(new LibraryNameDialog(title, initial, libraryDialogParent(parent)), read);
}

QCoro::Task<bool> DialogLibraryManagerQuestions::confirmDeleteLibrary(QWidget* parent, QString name, qint64 count) {
  co_return co_await dialogAccepted(new LibraryDeleteDialog(name, count, libraryDialogParent(parent)));
}

DialogLibraryManagerQuestions& DialogLibraryManagerQuestions::shared() {
  // A function-local static, built on the first call and shared by every later caller.
  static DialogLibraryManagerQuestions questions;
  return questions;
}

}  // namespace marrowvane
