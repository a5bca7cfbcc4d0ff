#pragma once

#include <chrono>

#include "app/core/home/home_features.h"
#include "app/core/security/security_protection.h"

namespace marrowvane {

class SecurityQuestions;

// The Security Protection gate of the home screen: every protected action asks it
// first and goes on only on yes. A right answer unlocks editing for the session; the
// third wrong answer in a row (counted with the settings page's confirmations) starts
// a 24-hour lockout in which every protected action is refused.
class SecurityGate : public SecurityGateFeature {
 public:
  struct Options {
    SecurityQuestions* questions = nullptr;  // null: the real dialogs
    SecurityClock clock;                     // empty: the wall clock
    // Between the answer dialog closing on the third wrong answer and the lockout notice.
    std::chrono::milliseconds lockedNoticeDelay{100};
  };

  SecurityGate();
  explicit SecurityGate(Options options);

  // _requestUnlock: yes at once while protection is off, or while editing is unlocked
  // and |alwaysAsk| is false; no during a lockout (after its notice) or when protection
  // is not set up; otherwise the answer dialog decides.
  QCoro::Task<bool> requestUnlock(bool alwaysAsk) override;
  // _lockEditing: while protection is on, editing is locked again ("Editing locked").
  void lockEditing() override;
  QCoro::Task<> migrateLegacyProtectionIfNeeded() override;

 private:
  SecurityQuestions& questions() const;

  Options options_;
};

}  // namespace marrowvane
