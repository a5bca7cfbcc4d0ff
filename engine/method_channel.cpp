/*
 * Carries method calls over the binary messenger. MethodChannel encodes outgoing calls and decodes
 * their replies. For an incoming call, it wraps the answer slot in a MethodResult that the call
 * handler owns. An answer slot takes only its first Send, so MethodResult turns any second answer
 * into an empty send that returns false.
 */
#include "method_channel.h"

#include <QDebug>

namespace marrowvane {

bool MethodResult::Success(const EncodableValue& result) {
  if (reply_.Sent()) return reply_.Send({});  // refuses and says so
  return reply_.Send(MethodCodec::EncodeSuccess(result));
}

bool MethodResult::Error(const std::string& code, const std::string& message, const EncodableValue& details) {
  if (reply_.Sent()) return reply_.Send({});
  return reply_.Send(MethodCodec::EncodeError(code, message, details));
}

// Empty bytes tell the caller that nobody handled the call.
bool MethodResult::NotImplemented() { return reply_.Send({}); }

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : messenger_(messenger), messenger_alive_(messenger->Lifetime()), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
  // Once the messenger is destroyed its Lifetime has expired, and the handler is left alone.
  if (has_handler_ && !messenger_alive_.expired()) messenger_->SetMessageHandler(name_, {});
}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) {
  has_handler_ = static_cast<bool>(handler);
  if (!handler) {
    messenger_->SetMessageHandler(name_, {});
    return;
  }
  messenger_->SetMessageHandler(
      name_, [handler = std::move(handler), channel = name_](Bytes message, BinaryReply reply) {
        std::string error;
        auto call = MethodCodec::DecodeCall(message, &error);
        // A second handle on the same answer, so an escaped exception can still answer.
        BinaryReply backup = reply.Share();
        auto result = std::make_unique<MethodResult>(std::move(reply));
        if (!call) {
          result->Error("bad_message", "Malformed method call on " + channel + ": " + error);
          return;
        }
        try {
          // The handler owns result and may answer now or later.
          handler(*call, std::move(result));
        } catch (const std::exception& e) {
          // Answers only if the handler had not answered before throwing.
          if (!backup.Sent()) backup.Send(MethodCodec::EncodeError("native_error", e.what()));
        }
      });
}

void MethodChannel::InvokeMethod(const std::string& method, EncodableValue arguments, MethodReplyCallback on_reply) {
  BinaryReplyCallback reply;
  if (on_reply) {
    reply = [on_reply = std::move(on_reply)](Bytes bytes) {
      std::string error;
      auto decoded = MethodCodec::DecodeReply(bytes, &error);
      if (!decoded) {
        MethodReply bad;
        // A reply that fails to decode reaches on_reply as an error with code bad_reply and the
        // decoder's message.
        bad.kind = MethodReply::Kind::kError;
        bad.code = "bad_reply";
        bad.message = error;
        on_reply(std::move(bad));
        return;
      }
      on_reply(std::move(*decoded));
    };
  }
  // Without on_reply no callback is passed, so the reply is never decoded.
  messenger_->Send(name_, MethodCodec::EncodeCall({method, std::move(arguments)}), std::move(reply));
}

}  // namespace marrowvane
