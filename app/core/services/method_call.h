#pragma once

#include <coroutine>
#include <memory>
#include <string>
#include <utility>

#include "engine/method_channel.h"

namespace marrowvane {

// Awaits the reply to one method call:
//   const MethodReply reply = co_await invokeMethod(channel, "minimizeWindow");
// The reply arrives on the platform thread through the event loop, never inside the
// call, and every call gets one (a channel without a handler answers not-implemented).
// The channel may be destroyed while the call is out.
class MethodCallAwaiter {
 public:
  MethodCallAwaiter(MethodChannel& channel, std::string method, EncodableValue arguments)
      : channel_(channel), method_(std::move(method)), arguments_(std::move(arguments)) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> caller) {
    // The reply slot outlives this awaiter's frame only as long as the callback holds it.
    auto slot = reply_;
    channel_.InvokeMethod(method_, std::move(arguments_), [slot, caller](MethodReply reply) {
      *slot = std::move(reply);
      caller.resume();
    });
  }

  MethodReply await_resume() { return std::move(*reply_); }

 private:
  MethodChannel& channel_;
  std::string method_;
  EncodableValue arguments_;
  std::shared_ptr<MethodReply> reply_ = std::make_shared<MethodReply>();
};

inline MethodCallAwaiter invokeMethod(MethodChannel& channel, std::string method, EncodableValue arguments = {}) {
  return MethodCallAwaiter(channel, std::move(method), std::move(arguments));
}

}  // namespace marrowvane
