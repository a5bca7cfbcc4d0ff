#pragma once

#include <memory>

#include "app/core/home_features.h"

namespace marrowvane {

class MethodChannel;

// The app side of the typed trigger and of the window commands, over the channel
// "com.plovex/keyboard_trigger". The typed trigger itself comes with the keyboard
// trigger monitor; "Return to previous app" already works.
class KeyboardTriggerClient : public TriggerClientFeature {
 public:
  static constexpr const char* kChannel = "com.plovex/keyboard_trigger";

  KeyboardTriggerClient();
  ~KeyboardTriggerClient() override;

  void attach(HomeContext* home) override;

  // "minimizeWindow": the program minimises its window. A program that does not serve
  // the channel answers not-implemented, which changes nothing here.
  QCoro::Task<> returnToPreviousApp() override;

 private:
  std::unique_ptr<MethodChannel> channel_;
};

}  // namespace marrowvane
