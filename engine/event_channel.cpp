/*
 * Serves and consumes event streams over the binary messenger. EventChannel answers "listen" and
 * "cancel" calls on its channel name and hands each listen a fresh EventSink. The channel can
 * switch that sink off through their shared Link. Sinks send success or error envelopes on the
 * same name. EventStreamListener is the other side: it installs a handler for the events, then
 * sends "listen".
 */
#include "event_channel.h"

#include <atomic>

#include "method_channel.h"

namespace marrowvane {

// Shared by the channel (as active_) and every sink of one listen; clearing active stops all of
// them at once.
struct EventSink::Link {
  BinaryMessenger* messenger;
  std::string name;
  std::atomic<bool> active{true};
};

bool EventSink::Send(Bytes bytes) {
  if (!link_->active.load()) return false;
  link_->messenger->Send(link_->name, std::move(bytes));
  return true;
}

bool EventSink::Success(const EncodableValue& event) { return Send(MethodCodec::EncodeSuccess(event)); }

bool EventSink::Error(const std::string& code, const std::string& message, const EncodableValue& details) {
  return Send(MethodCodec::EncodeError(code, message, details));
}

bool EventSink::EndOfStream() {
  // Empty bytes mark the end of the stream; the flag drops only after them, so this call still
  // sends but any later one returns false.
  bool sent = Send({});
  link_->active.store(false);
  return sent;
}

bool EventSink::Active() const { return link_->active.load(); }

EventChannel::EventChannel(BinaryMessenger* messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

EventChannel::~EventChannel() {
  Deactivate();
  // The message handler captures this, so it is removed before the channel is destroyed.
  if (handler_) messenger_->SetMessageHandler(name_, {});
}

void EventChannel::Deactivate() {
  if (active_) active_->active.store(false);
  active_.reset();
}

void EventChannel::SetStreamHandler(StreamHandler handler) {
  handler_ = std::make_shared<StreamHandler>(std::move(handler));
  messenger_->SetMessageHandler(name_, [this](Bytes message, BinaryReply reply) {
    MethodResult result(std::move(reply));
    std::string error;
    auto call = MethodCodec::DecodeCall(message, &error);
    if (!call) {
      result.Error("bad_message", "Malformed call on " + name_ + ": " + error);
      return;
    }
    auto handler = handler_;  // survives a handler that replaces itself
    if (call->method == "listen") {
      // A second listen replaces the running stream: the old one gets on_cancel with null
      // arguments and its sinks go inactive before the new Link exists.
      if (active_ && handler->on_cancel) handler->on_cancel({});
      Deactivate();
      active_ = std::make_shared<EventSink::Link>();
      active_->messenger = messenger_;
      active_->name = name_;
      auto link = active_;
      std::optional<StreamError> refused;
      if (handler->on_listen) refused = handler->on_listen(call->arguments, std::make_unique<EventSink>(link));
      if (refused) {
        // Clears the stream only if active_ is still the link made for this listen.
        if (active_ == link) Deactivate();
        result.Error(refused->code, refused->message, refused->details);
      } else {
        result.Success();
      }
    } else if (call->method == "cancel") {
      if (!active_) {
        result.Error("error", "No active stream to cancel");
        return;
      }
      // The sinks stop before on_cancel runs, so none of them sends while it is being cancelled.
      Deactivate();
      std::optional<StreamError> failed;
      if (handler->on_cancel) failed = handler->on_cancel(call->arguments);
      if (failed)
        result.Error(failed->code, failed->message, failed->details);
      else
        result.Success();
    } else {
      result.NotImplemented();
    }
  });
}

EventStreamListener::EventStreamListener(BinaryMessenger* messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

EventStreamListener::~EventStreamListener() {
  if (listening_) Cancel();
}

void EventStreamListener::Listen(const EncodableValue& arguments, OnEvent on_event, OnDone on_done,
                                 std::function<void(MethodReply)> on_listen_reply) {
  listening_ = true;
  messenger_->SetMessageHandler(name_, [on_event = std::move(on_event), on_done = std::move(on_done)](
                                           Bytes message, BinaryReply reply) {
    // Each event is acknowledged at once with empty bytes.
    reply.Send({});
    if (message.empty()) {
      if (on_done) on_done();
      return;
    }
    std::string error;
    auto event = MethodCodec::DecodeReply(message, &error);
    // An event whose envelope fails to decode does not reach on_event.
    if (event && on_event) on_event(*event);
  });
  // The handler is in place before "listen" goes out, so events that on_listen sends find it.
  MethodChannel(messenger_, name_).InvokeMethod("listen", arguments, std::move(on_listen_reply));
}

void EventStreamListener::Cancel(const EncodableValue& arguments) {
  listening_ = false;
  // The handler goes first, so events still in flight reach neither callback.
  messenger_->SetMessageHandler(name_, {});
  MethodChannel(messenger_, name_).InvokeMethod("cancel", arguments);
}

}  // namespace marrowvane
