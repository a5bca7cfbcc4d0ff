#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

// What the settings page reads and writes, without a window: the reading and saving
// rules of each key, the user's identity values and what the home screen takes back
// when the page closes. The publish secret is made and stored here and never leaves:
// nothing returns, shows or logs it.
namespace marrowvane {

class PlovexDatabase;

inline constexpr qsizetype kGlobalTriggerMaxLength = 5;

// The values of the settings page, as its fields and switches hold them.
struct SettingsValues {
  QString userName;
  QString email;
  QString organization;
  QString downloadUrl;
  QString sortMode;
  QString leftCopyAction = QStringLiteral("copy");
  bool floatingButtonEnabled = false;
  QString globalTrigger = QStringLiteral(";;");
  bool protectionOn = false;
  // Prompt, salt and hash all stored; |securityPrompt| is the prompt.
  bool protectionSetUp = false;
  QString securityPrompt;

  bool operator==(const SettingsValues&) const = default;
};

namespace settings_values {

// The maker's downloads page on |webBase| ("/downloads/"); empty without a base.
QString downloadPageAddress(const QUrl& webBase);

// What a successful save says, by whether protection was saved on.
QString savedMessage(bool protectionOn);

// The trigger as the field holds it: the message that refuses it, or none.
std::optional<QString> triggerError(const QString& trigger);
// "download_url" as the page shows it: trimmed; empty or missing gives |defaultAddress|.
QString shownDownloadUrl(const std::optional<QString>& stored, const QString& defaultAddress);
// The Download URL field as it is stored: trimmed, with a final "/" unless empty.
QString storedDownloadUrl(const QString& field);

// 16 decimal digits, each from the system's secure random source.
QString makeQuonUserNumber();
// 32 bytes from the system's secure random source in URL-safe Base64 with padding.
QString makeQuonPublishSecret();

// loadSettings: every value the page shows, by the reading rules of each key. Runs the
// legacy protection migration first when protection is on but not set up.
// |openedSortMode|: the home screen's, for a "sort_mode" never written.
QCoro::Task<SettingsValues> loadSettingsValues(PlovexDatabase& store, QString openedSortMode,
                                               QString defaultDownloadUrl);

// ensureQuonIdentity: makes and stores the user number and the publish secret when
// either is missing or empty. Returns the user number.
QCoro::Task<QString> ensureQuonIdentity(PlovexDatabase& store);

// Steps 4 and 5 of saveSettings: writes every key in the page's order, then, with
// protection off, empties the protection keys, all in one transaction: a failing write
// leaves every key as it was and throws its error. Checks nothing: the page refuses a
// bad trigger or protection that is not set up before it calls this.
QCoro::Task<> storeSettingsValues(PlovexDatabase& store, SettingsValues values);

// What the home screen takes back from the settings when the page closes.
// "sort_mode" (none: "alphabetical"), "global_trigger" (none or empty: ";;"),
// "edit_protection" and "left_copy_action", read in this order.
struct SettingsForHome {
  QString sortMode;
  QString globalTrigger;
  bool securityEnabled = false;
  QString leftCopyAction;

  bool operator==(const SettingsForHome&) const = default;
};
QCoro::Task<SettingsForHome> readSettingsForHome(PlovexDatabase& store);

}  // namespace settings_values
}  // namespace marrowvane
