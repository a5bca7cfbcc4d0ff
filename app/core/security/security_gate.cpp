/*
 * Implements the home screen's unlock gate on top of the stored protection settings. requestUnlock
 * first refuses during a lockout, then reads the stored prompt and hash and shows the answer
 * dialog with a SecurityAnswerCheck bound to the store. After the dialog closes, it waits for any
 * check still running before it reads whether that check locked out, and then sets editingUnlocked
 * and refreshes the home screen. The QPointer to the home context is tested after every await, and
 * a vanished context yields false.
 */
#include "app/core/security/security_gate.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"
#include "app/core/security/security_dialogs.h"
#include "app/core/security/security_questions.h"

namespace marrowvane {

namespace {

QCoro::Task<> waitBeforeNotice(std::chrono::milliseconds delay) {
  // A delay of zero or less skips the timer entirely.
  if (delay.count() <= 0) co_return;
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await timer;
}

}  // namespace

SecurityGate::SecurityGate() : SecurityGate(Options{}) {}
SecurityGate::SecurityGate(Options options) : options_(std::move(options)) {}

SecurityQuestions& SecurityGate::questions() const {
  // With no questions object in options_, the real dialogs are used.
  return options_.questions ? *options_.questions : DialogSecurityQuestions::shared();
}

QCoro::Task<bool> SecurityGate::requestUnlock(bool alwaysAsk) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return false;
  if (!home->state().securityEnabled) co_return true;
  PlovexDatabase& store = home->store();
  SecurityQuestions& questions = this->questions();
  const SecurityClock clock = options_.clock;
  const std::chrono::milliseconds noticeDelay = options_.lockedNoticeDelay;

  // Lockout is checked before the unlocked-session shortcut, so a lockout refuses even an unlocked
  // session and locks it again.
  const std::optional<QDateTime> lockout = co_await activeSecurityLockout(store, clock);
  if (!home) co_return false;
  if (lockout) {
    QWidget* parent = home->window();
    const QDateTime end = *lockout;
    co_await questions.showSecurityLocked(parent, end);
    if (home) {
      home->state().editingUnlocked = false;
      home->refresh();
    }
    co_return false;
  }
  if (home->state().editingUnlocked && !alwaysAsk) co_return true;

  const StoredProtection stored = co_await readStoredProtection(store);
  if (!home) co_return false;
  if (!stored.isSetUp()) {
    home->showMessage(QStringLiteral("Security protection needs to be set up in Settings."));
    co_return false;
  }

  // The check is shared because each copy of judge holds it, and the code below still reads it
  // after the dialog has gone. ClearAttemptsAndLockout makes a right answer clear both the count
  // and the lockout.
  auto check = std::make_shared<SecurityAnswerCheck>(store, clock, stored,
                                                     SecurityAnswerCheck::OnSuccess::ClearAttemptsAndLockout);
  SecurityQuestions::AnswerCheck judge = [check](QString answer) { return checkSecurityAnswer(check, std::move(answer)); };
  QWidget* parent = home->window();
  const QString prompt = stored.prompt;
  const int attemptsUsed = stored.attemptsUsed;
  const bool right = co_await questions.askSecurityAnswer(parent, prompt, attemptsUsed, std::move(judge));
  // Closed while an answer was still being checked: its outcome first.
  co_await check->settled();
  if (!home) co_return false;

  // Lockout is tested before right, because the dialog only rejects on the final wrong answer. The
  // notice waits noticeDelay so that it follows the closing dialog.
  if (check->lockedOut()) {
    home->state().editingUnlocked = false;
    home->refresh();
    co_await waitBeforeNotice(noticeDelay);
    if (!home) co_return false;
    parent = home->window();
    co_await questions.showSecurityLockedFor24Hours(parent);
    co_return false;
  }
  if (!right) co_return false;
  home->state().editingUnlocked = true;
  home->refresh();
  co_return true;
}

void SecurityGate::lockEditing() {
  HomeContext* home = this->home();
  // Does nothing while protection is off; no message is shown in that case.
  if (!home || !home->state().securityEnabled) return;
  home->state().editingUnlocked = false;
  home->showMessage(QStringLiteral("Editing locked"));
}

QCoro::Task<> SecurityGate::migrateLegacyProtectionIfNeeded() {
  HomeContext* home = this->home();
  if (!home) co_return;
  PlovexDatabase& store = home->store();
  co_await marrowvane::migrateLegacyProtectionIfNeeded(store);
}

}  // namespace marrowvane
