/*
 * Reads and writes the settings page's values through the store, each key with its own fallback: a
 * flag is on only when stored as exactly "true", a missing or empty trigger becomes ";;", and any
 * left copy action but "close" becomes "copy". loadSettingsValues reads the keys one after another
 * and may run the legacy protection migration partway through. ensureQuonIdentity fills in a
 * missing user number or publish secret. storeSettingsValues writes the page's values in a single
 * setSettings call, and readSettingsForHome reads the few keys the home screen takes back. The
 * functions share no state beyond the store reference they are given.
 */
#include "app/core/settings/settings_values.h"

#include <QByteArray>
#include <QRandomGenerator>

#include "app/core/store/app_settings.h"
#include "app/core/store/plovex_database.h"
#include "app/core/security/security_protection.h"

namespace marrowvane::settings_values {

namespace settings = app_settings;

namespace {

constexpr int kUserNumberDigits = 16;
constexpr int kPublishSecretBytes = 32;

// A missing key gives nullopt, which is unequal to "true", so a missing key, "false" or any other
// text reads as off; the match is case-sensitive, so "True" is off too.
QCoro::Task<bool> readFlag(PlovexDatabase& store, QLatin1String key) {
  const std::optional<QString> value = co_await store.getSetting(key);
  co_return value == QStringLiteral("true");
}

QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

// Both a missing key and a stored empty string give ";;"; any other stored text, even one longer
// than kGlobalTriggerMaxLength, is returned unchecked.
QString triggerOrDefault(const std::optional<QString>& stored) {
  return stored && !stored->isEmpty() ? *stored : QStringLiteral(";;");
}

// Only the exact text "close" survives; a missing, empty or unknown value such as "Close" reads as
// "copy".
QString leftCopyActionFrom(const std::optional<QString>& stored) {
  return stored == QStringLiteral("close") ? QStringLiteral("close") : QStringLiteral("copy");
}

}  // namespace

// The leading slash makes the resolved path replace any path on |webBase|, so only its scheme and
// host are kept: a base whose path is "/app/" still gives "/downloads/" at the root.
QString downloadPageAddress(const QUrl& webBase) {
  if (webBase.isEmpty()) return {};
  return webBase.resolved(QUrl(QStringLiteral("/downloads/"))).toString();
}

QString savedMessage(bool protectionOn) {
  return protectionOn ? QStringLiteral("Security protection saved.") : QStringLiteral("Security protection turned off.");
}

std::optional<QString> triggerError(const QString& trigger) {
  if (trigger.isEmpty()) return QStringLiteral("Enter a global trigger.");
  // With a limit of 5, "abcde" passes and "abcdef" is refused; size() counts UTF-16 code units, so
  // a character outside the Basic Multilingual Plane counts as two.
  if (trigger.size() > kGlobalTriggerMaxLength) return QStringLiteral("Use a trigger with 1 to 5 characters.");
  return std::nullopt;
}

QString shownDownloadUrl(const std::optional<QString>& stored, const QString& defaultAddress) {
  // A stored value of only spaces trims to empty and shows |defaultAddress|, exactly as a missing
  // key does.
  const QString trimmed = stored.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? defaultAddress : trimmed;
}

// "files" is stored as "files/", "files/" is kept as it is, and "   " is stored as an empty
// string, which the page later shows as the default again.
QString storedDownloadUrl(const QString& field) {
  QString address = field.trimmed();
  if (!address.isEmpty() && !address.endsWith(QLatin1Char('/'))) address += QLatin1Char('/');
  return address;
}

QString makeQuonUserNumber() {
  QRandomGenerator* random = QRandomGenerator::system();
  QString digits;
  digits.reserve(kUserNumberDigits);
  // bounded(10) gives a digit from 0 to 9, so leading zeros are possible; the number stays text
  // with exactly 16 characters.
  for (int i = 0; i < kUserNumberDigits; ++i) digits += QChar(u'0' + char16_t(random->bounded(10)));
  return digits;
}

QString makeQuonPublishSecret() {
  QByteArray bytes(kPublishSecretBytes, Qt::Uninitialized);
  QRandomGenerator* random = QRandomGenerator::system();
  // Each byte takes a value from 0 to 255; 32 bytes encode to 44 Base64 characters, the last of
  // which is one "=" of padding.
  for (char& byte : bytes) byte = char(random->bounded(256));
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<SettingsValues> loadSettingsValues(PlovexDatabase& store, QString openedSortMode,
                                               QString defaultDownloadUrl) {
  SettingsValues values;
  values.userName = co_await store.getSettingText(settings::kUserName);
  values.email = co_await store.getSettingText(settings::kEmail);
  values.organization = co_await store.getSettingText(settings::kOrganization);
  const std::optional<QString> downloadUrl = co_await store.getSetting(settings::kDownloadUrl);
  values.downloadUrl = shownDownloadUrl(downloadUrl, defaultDownloadUrl);
  const std::optional<QString> trigger = co_await store.getSetting(settings::kGlobalTrigger);
  values.globalTrigger = triggerOrDefault(trigger);
  values.protectionOn = co_await readFlag(store, settings::kEditProtection);
  StoredProtection protection = co_await readStoredProtection(store);
  // The migration runs only when the flag says on but no prompt, salt and hash are found, and
  // protection is read again afterwards; if that still finds nothing, protectionOn stays true
  // while protectionSetUp is false.
  if (values.protectionOn && !protection.isSetUp()) {
    co_await migrateLegacyProtectionIfNeeded(store);
    protection = co_await readStoredProtection(store);
  }
  values.protectionSetUp = protection.isSetUp();
  values.securityPrompt = protection.prompt;

  const std::optional<QString> sortMode = co_await store.getSetting(settings::kSortMode);
  // Any stored value, even an empty one, wins; only a key never written falls back to
  // |openedSortMode|.
  values.sortMode = sortMode.value_or(openedSortMode);
  const std::optional<QString> leftCopyAction = co_await store.getSetting(settings::kLeftCopyAction);
  values.leftCopyAction = leftCopyActionFrom(leftCopyAction);
  values.floatingButtonEnabled = co_await readFlag(store, settings::kFloatingButtonEnabled);
  co_return values;
}

QCoro::Task<QString> ensureQuonIdentity(PlovexDatabase& store) {
  QString userNumber = co_await store.getSettingText(settings::kQuonUserNumber);
  // Both values are read before either is written, and each is filled on its own, so an existing
  // user number is kept when only the secret is made anew.
  const std::optional<QString> secret = co_await store.getSetting(settings::kQuonPublishSecret);
  if (userNumber.isEmpty()) {
    userNumber = makeQuonUserNumber();
    co_await store.setSetting(settings::kQuonUserNumber, userNumber);
  }
  // A missing or empty secret is replaced; the new secret is stored but not returned.
  if (!secret || secret->isEmpty()) {
    const QString made = makeQuonPublishSecret();
    co_await store.setSetting(settings::kQuonPublishSecret, made);
  }
  co_return userNumber;
}

QCoro::Task<> storeSettingsValues(PlovexDatabase& store, SettingsValues values) {
  const auto key = [](QLatin1String name) { return QString(name); };
  QList<std::pair<QString, QString>> written{
      {key(settings::kUserName), values.userName.trimmed()},
      {key(settings::kEmail), values.email.trimmed()},
      {key(settings::kOrganization), values.organization.trimmed()},
      {key(settings::kDownloadUrl), storedDownloadUrl(values.downloadUrl)},
      {key(settings::kSortMode), values.sortMode},
      {key(settings::kLeftCopyAction), values.leftCopyAction},
      {key(settings::kFloatingButtonEnabled), flag(values.floatingButtonEnabled)},
      {key(settings::kGlobalTrigger), values.globalTrigger},
      {key(settings::kEditProtection), flag(values.protectionOn)},
  };
  // With protection off, the question, salt, hash, lockout and password keys are emptied and the
  // attempt count is set to "0", so no prompt or answer remains stored after the save.
  if (!values.protectionOn) {
    const QString none, zero = QStringLiteral("0");
    written += QList<std::pair<QString, QString>>{{key(settings::kSecurityQuestion), none},
                    {key(settings::kSecurityAnswerSalt), none},
                    {key(settings::kSecurityAnswerHash), none},
                    {key(settings::kSecurityAttemptsUsed), zero},
                    {key(settings::kSecurityLockoutUntil), none},
                    {key(settings::kPasswordSalt), none},
                    {key(settings::kPasswordHash), none}};
  }
  // One transaction: protection is never left half on or half off.
  co_await store.setSettings(std::move(written));
}

// Unlike loadSettingsValues, a missing sort mode falls back to "alphabetical" rather than to a
// caller's value, and no migration runs here.
QCoro::Task<SettingsForHome> readSettingsForHome(PlovexDatabase& store) {
  SettingsForHome home;
  const std::optional<QString> sortMode = co_await store.getSetting(settings::kSortMode);
  home.sortMode = sortMode.value_or(QStringLiteral("alphabetical"));
  const std::optional<QString> trigger = co_await store.getSetting(settings::kGlobalTrigger);
  home.globalTrigger = triggerOrDefault(trigger);
  home.securityEnabled = co_await readFlag(store, settings::kEditProtection);
  const std::optional<QString> leftCopyAction = co_await store.getSetting(settings::kLeftCopyAction);
  home.leftCopyAction = leftCopyActionFrom(leftCopyAction);
  co_return home;
}

}  // namespace marrowvane::settings_values
