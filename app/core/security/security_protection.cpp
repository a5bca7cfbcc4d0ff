/*
 * Holds the storage-side rules of Security Protection: answer normalisation and iterated salted
 * hashing, reading the stored prompt and attempt count, lockout expiry, legacy migration and the
 * user-facing texts. SecurityAnswerCheck judges answers against a fixed salt and hash, records the
 * attempt count and the lockout end in the store, and remembers whether it locked out. Its Running
 * guard and Settled awaitable let a caller wait until no check() is still in flight. Times are
 * milliseconds since the epoch, taken from an optional injected clock.
 */
#include "app/core/security/security_protection.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/core/store/app_settings.h"
#include "app/core/home/home_rules.h"
#include "app/core/store/plovex_database.h"

namespace marrowvane {

namespace settings = app_settings;

qint64 securityNow(const SecurityClock& clock) {
  // An empty clock falls back to the wall clock in milliseconds since the epoch.
  return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

// Trimmed and lower-cased before hashing, so " Blue " and "blue" give the same hash.
QString normalizedSecurityAnswer(const QString& answer) { return answer.trimmed().toLower(); }

QString hashPassword(const QString& answer, const QString& salt) {
  QCryptographicHash sha(QCryptographicHash::Sha256);
  // The first round hashes the UTF-8 of salt, a colon and the answer. Each later round hashes the
  // previous 32-byte digest, and the final digest is returned as 44 Base64 characters.
  sha.addData((salt + QLatin1Char(':') + answer).toUtf8());
  char digest[32];
  std::memcpy(digest, sha.resultView().data(), sizeof digest);
  for (int round = 1; round < kPasswordHashRounds; ++round) {
    sha.reset();
    sha.addData(QByteArrayView(digest, sizeof digest));
    std::memcpy(digest, sha.resultView().data(), sizeof digest);
  }
  return QString::fromLatin1(QByteArray(digest, sizeof digest).toBase64());
}

QCoro::Task<QString> hashPasswordOffThread(QString answer, QString salt) {
  // Runs the hashing rounds on the thread pool, so the event loop keeps running until the future
  // finishes.
  QFuture<QString> future = QtConcurrent::run(&hashPassword, std::move(answer), std::move(salt));
  co_return co_await future;
}

QString createSalt() {
  // 24 bytes from the system generator, each drawn from 0 to 255, encoded as 32 Base64 characters.
  QByteArray bytes(24, Qt::Uninitialized);
  QRandomGenerator* random = QRandomGenerator::system();
  for (char& byte : bytes) byte = char(random->bounded(256));
  return QString::fromLatin1(bytes.toBase64());
}

QString formatLockoutTime(const QDateTime& time) {
  const QDateTime local = time.toLocalTime();
  const QDate date = local.date();
  const int hour = local.time().hour();
  // Hour 0 shows as 12 AM, hour 12 as 12 PM and hour 13 as 1 PM; minutes are zero-padded, so 5
  // becomes "05".
  const int shownHour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
  return QStringLiteral("%1/%2/%3 at %4:%5 %6")
      .arg(date.month())
      .arg(date.day())
      .arg(date.year())
      .arg(shownHour)
      .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
      .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

int attemptsUsedFromStored(const std::optional<QString>& stored) {
  // A missing or unparsable value counts as 0. Anything else is clamped into 0 through
  // kSecurityAttemptLimit, so "-2" becomes 0.
  const std::optional<qint64> parsed = stored ? home_rules::parseInteger(*stored) : std::nullopt;
  if (!parsed) return 0;
  return int(std::clamp<qint64>(*parsed, 0, kSecurityAttemptLimit));
}

QCoro::Task<StoredProtection> readStoredProtection(PlovexDatabase& store) {
  StoredProtection stored;
  stored.prompt = (co_await store.getSettingText(settings::kSecurityQuestion)).trimmed();
  stored.salt = (co_await store.getSettingText(settings::kSecurityAnswerSalt)).trimmed();
  stored.hash = (co_await store.getSettingText(settings::kSecurityAnswerHash)).trimmed();
  const QString attemptsKey(settings::kSecurityAttemptsUsed);
  const std::optional<QString> attempts = co_await store.getSetting(attemptsKey);
  stored.attemptsUsed = attemptsUsedFromStored(attempts);
  co_return stored;
}

QCoro::Task<std::optional<QDateTime>> activeSecurityLockout(PlovexDatabase& store, SecurityClock clock) {
  const QString key(settings::kSecurityLockoutUntil);
  const std::optional<QString> stored = co_await store.getSetting(key);
  const std::optional<qint64> end = stored ? home_rules::parseInteger(*stored) : std::nullopt;
  if (!end) co_return std::nullopt;
  // An end equal to now already counts as over.
  if (securityNow(clock) < *end) co_return QDateTime::fromMSecsSinceEpoch(*end);
  // Over: three new attempts.
  const QString none, zero = QStringLiteral("0");
  co_await store.setSetting(settings::kSecurityLockoutUntil, none);
  co_await store.setSetting(settings::kSecurityAttemptsUsed, zero);
  co_return std::nullopt;
}

QCoro::Task<> migrateLegacyProtectionIfNeeded(PlovexDatabase& store) {
  const QString protectionKey(settings::kEditProtection);
  const std::optional<QString> protection = co_await store.getSetting(protectionKey);
  // Runs only when the old edit-protection setting is exactly "true", and only when no current
  // prompt is set up and both the old hash and the old salt are present.
  if (protection != QStringLiteral("true")) co_return;
  const StoredProtection current = co_await readStoredProtection(store);
  if (current.isSetUp()) co_return;
  const QString oldHash = (co_await store.getSettingText(settings::kPasswordHash)).trimmed();
  const QString oldSalt = (co_await store.getSettingText(settings::kPasswordSalt)).trimmed();
  if (oldHash.isEmpty() || oldSalt.isEmpty()) co_return;
  // The old hash and salt are copied unchanged under a fixed prompt, with a fresh count and no
  // lockout.
  const QString prompt = QStringLiteral("Enter your password"), zero = QStringLiteral("0"), none;
  co_await store.setSetting(settings::kSecurityQuestion, prompt);
  co_await store.setSetting(settings::kSecurityAnswerHash, oldHash);
  co_await store.setSetting(settings::kSecurityAnswerSalt, oldSalt);
  co_await store.setSetting(settings::kSecurityAttemptsUsed, zero);
  co_await store.setSetting(settings::kSecurityLockoutUntil, none);
}

QString attemptsAvailableText(int attemptsUsed) {
  // Remaining attempts are the limit minus the attempts used.
  return QString::number(kSecurityAttemptLimit - attemptsUsed) + QStringLiteral(" attempts available");
}

QString incorrectAnswerText(int attemptsRemaining) {
  // One remaining attempt gives "1 attempt remaining.", and two give "2 attempts remaining.".
  return QStringLiteral("Incorrect answer. ") + QString::number(attemptsRemaining) + QLatin1Char(' ') +
         (attemptsRemaining == 1 ? QStringLiteral("attempt") : QStringLiteral("attempts")) +
         QStringLiteral(" remaining.");
}

QString securityLockedText(const QDateTime& lockoutEnd) {
  return QStringLiteral("Three incorrect answers were entered. QUON is in read-only mode until ") +
         formatLockoutTime(lockoutEnd) +
         QStringLiteral(". You can still view your information. Backup will remain available when the Backup "
                        "feature is added.");
}

QString securityLockedFor24HoursText() {
  return QStringLiteral(
      "You can continue to view and search your QUON information, but editing, deleting, transfers, imports, "
      "exports, lock changes, and security changes are blocked. After 24 hours you will receive three new "
      "attempts. If you permanently forget the answer, make a backup before uninstalling and reinstalling QUON "
      "once Backup/Restore is available.");
}

// A copied count outside the range is clamped, in the same way as attemptsUsedFromStored.
SecurityAnswerCheck::SecurityAnswerCheck(PlovexDatabase& store, SecurityClock clock, StoredProtection stored,
                                         OnSuccess onSuccess)
    : store_(store),
      clock_(std::move(clock)),
      salt_(std::move(stored.salt)),
      hash_(std::move(stored.hash)),
      attemptsUsed_(std::clamp(stored.attemptsUsed, 0, kSecurityAttemptLimit)),
      onSuccess_(onSuccess) {}

// Counts one check() for as long as its frame lives, failures included.
struct SecurityAnswerCheck::Running {
  // Built at the start of each check() and destroyed when its frame ends, whether it returns or
  // throws.
  explicit Running(SecurityAnswerCheck& check) : check(check) { ++check.running_; }
  ~Running() { check.checkEnded(); }
  SecurityAnswerCheck& check;
};

struct SecurityAnswerCheck::Settled {
  SecurityAnswerCheck& check;
  // Ready at once when no check is running; otherwise the caller is queued until checkEnded
  // resumes it.
  bool await_ready() const noexcept { return check.running_ == 0; }
  void await_suspend(std::coroutine_handle<> caller) { check.waiting_.push_back(caller); }
  void await_resume() const noexcept {}
};

void SecurityAnswerCheck::checkEnded() {
  // Waiters are resumed only when the count reaches zero, and each is scheduled separately.
  if (--running_ > 0) return;
  // Through the event loop: this runs inside the ending check's frame.
  for (const std::coroutine_handle<> caller : std::exchange(waiting_, {}))
    QTimer::singleShot(0, [caller] { caller.resume(); });
}

QCoro::Task<> SecurityAnswerCheck::settled() { co_await Settled{*this}; }

QCoro::Task<SecurityAnswerResult> SecurityAnswerCheck::check(QString answer) {
  const Running running(*this);
  PlovexDatabase& store = store_;
  // Without both a salt and a hash, nothing is hashed and every answer falls through as wrong.
  const bool comparable = !salt_.isEmpty() && !hash_.isEmpty();
  QString hashed;
  if (comparable) {
    const QString normalized = normalizedSecurityAnswer(answer);
    const QString salt = salt_;
    hashed = co_await hashPasswordOffThread(normalized, salt);
  }
  SecurityAnswerResult result;
  const QString none, zero = QStringLiteral("0");
  if (comparable && hashed == hash_) {
    attemptsUsed_ = 0;
    // ClearAttemptsAndLockout writes the zero count and the empty lockout in a single setSettings
    // call; the other mode resets only the count.
    if (onSuccess_ == OnSuccess::ClearAttemptsAndLockout) {
      QList<std::pair<QString, QString>> cleared{{QString(settings::kSecurityAttemptsUsed), zero},
                                                 {QString(settings::kSecurityLockoutUntil), none}};
      co_await store.setSettings(std::move(cleared));
    } else {
      co_await store.setSetting(settings::kSecurityAttemptsUsed, zero);
    }
    result.kind = SecurityAnswerResult::Kind::Correct;
    co_return result;
  }
  // Clamped: a count that was already at the limit stays there, and this answer ends it.
  attemptsUsed_ = std::min(attemptsUsed_ + 1, kSecurityAttemptLimit);
  result.attemptsUsed = attemptsUsed_;
  const QString used = QString::number(attemptsUsed_);
  // Below the limit, only the new count is stored. For example, if the limit were 3, one earlier
  // miss would give 2 used and "1 attempt remaining.".
  if (attemptsUsed_ < kSecurityAttemptLimit) {
    co_await store.setSetting(settings::kSecurityAttemptsUsed, used);
    result.kind = SecurityAnswerResult::Kind::Wrong;
    result.errorText = incorrectAnswerText(kSecurityAttemptLimit - attemptsUsed_);
    co_return result;
  }
  // The count and the lockout's end together.
  const QString end = QString::number(securityNow(clock_) + kSecurityLockoutMillis);
  QList<std::pair<QString, QString>> locked{{QString(settings::kSecurityAttemptsUsed), used},
                                            {QString(settings::kSecurityLockoutUntil), end}};
  co_await store.setSettings(std::move(locked));
  // Set only after the store write, which is why the gate waits for settled() before reading
  // lockedOut().
  lockedOut_ = true;
  result.kind = SecurityAnswerResult::Kind::LockedOut;
  co_return result;
}

// Takes the shared pointer by value, so the check object outlives the caller's copy for as long as
// this coroutine runs.
QCoro::Task<SecurityAnswerResult> checkSecurityAnswer(std::shared_ptr<SecurityAnswerCheck> check, QString answer) {
  const QString given = std::move(answer);
  co_return co_await check->check(given);
}

}  // namespace marrowvane
