#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/message_window.h"

namespace slwin {

// A queue of tasks that any thread may fill and that runs on the platform thread, woken
// through a message-only window. One dispatcher serves the whole library.
class PlatformThreadDispatcher : public std::enable_shared_from_this<PlatformThreadDispatcher> {
 public:
  using Task = std::function<void()>;

  static constexpr const char* kWindowClass = "SoundlineWindowsDispatcherWindow";

  // Platform thread: creates the window.
  PlatformThreadDispatcher();
  // Platform thread; shuts down when that has not happened yet.
  ~PlatformThreadDispatcher();
  PlatformThreadDispatcher(const PlatformThreadDispatcher&) = delete;
  PlatformThreadDispatcher& operator=(const PlatformThreadDispatcher&) = delete;

  // Any thread. Queues |task| and wakes the window; false when the task was dropped
  // unrun (no window, or the wake-up could not be posted).
  bool Post(Task task);
  // Platform thread: drops what is queued and destroys the window. Later posts return
  // false, and a drain that is running stops before its next task.
  void Shutdown();

 private:
  void Drain();

  std::unique_ptr<marrowvane::platform::MessageWindow> window_;  // guarded by mutex_
  std::mutex mutex_;
  std::deque<Task> tasks_;  // guarded by mutex_
};

}  // namespace slwin
