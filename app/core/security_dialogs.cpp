/*
 * Builds the Qt dialogs behind DialogSecurityQuestions. SecurityDialogFrame lays out a title, a
 * content column, a hidden error line and the Cancel and accept buttons. SecurityAnswerDialog and
 * SecurityPromptDialog fill the column and connect the accept button to a submit coroutine; it
 * runs the caller's AnswerCheck or PromptSave, then accepts, rejects or shows an error depending
 * on the result. While one runs, a checking_ or saving_ flag and a disabled accept button drop
 * further clicks. Each DialogSecurityQuestions method opens its dialog over the parent's window
 * and returns only what dialogAccepted reports.
 */
#include "app/core/security_dialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/core/app_theme.h"
#include "app/core/dialog_closed.h"
#include "app/core/outlined_field.h"
#include "app/core/start_action.h"
#include "app/core/wrapping_label.h"

namespace marrowvane {

namespace {

// Width of the content. The frame's minimum adds 48 for its two 24-pixel side margins, 448 in all.
constexpr int kSecurityContentWidth = 400;

// Plain text, so a prompt the user typed with markup in it shows exactly as typed.
QLabel* securityLabel(const QString& text, const QString& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(style);
  return label;
}

QString securityBodyStyle() { return QStringLiteral("font-size: 14px; color: %1;").arg(appColors().onSurfaceVariant.name()); }
QString securityHelperStyle() {
  return QStringLiteral("font-size: 12px; color: %1; padding-left: 12px;").arg(appColors().onSurfaceVariant.name());
}

// A field that suggests and corrects nothing and hides what was typed. |whileEditing|:
// shown while it has the focus, so a new answer can be checked as it is typed.
QLineEdit* answerLineEdit(const char* objectName, bool whileEditing, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QLatin1String(objectName));
  field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
  // PasswordEchoOnEdit is used for the new answer in the set-up and change dialogs; Password is
  // used in the answer dialogs, where what was typed stays hidden.
  field->setEchoMode(whileEditing ? QLineEdit::PasswordEchoOnEdit : QLineEdit::Password);
  return field;
}

// Lets a click handler start a coroutine and return at once; a failure goes to startAction under
// |name|.
void startQuietly(const char* name, QCoro::Task<> task) {
  ActionFailure failure;
  failure.name = name;
  startAction(std::move(task), std::move(failure));
}

// "Security Locked" and "Security Locked for 24 Hours": a text and "OK".
class SecurityNotice : public SecurityDialogFrame {
 public:
  SecurityNotice(const QString& title, const QString& text, QWidget* parent) : SecurityDialogFrame(title, parent) {
    addText(text, "noticeText");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    // Made the default so that Enter closes the notice. In the answer and prompt dialogs,
    // addActions makes neither button default.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(ok);
    // layout() is the QVBoxLayout the frame's constructor made, so the cast holds. The buttons go
    // below the column.
    static_cast<QVBoxLayout*>(layout())->addLayout(actions);
  }
};

QCoro::Task<> showSecurityNotice(QWidget* parent, QString title, QString text) {
  // Opens over the top-level window of |parent|, or with no parent when |parent| is null.
  co_await dialogAccepted(new SecurityNotice(title, text, parent ? parent->window() : nullptr));
}

QCoro::Task<bool> askSecurityAnswerWith(QWidget* parent, QString title, QString prompt, int attemptsUsed,
                            SecurityQuestions::AnswerCheck check) {
  // The dialog checks each answer itself; only whether one passed comes back.
  co_return co_await dialogAccepted(
      new SecurityAnswerDialog(title, prompt, attemptsUsed, std::move(check), parent ? parent->window() : nullptr));
}

QCoro::Task<bool> askSecurityPromptWith(QWidget* parent, SecurityPromptDialog::Kind kind, QString currentPrompt,
                            SecurityQuestions::PromptSave save) {
  // The dialog saves the new prompt and answer itself; only whether it did comes back.
  co_return co_await dialogAccepted(
      new SecurityPromptDialog(kind, currentPrompt, std::move(save), parent ? parent->window() : nullptr));
}

}  // namespace

// --- the frame ---

SecurityDialogFrame::SecurityDialogFrame(const QString& title, QWidget* parent) : QDialog(parent) {
  const ColorScheme& colors = appColors();
  setWindowTitle(title);
  setObjectName(QStringLiteral("securityDialog"));
  setStyleSheet(QStringLiteral("#securityDialog { background: %1; }").arg(colors.surfaceContainerHigh.name()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 20);
  layout->setSpacing(16);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  heading->setStyleSheet(QStringLiteral("font-size: 22px; color: %1;").arg(colors.onSurface.name()));
  layout->addWidget(heading);
  // Subclasses fill this column. Stretch 1 gives it the spare height above the buttons.
  column_ = new QVBoxLayout;
  column_->setSpacing(8);
  layout->addLayout(column_, 1);
  // Created but put in no layout: each subclass places it under its field through errorLabel(). It
  // stays hidden until setErrorText gets a non-empty text.
  error_ = securityLabel(QString(), QStringLiteral("color: %1; font-size: 12px; padding-left: 12px;").arg(colors.error.name()), this);
  error_->setObjectName(QStringLiteral("errorText"));
  error_->hide();
  setMinimumWidth(kSecurityContentWidth + 48);
  setMaximumWidth(560);
}

QLabel* SecurityDialogFrame::addText(const QString& text, const char* objectName) {
  QLabel* label = securityLabel(text, securityBodyStyle(), this);
  label->setObjectName(QLatin1String(objectName));
  column_->addWidget(label);
  return label;
}

void SecurityDialogFrame::addActions(const QString& acceptText) {
  // Cancel rejects. The accept button is left unconnected for the subclass to wire to its submit.
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  accept_ = new QPushButton(acceptText, this);
  accept_->setObjectName(QStringLiteral("acceptButton"));
  for (QPushButton* button : {cancel_, accept_}) {
    // Neither auto-default nor default, so Enter in a field presses no button.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setCursor(Qt::PointingHandCursor);
  }
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(cancel_);
  actions->addWidget(accept_);
  static_cast<QVBoxLayout*>(layout())->addLayout(actions);
}

// A hidden line reads as no error, whatever text it still holds.
QString SecurityDialogFrame::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void SecurityDialogFrame::setErrorText(const QString& text) {
  error_->setText(text);
  // An empty text hides the line, so setErrorText(QString()) clears the error.
  error_->setVisible(!text.isEmpty());
}

void SecurityDialogFrame::setBusy(bool busy) {
  // accept_ is null until addActions runs, so a call made before that does nothing.
  if (accept_) accept_->setEnabled(!busy);
}

// --- the answer dialog ---

SecurityAnswerDialog::SecurityAnswerDialog(const QString& title, const QString& prompt, int attemptsUsed,
                                           SecurityQuestions::AnswerCheck check, QWidget* parent)
    : SecurityDialogFrame(title, parent), check_(std::move(check)) {
  addText(prompt, "promptText");
  answer_ = answerLineEdit("securityAnswer", false, this);
  column()->addSpacing(4);
  column()->addWidget(new OutlinedField(QStringLiteral("Security answer"), answer_, this));
  // The error line sits between the answer field and the attempts line.
  column()->addWidget(errorLabel());
  // Starts from the count stored before the dialog opened. Each wrong answer replaces it with the
  // count from the check.
  attempts_ = securityLabel(attemptsAvailableText(attemptsUsed), securityHelperStyle(), this);
  attempts_->setObjectName(QStringLiteral("attemptsText"));
  column()->addWidget(attempts_);
  addActions(QStringLiteral("Continue"));
  // Every click starts a submit. The checking_ flag inside drops any click that comes while a
  // check is running.
  connect(acceptButton(), &QPushButton::clicked, this, [this] { startQuietly("check a security answer", submit()); });
  // Enter in the field does nothing.
  answer_->installEventFilter(this);
  answer_->setFocus();
}

QString SecurityAnswerDialog::attemptsText() const { return attempts_->text(); }

bool SecurityAnswerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == answer_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Swallowed before the field or the dialog sees them, so only a click on Continue checks an
    // answer.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return SecurityDialogFrame::eventFilter(watched, event);
}

QCoro::Task<> SecurityAnswerDialog::submit() {
  // The flag is set before the first co_await, so a second click during the check returns here at
  // once.
  if (checking_) co_return;
  checking_ = true;
  setBusy(true);
  // The dialog may be destroyed while the check awaits (for example, when its window closes); the
  // guard turns null then.
  QPointer<SecurityAnswerDialog> guard(this);
  // A local copy keeps the check callable alive in this frame even if the dialog and its check_
  // are gone.
  const SecurityQuestions::AnswerCheck check = check_;
  const QString answer = answer_->text();
  std::optional<SecurityAnswerResult> result;
  QString failure;
  try {
    result = co_await check(answer);
  } catch (...) {
    failure = currentErrorText();
  }
  // If the dialog is gone there is nothing left to update, and the result is dropped.
  if (!guard) co_return;
  checking_ = false;
  setBusy(false);
  // The field and the attempts line stay as they were, so the user can press Continue again.
  if (!result) {
    setErrorText(QStringLiteral("Could not check the answer: ") + failure);
    co_return;
  }
  switch (result->kind) {
    case SecurityAnswerResult::Kind::Correct: accept(); break;
    // The third wrong answer closes the dialog as cancelled. The lockout itself is read from the
    // check, not from this dialog.
    case SecurityAnswerResult::Kind::LockedOut: reject(); break;
    case SecurityAnswerResult::Kind::Wrong:
      // Empties the field for the next try, then shows the count after this answer and the check's
      // error text.
      answer_->clear();
      attempts_->setText(attemptsAvailableText(result->attemptsUsed));
      setErrorText(result->errorText);
      answer_->setFocus();
      break;
  }
}

// --- the set-up and change dialogs ---

SecurityPromptDialog::SecurityPromptDialog(Kind kind, const QString& currentPrompt, SecurityQuestions::PromptSave save,
                                           QWidget* parent)
    : SecurityDialogFrame(kind == Kind::SetUp ? QStringLiteral("Set Up Security Protection")
                                              : QStringLiteral("Change Security Prompt"),
                          parent),
      save_(std::move(save)) {
  const bool setUp = kind == Kind::SetUp;
  // The fields scroll when the window is short.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("promptContent"));
  content->setStyleSheet(QStringLiteral("#promptContent { background: transparent; }"));
  auto* fields = new QVBoxLayout(content);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(8);
  if (setUp) {
    QLabel* intro = securityLabel(QStringLiteral("Create any prompt and answer you want. If you prefer a password, use a "
                                              "prompt such as \"Enter your password\" and enter your password as the "
                                              "answer."),
                               securityBodyStyle(), content);
    intro->setObjectName(QStringLiteral("introText"));
    fields->addWidget(intro);
    fields->addSpacing(4);
  }
  // The change dialog starts from the current prompt. The set-up dialog starts empty and shows a
  // placeholder.
  prompt_ = new QLineEdit(setUp ? QString() : currentPrompt, content);
  prompt_->setObjectName(QStringLiteral("securityPrompt"));
  if (setUp) prompt_->setPlaceholderText(QStringLiteral("Example: Favorite color?"));
  fields->addWidget(new OutlinedField(setUp ? QStringLiteral("Security Prompt") : QStringLiteral("New Security Prompt"),
                                      prompt_, content));
  fields->addSpacing(4);
  // True: the new answer is shown while it is typed, so the user can check it.
  answer_ = answerLineEdit("securityAnswer", true, content);
  fields->addWidget(new OutlinedField(setUp ? QStringLiteral("Security Answer") : QStringLiteral("New Security Answer"),
                                      answer_, content));
  fields->addWidget(securityLabel(setUp ? QStringLiteral("Not case-sensitive. Leading and trailing spaces are ignored.")
                                     : QStringLiteral("Not case-sensitive."),
                               securityHelperStyle(), content));
  // Moved from the dialog into the content so that the error line scrolls with the fields.
  errorLabel()->setParent(content);
  fields->addWidget(errorLabel());

  auto* scroll = new QScrollArea(this);
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } "
                                       "QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setMinimumWidth(kSecurityContentWidth);
  // Capped at 320 pixels: a hint of 250 keeps all fields in view, while one of 400 gets 320 and
  // scrolls.
  scroll->setMinimumHeight(std::min(content->sizeHint().height(), 320));
  column()->addWidget(scroll);

  addActions(setUp ? QStringLiteral("Use These") : QStringLiteral("Save New Prompt"));
  connect(acceptButton(), &QPushButton::clicked, this, [this] { startQuietly("store a security prompt", submit()); });
  prompt_->setFocus();
}

QCoro::Task<> SecurityPromptDialog::submit() {
  // Same guard as the answer dialog: it is set before awaiting, so a second click while saving
  // returns at once.
  if (saving_) co_return;
  saving_ = true;
  setBusy(true);
  QPointer<SecurityPromptDialog> guard(this);
  const SecurityQuestions::PromptSave save = save_;
  // Both are passed as typed; the save trims the prompt and normalises the answer.
  const QString prompt = prompt_->text();
  const QString answer = answer_->text();
  std::optional<QString> error;
  try {
    // None means the values were stored and the dialog accepts. A text means the dialog stays open
    // and shows that text under the fields.
    error = co_await save(prompt, answer);
  } catch (...) {
    // A thrown failure also becomes an error text, so the dialog stays open and the user can try
    // again.
    error = QStringLiteral("Could not store the prompt: ") + currentErrorText();
  }
  // If the dialog was destroyed during the save, the write may still have happened, but nothing is
  // shown.
  if (!guard) co_return;
  saving_ = false;
  setBusy(false);
  if (!error) {
    accept();
    co_return;
  }
  setErrorText(*error);
}

// --- the real questions ---

QCoro::Task<bool> DialogSecurityQuestions::askSecurityAnswer(QWidget* parent, QString prompt, int attemptsUsed,
                                                             AnswerCheck check) {
  const QString title = QStringLiteral("Security Protection");
  // Same dialog as confirmSecurityAnswer; only the title differs.
  co_return co_await askSecurityAnswerWith(parent, title, prompt, attemptsUsed, std::move(check));
}

QCoro::Task<bool> DialogSecurityQuestions::confirmSecurityAnswer(QWidget* parent, QString prompt, int attemptsUsed,
                                                                 AnswerCheck check) {
  const QString title = QStringLiteral("Confirm Security Answer");
  co_return co_await askSecurityAnswerWith(parent, title, prompt, attemptsUsed, std::move(check));
}

QCoro::Task<> DialogSecurityQuestions::showSecurityLocked(QWidget* parent, QDateTime lockoutEnd) {
  const QString title = QStringLiteral("Security Locked");
  const QString text = securityLockedText(lockoutEnd);
  co_await showSecurityNotice(parent, title, text);
}

QCoro::Task<> DialogSecurityQuestions::showSecurityLockedFor24Hours(QWidget* parent) {
  const QString title = QStringLiteral("Security Locked for 24 Hours");
  const QString text = securityLockedFor24HoursText();
  co_await showSecurityNotice(parent, title, text);
}

QCoro::Task<bool> DialogSecurityQuestions::setUpSecurityProtection(QWidget* parent, PromptSave save) {
  // The set-up dialog ignores the current prompt, so an empty one is passed.
  const QString none;
  co_return co_await askSecurityPromptWith(parent, SecurityPromptDialog::Kind::SetUp, none, std::move(save));
}

QCoro::Task<bool> DialogSecurityQuestions::changeSecurityPrompt(QWidget* parent, QString currentPrompt,
                                                                PromptSave save) {
  co_return co_await askSecurityPromptWith(parent, SecurityPromptDialog::Kind::Change, currentPrompt, std::move(save));
}

DialogSecurityQuestions& DialogSecurityQuestions::shared() {
  // Created on first use and kept until the program ends; every caller shares this one instance.
  static DialogSecurityQuestions questions;
  return questions;
}

}  // namespace marrowvane
