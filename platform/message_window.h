#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/wake_source.h"

namespace marrowvane::platform {

// What stands in for a hidden message-only window: an object on the platform thread's
// event loop that any thread may post to. Its procedure runs later on the platform
// thread, never inside Post; posts that arrive before it runs fold into one run. Once
// the window is destroyed the procedure never runs again, not even for posts already
// on their way.
class MessageWindow {
 public:
  // Platform thread. Null when there is no event loop to put the window on.
  static std::unique_ptr<MessageWindow> Create(std::string class_name, std::function<void()> procedure);

  // Platform thread, also from inside the procedure.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Any thread; never waits for the platform thread. False when the message could not
  // be posted (the event loop is shutting down).
  bool Post();

  const std::string& class_name() const { return class_name_; }

 private:
  MessageWindow(std::string class_name, std::function<void()> procedure);

  std::string class_name_;
  WakeSource wake_;
};

}  // namespace marrowvane::platform
