#include "app/core/home/quon_welcome_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <exception>

#include "app/core/widgets/app_theme.h"
#include "app/core/dialogs/dialog_closed.h"
#include "app/core/widgets/message_bar.h"

namespace marrowvane {

namespace {

QLabel* fieldErrorLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding-left: 12px;").arg(appColors().error.name()));
  label->hide();
  return label;
}

}  // namespace

bool QuonWelcomeDialog::isValidEmail(const QString& address) {
  // \s as Unicode white space: a no-break space is no part of an address either.
  static const QRegularExpression kPattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
  return kPattern.match(address.trimmed()).hasMatch();
}

QuonWelcomeDialog::QuonWelcomeDialog(const QString& initialName, WelcomeQuestions::WelcomeSave save, QWidget* parent)
    : AppDialog(QStringLiteral("Welcome to Marrowvane"), parent, Body::Scrolling), save_(std::move(save)) {
  // A title but no close button: the dialog is left only by saving.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setObjectName(QStringLiteral("welcomeDialog"));
  contentWidget()->setFixedWidth(400);
  content()->setSpacing(6);

  addText(QStringLiteral("Please enter your name and email address to get started."), "welcomeText");
  content()->addSpacing(12);
  name_ = new QLineEdit(initialName);
  name_->setObjectName(QStringLiteral("welcomeName"));
  addField(QStringLiteral("Your Name"), name_);
  nameError_ = fieldErrorLabel(contentWidget());
  content()->addWidget(nameError_);
  content()->addSpacing(6);

  email_ = new QLineEdit;
  email_->setObjectName(QStringLiteral("welcomeEmail"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  addField(QStringLiteral("Email Address"), email_);
  emailError_ = fieldErrorLabel(contentWidget());
  content()->addWidget(emailError_);

  saveButton_ = addButton(QStringLiteral("Save and Continue"), Main, "welcomeSave");
  saveButton_->setDefault(true);
  // The button comes and goes as the user types; its room stays, so the fields never
  // move or get scrolled away under it.
  QSizePolicy keepRoom = saveButton_->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  saveButton_->setSizePolicy(keepRoom);
  setMinimumHeight(150);

  messageBar_ = new MessageBar(this);

  // Enter in the name moves on to the address rather than pressing the button.
  name_->installEventFilter(this);
  connect(name_, &QLineEdit::textChanged, this, &QuonWelcomeDialog::updateButton);
  connect(email_, &QLineEdit::textChanged, this, &QuonWelcomeDialog::updateButton);
  connect(saveButton_, &QPushButton::clicked, this, [this] { (void)saveAndContinue(); });
  updateButton();
  name_->setFocus();
}

QString QuonWelcomeDialog::nameError() const { return nameError_->isHidden() ? QString() : nameError_->text(); }
QString QuonWelcomeDialog::emailError() const { return emailError_->isHidden() ? QString() : emailError_->text(); }

void QuonWelcomeDialog::updateButton() {
  const bool valid = !name_->text().trimmed().isEmpty() && isValidEmail(email_->text());
  saveButton_->setVisible(valid);
  saveButton_->setText(saving_ ? QStringLiteral("Saving...") : QStringLiteral("Save and Continue"));
  saveButton_->setEnabled(!saving_);
}

bool QuonWelcomeDialog::validate() {
  const bool nameOk = !name_->text().trimmed().isEmpty();
  const bool emailOk = isValidEmail(email_->text());
  nameError_->setText(QStringLiteral("Please enter your name."));
  nameError_->setVisible(!nameOk);
  emailError_->setText(QStringLiteral("Please enter a valid email address."));
  emailError_->setVisible(!emailOk);
  return nameOk && emailOk;
}

QCoro::Task<> QuonWelcomeDialog::saveAndContinue() {
  if (saving_) co_return;
  if (!validate()) co_return;
  saving_ = true;
  updateButton();
  QPointer<QuonWelcomeDialog> guard(this);
  const QString name = name_->text().trimmed();
  const QString email = email_->text().trimmed();
  std::exception_ptr failure;
  QString error;
  try {
    co_await save_(name, email);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    failure = std::current_exception();
  } catch (...) {
    error = QStringLiteral("unknown error");
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (!failure) {
    accept();
    co_return;
  }
  saving_ = false;
  updateButton();
  messageBar_->showMessage(QStringLiteral("Unable to save information: ") + error);
}

void QuonWelcomeDialog::reject() {}

void QuonWelcomeDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

bool QuonWelcomeDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == name_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      email_->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return AppDialog::eventFilter(watched, event);
}

// --- the real questions ---

QCoro::Task<> DialogWelcomeQuestions::welcome(QWidget* parent, QString initialName, WelcomeSave save) {
  // Not modal to the toolkit: a modal dialog also blocks its window's close request, and
  // with a store that cannot be written the dialog could never be passed nor the app
  // closed. The window's content is switched off by hand instead.
  QWidget* window = parent ? parent->window() : nullptr;
  auto* dialog = new QuonWelcomeDialog(initialName, std::move(save), window);
  QList<QPointer<QWidget>> switchedOff;
  if (window) {
    for (QObject* child : window->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget || widget->isWindow() || !widget->isEnabled()) continue;
      widget->setEnabled(false);
      switchedOff.append(widget);
    }
  }
  // The dialog stores what was typed itself; nothing comes back.
  co_await dialogAccepted(dialog, DialogShow::Modeless);
  for (const QPointer<QWidget>& widget : switchedOff)
    if (widget) widget->setEnabled(true);
}

DialogWelcomeQuestions& DialogWelcomeQuestions::shared() {
  static DialogWelcomeQuestions questions;
  return questions;
}

}  // namespace marrowvane
