#pragma once

#include <QString>
#include <chrono>

#include "app/core/home/home_features.h"
#include "app/core/security/security_protection.h"

namespace marrowvane {

class SecurityQuestions;

// The home screen's settings: "Settings" (and the lock button while protection is off)
// opens the settings page behind the Security Protection gate, which asks its answer
// even when editing is unlocked. When the page closes, the screen takes back the list
// order, the trigger, protection and the left copy action, and restarts the trigger
// monitor so that a changed trigger takes effect.
class HomeSettings : public SettingsFeature {
 public:
  struct Options {
    SecurityQuestions* questions = nullptr;  // the page's dialogs; null: the real ones
    SecurityClock clock;                     // empty: the wall clock
    // The maker's downloads page, shown while "download_url" is empty; may be empty.
    QString defaultDownloadUrl;
    std::chrono::milliseconds closeDelay{350};  // after a save's message
  };

  HomeSettings();
  explicit HomeSettings(Options options);

  // openSettings: the gate with alwaysAsk, the page, then the settings read back.
  QCoro::Task<> openSettings() override;
  // _confirmPasswordForSettings: the one gate of the home screen, asked even while
  // editing is unlocked; its wrong answers count toward the one stored total.
  QCoro::Task<bool> _confirmPasswordForSettings();

 private:
  Options options_;
};

}  // namespace marrowvane
