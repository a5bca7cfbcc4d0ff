/*
 * Builds the Security Protection dialogs and the DialogSecurityQuestions object that opens them.
 * The answer and prompt dialogs each hold a callback (a check or a save). Their accept button
 * starts submit() as a detached task, which disables the button, awaits the callback, and then
 * accepts, rejects or shows an error. The helper coroutines parent each dialog to the caller's
 * window and await dialogAccepted, so a question's bool is whether its dialog was accepted.
 * DialogSecurityQuestions maps each SecurityQuestions call to a title and one of these dialogs,
 * and shared() gives one instance for the whole process.
 */
#include "app/core/security/security_dialogs.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/core/widgets/app_theme.h"
#include "app/core/dialogs/dialog_closed.h"
#include "app/core/widgets/outlined_field.h"
#include "app/core/store/start_action.h"

namespace marrowvane {

namespace {

// Lets a click handler start a coroutine without awaiting it; startAction receives the task
// together with a failure record that carries only this name.
void startQuietly(const char* name, QCoro::Task<> task) {
  ActionFailure failure;
  failure.name = name;
  startAction(std::move(task), std::move(failure));
}

// "Security Locked" and "Security Locked for 24 Hours": a text and "OK".
class SecurityNotice : public AppDialog {
 public:
  // The single OK button is the dialog's default button, so both Enter and a click accept it.
  SecurityNotice(const QString& title, const QString& text, QWidget* parent) : AppDialog(title, parent) {
    setObjectName(QStringLiteral("securityDialog"));
    addText(text, "noticeText");
    QPushButton* ok = addButton(QStringLiteral("OK"), Main, "okButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  }
};

QCoro::Task<> showSecurityNotice(QWidget* parent, QString title, QString text) {
  // The parent is the top-level window of parent, or no widget when parent is null. The task ends
  // when the notice closes, and whether it was accepted is discarded.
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

SecurityDialogFrame::SecurityDialogFrame(const QString& title, QWidget* parent, Body body)
    : AppDialog(title, parent, body) {
  setObjectName(QStringLiteral("securityDialog"));
}

// Call once before acceptButton() is used, because accept_ stays null until then. Only Cancel is
// wired here; each subclass connects accept to its own submit().
void SecurityDialogFrame::addActions(const QString& acceptText) {
  cancel_ = addButton(QStringLiteral("Cancel"), Leave, "cancelButton");
  accept_ = addButton(acceptText, Main, "acceptButton");
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Only the accept button is disabled, so Cancel still closes the dialog while a check or save
// runs. This is why each submit() checks a QPointer after its await.
void SecurityDialogFrame::setBusy(bool busy) {
  if (accept_) accept_->setEnabled(!busy);
}

// --- the answer field ---

QLineEdit* securityAnswerField(const char* objectName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QLatin1String(objectName));
  // Asks input methods not to predict, capitalise or keep what is typed.
  field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
  field->setEchoMode(QLineEdit::Password);
  // The action becomes a child of the field, which is how answerVisibilityAction later finds it by
  // object name.
  QAction* show = field->addAction(QIcon::fromTheme(QStringLiteral("view-visible")), QLineEdit::TrailingPosition);
  show->setObjectName(QStringLiteral("showAnswer"));
  show->setCheckable(true);
  // describe is copied into the toggle handler below. The first call gives the action its
  // hidden-state icon, text and tooltip.
  auto describe = [show](bool shown) {
    show->setIcon(QIcon::fromTheme(shown ? QStringLiteral("view-hidden") : QStringLiteral("view-visible")));
    show->setText(shown ? QStringLiteral("Hide answer") : QStringLiteral("Show answer"));
    show->setToolTip(show->text());
  };
  describe(false);
  // The field is the connection's context, so the handler goes away with the field.
  QObject::connect(show, &QAction::toggled, field, [field, describe](bool shown) {
    field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    describe(shown);
  });
  return field;
}

QAction* answerVisibilityAction(QLineEdit* field) {
  // Returns null for a null field, and also when the field has no child action with that name.
  return field ? field->findChild<QAction*>(QStringLiteral("showAnswer")) : nullptr;
}

// --- the answer dialog ---

SecurityAnswerDialog::SecurityAnswerDialog(const QString& title, const QString& prompt, int attemptsUsed,
                                           SecurityQuestions::AnswerCheck check, QWidget* parent)
    : SecurityDialogFrame(title, parent), check_(std::move(check)) {
  addText(prompt, "promptText");
  answer_ = securityAnswerField("securityAnswer");
  content()->addSpacing(4);
  addField(QStringLiteral("Security answer"), answer_);
  content()->addWidget(errorLabel());
  // Kept so that each wrong answer can rewrite the count with the new number of attempts used.
  attempts_ = addHelperText(attemptsAvailableText(attemptsUsed), "attemptsText");
  addActions(QStringLiteral("Continue"));
  // Continue does not accept by itself; submit() accepts or rejects only after the check returns.
  connect(acceptButton(), &QPushButton::clicked, this, [this] { startQuietly("check a security answer", submit()); });
  // Enter in the field does nothing.
  answer_->installEventFilter(this);
  answer_->setFocus();
}

QString SecurityAnswerDialog::attemptsText() const { return attempts_->text(); }

// Swallows only Return and Enter key presses on the answer field, so they never reach the dialog's
// default-button handling. Every other event goes to the base class.
bool SecurityAnswerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == answer_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return SecurityDialogFrame::eventFilter(watched, event);
}

QCoro::Task<> SecurityAnswerDialog::submit() {
  // A second click during a check returns here at once, even though setBusy also disables the
  // button.
  if (checking_) co_return;
  checking_ = true;
  setBusy(true);
  // The dialog may be cancelled and deleted while check runs. The callback and the answer are
  // therefore copied into the frame before the await, and guard is tested afterwards.
  QPointer<SecurityAnswerDialog> guard(this);
  const SecurityQuestions::AnswerCheck check = check_;
  const QString answer = answer_->text();
  std::optional<SecurityAnswerResult> result;
  QString failure;
  try {
    result = co_await check(answer);
  } catch (...) {
    // The exception's text is kept. result stays empty, which leads to the "Could not check the
    // answer" error below.
    failure = currentErrorText();
  }
  // If the dialog is gone, nothing is touched, not even checking_.
  if (!guard) co_return;
  checking_ = false;
  setBusy(false);
  if (!result) {
    setErrorText(QStringLiteral("Could not check the answer: ") + failure);
    co_return;
  }
  // LockedOut only rejects, so callers cannot tell a lockout from Cancel by the bool; the gate
  // reads that from the check object. For Wrong, the field is emptied and the attempts line shows
  // the stored count, for example attemptsUsed 1 gives attemptsAvailableText(1).
  switch (result->kind) {
    case SecurityAnswerResult::Kind::Correct: accept(); break;
    case SecurityAnswerResult::Kind::LockedOut: reject(); break;
    case SecurityAnswerResult::Kind::Wrong:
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
                          parent, Body::Scrolling),
      save_(std::move(save)) {
  // kind selects the title, the intro, the field labels and the accept text. Change starts with
  // the current prompt filled in, while SetUp starts empty with a placeholder.
  const bool setUp = kind == Kind::SetUp;
  if (setUp) {
    addText(QStringLiteral("Create any prompt and answer you want. If you prefer a password, use a prompt such as "
                           "\"Enter your password\" and enter your password as the answer."),
            "introText");
    content()->addSpacing(4);
  }
  prompt_ = new QLineEdit(setUp ? QString() : currentPrompt);
  prompt_->setObjectName(QStringLiteral("securityPrompt"));
  if (setUp) prompt_->setPlaceholderText(QStringLiteral("Example: Favorite color?"));
  addField(setUp ? QStringLiteral("Security Prompt") : QStringLiteral("New Security Prompt"), prompt_);
  content()->addSpacing(4);
  answer_ = securityAnswerField("securityAnswer");
  addField(setUp ? QStringLiteral("Security Answer") : QStringLiteral("New Security Answer"), answer_);
  addHelperText(setUp ? QStringLiteral("Not case-sensitive. Leading and trailing spaces are ignored.")
                      : QStringLiteral("Not case-sensitive."));
  content()->addWidget(errorLabel());

  addActions(setUp ? QStringLiteral("Use These") : QStringLiteral("Save New Prompt"));
  connect(acceptButton(), &QPushButton::clicked, this, [this] { startQuietly("store a security prompt", submit()); });
  prompt_->setFocus();
}

// The save callback returns no value on success and an error message otherwise. A thrown exception
// becomes such a message, so the dialog accepts only when save returned nothing.
QCoro::Task<> SecurityPromptDialog::submit() {
  if (saving_) co_return;
  saving_ = true;
  setBusy(true);
  QPointer<SecurityPromptDialog> guard(this);
  const SecurityQuestions::PromptSave save = save_;
  const QString prompt = prompt_->text();
  const QString answer = answer_->text();
  std::optional<QString> error;
  try {
    error = co_await save(prompt, answer);
  } catch (...) {
    error = QStringLiteral("Could not store the prompt: ") + currentErrorText();
  }
  // Same rule as the answer dialog: after the await, nothing is touched once the dialog has been
  // deleted.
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
  co_return co_await askSecurityAnswerWith(parent, title, prompt, attemptsUsed, std::move(check));
}

QCoro::Task<bool> DialogSecurityQuestions::confirmSecurityAnswer(QWidget* parent, QString prompt, int attemptsUsed,
                                                                 AnswerCheck check) {
  const QString title = QStringLiteral("Confirm Security Answer");
  // Same dialog as askSecurityAnswer; only the title differs.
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
  // SetUp ignores the current prompt, so an empty string fills that argument.
  const QString none;
  co_return co_await askSecurityPromptWith(parent, SecurityPromptDialog::Kind::SetUp, none, std::move(save));
}

QCoro::Task<bool> DialogSecurityQuestions::changeSecurityPrompt(QWidget* parent, QString currentPrompt,
                                                                PromptSave save) {
  co_return co_await askSecurityPromptWith(parent, SecurityPromptDialog::Kind::Change, currentPrompt, std::move(save));
}

// A function-local static, created on the first call and then shared by every caller.
DialogSecurityQuestions& DialogSecurityQuestions::shared() {
  static DialogSecurityQuestions questions;
  return questions;
}

}  // namespace marrowvane
