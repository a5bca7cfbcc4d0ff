#pragma once

#include <functional>
#include <memory>
#include <string>

#include "binary_messenger.h"
#include "method_codec.h"

namespace marrowvane {

// The answer to one method call. Usable from any thread, once: a second answer is
// refused and returns false. Dropped without an answer, it answers not-implemented.
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  bool Success(const EncodableValue& result = {});
  bool Error(const std::string& code, const std::string& message = {}, const EncodableValue& details = {});
  bool NotImplemented();
  bool Answered() const { return reply_.Sent(); }

 private:
  BinaryReply reply_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
using MethodReplyCallback = std::function<void(MethodReply reply)>;

// A named channel of method calls. The handler runs on the platform thread; an
// exception that escapes it becomes the error "native_error" with its text. It may
// outlive its messenger (it then leaves it alone).
class MethodChannel {
 public:
  MethodChannel(BinaryMessenger* messenger, std::string name);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }
  BinaryMessenger* messenger() const { return messenger_; }

  // An empty handler removes it; calls then answer not-implemented.
  void SetMethodCallHandler(MethodCallHandler handler);

  // |on_reply| runs on the platform thread; a malformed answer arrives as the error
  // "bad_reply".
  void InvokeMethod(const std::string& method, EncodableValue arguments = {}, MethodReplyCallback on_reply = {});

 private:
  BinaryMessenger* messenger_;
  std::weak_ptr<const void> messenger_alive_;
  std::string name_;
  bool has_handler_ = false;
};

}  // namespace marrowvane
