#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Security Protection without a window: the answer hash and salt, the lockout and its
// bookkeeping, and the migration of the older password settings. Shared by the gate of
// the home screen and the settings page. Answers, salts and hashes never reach the debug
// output.
namespace marrowvane {

class PlovexDatabase;

// Now, in milliseconds since 1970-01-01 UTC. Injected so that lockouts can be tested
// without waiting; empty: the wall clock.
using SecurityClock = std::function<qint64()>;
qint64 securityNow(const SecurityClock& clock);

inline constexpr int kSecurityAttemptLimit = 3;
inline constexpr qint64 kSecurityLockoutMillis = 86'400'000;  // 24 hours
inline constexpr int kPasswordHashRounds = 100'000;

// The answer as it is hashed: white space removed at both ends, lower case.
QString normalizedSecurityAnswer(const QString& answer);
// Standard Base64 of 100,000 rounds of SHA-256, the first over the UTF-8 bytes of
// |salt| (its Base64 text, not decoded), ":" and |answer|, each later one over the
// digest before. |answer| comes normalised. Takes tens of milliseconds: on the GUI
// thread use hashPasswordOffThread.
QString hashPassword(const QString& answer, const QString& salt);
QCoro::Task<QString> hashPasswordOffThread(QString answer, QString salt);
// 24 bytes from the system's secure random source, in standard Base64.
QString createSalt();
// The lockout's end as the user reads it, in local time: 3/5/2026 at 2:07 PM.
QString formatLockoutTime(const QDateTime& time);

// What the settings say of Security Protection, each text trimmed.
struct StoredProtection {
  QString prompt;
  QString salt;
  QString hash;
  // "security_attempts_used", 0 when missing or unreadable, clamped to 0..3: a value of
  // 3 or more without a running lockout is the limit, not a fresh start.
  int attemptsUsed = 0;

  // Prompt, salt and hash are all there.
  bool isSetUp() const { return !prompt.isEmpty() && !salt.isEmpty() && !hash.isEmpty(); }
};
QCoro::Task<StoredProtection> readStoredProtection(PlovexDatabase& store);
int attemptsUsedFromStored(const std::optional<QString>& stored);

// The end of the running lockout, or none. A lockout that is over is cleared (lockout
// empty, attempts "0"); a value that is no number is no lockout and stays as it is.
QCoro::Task<std::optional<QDateTime>> activeSecurityLockout(PlovexDatabase& store, SecurityClock clock);
// With "edit_protection" on but no prompt, salt or hash: takes over the older
// "password_hash" and "password_salt" under the prompt "Enter your password".
QCoro::Task<> migrateLegacyProtectionIfNeeded(PlovexDatabase& store);

// The texts of the answer dialogs and the lockout notices.
QString attemptsAvailableText(int attemptsUsed);      // "2 attempts available"
QString incorrectAnswerText(int attemptsRemaining);   // "Incorrect answer. 1 attempt remaining."
QString securityLockedText(const QDateTime& lockoutEnd);
QString securityLockedFor24HoursText();

// What one "Continue" of an answer dialog came to.
struct SecurityAnswerResult {
  enum class Kind { Correct, Wrong, LockedOut };
  Kind kind = Kind::Wrong;
  int attemptsUsed = 0;  // after this answer
  QString errorText;     // shown under the field after a wrong answer
};

// The bookkeeping of one answer dialog: compares each answer with the stored hash and
// counts the wrong ones toward the one stored total; the third starts the lockout.
class SecurityAnswerCheck {
 public:
  enum class OnSuccess {
    ClearAttemptsAndLockout,  // the gate
    ClearAttempts,            // the settings page's confirmation
  };

  SecurityAnswerCheck(PlovexDatabase& store, SecurityClock clock, StoredProtection stored, OnSuccess onSuccess);

  // Hashes off the GUI thread, then writes the attempt count (and on the third wrong
  // answer the lockout's end). Store failures reach the caller.
  QCoro::Task<SecurityAnswerResult> check(QString answer);

  int attemptsUsed() const { return attemptsUsed_; }
  bool lockedOut() const { return lockedOut_; }
  // Ends once no check() runs any more. A dialog can close (Cancel) while its last
  // answer is still being checked: its caller waits here before it reads lockedOut(),
  // so a lockout that answer starts is never stored without its notice.
  QCoro::Task<> settled();

 private:
  struct Running;
  struct Settled;
  void checkEnded();

  int running_ = 0;
  std::vector<std::coroutine_handle<>> waiting_;
  PlovexDatabase& store_;
  SecurityClock clock_;
  QString salt_;
  QString hash_;
  int attemptsUsed_;
  OnSuccess onSuccess_;
  bool lockedOut_ = false;
};

// |check|->check(|answer|), keeping |check| alive until it ends (a dialog that holds
// the last reference may go meanwhile).
QCoro::Task<SecurityAnswerResult> checkSecurityAnswer(std::shared_ptr<SecurityAnswerCheck> check, QString answer);

}  // namespace marrowvane
