#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace marrowvane {

// A callback on the platform thread that any thread may ask for. Signal() returns at
// once and never runs the callback itself; signals that arrive before the callback
// runs are folded into one run. Once the source is destroyed (on the platform
// thread) the callback never runs again.
class WakeSource {
 public:
  explicit WakeSource(std::function<void()> callback);
  ~WakeSource();
  WakeSource(const WakeSource&) = delete;
  WakeSource& operator=(const WakeSource&) = delete;

  // False once the source is gone or the event loop is shutting down.
  bool Signal();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace marrowvane
