/*
 * Sends "minimizeWindow" over a method channel opened on the home screen's messenger; with no home
 * or messenger there is no channel and returning does nothing.
 */
#include "app/core/keyboard_trigger_client.h"

#include "app/core/method_call.h"
#include "engine/method_channel.h"

namespace marrowvane {

KeyboardTriggerClient::KeyboardTriggerClient() = default;
KeyboardTriggerClient::~KeyboardTriggerClient() = default;

void KeyboardTriggerClient::attach(HomeContext* home) {
  TriggerClientFeature::attach(home);
  // Only created when both the home context and its messenger exist.
  if (BinaryMessenger* messenger = home ? home->messenger() : nullptr)
    channel_ = std::make_unique<MethodChannel>(messenger, kChannel);
}

QCoro::Task<> KeyboardTriggerClient::returnToPreviousApp() {
  if (!channel_) co_return;
  auto minimize = invokeMethod(*channel_, "minimizeWindow");
  co_await minimize;
}

}  // namespace marrowvane
