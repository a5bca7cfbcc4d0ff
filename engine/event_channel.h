#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "binary_messenger.h"
#include "method_codec.h"

namespace marrowvane {

// Sends the events of one listening stream. Safe from any thread. After the stream is
// cancelled, listened to again or its channel destroyed, the sink sends nothing.
class EventSink {
 public:
  struct Link;
  explicit EventSink(std::shared_ptr<Link> link) : link_(std::move(link)) {}

  bool Success(const EncodableValue& event = {});
  bool Error(const std::string& code, const std::string& message = {}, const EncodableValue& details = {});
  bool EndOfStream();
  bool Active() const;

 private:
  bool Send(Bytes bytes);
  std::shared_ptr<Link> link_;
};

struct StreamError {
  std::string code;
  std::string message;
  EncodableValue details;
};

struct StreamHandler {
  // Returns an error to refuse the listener.
  std::function<std::optional<StreamError>(const EncodableValue& arguments, std::unique_ptr<EventSink> sink)> on_listen;
  std::function<std::optional<StreamError>(const EncodableValue& arguments)> on_cancel;
};

// The serving side of an event channel: "listen" and "cancel" method calls on the
// channel's name; events go out on the same name as success or error envelopes, and
// an empty message ends the stream.
class EventChannel {
 public:
  EventChannel(BinaryMessenger* messenger, std::string name);
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  void SetStreamHandler(StreamHandler handler);

 private:
  void Deactivate();

  BinaryMessenger* messenger_;
  std::string name_;
  std::shared_ptr<StreamHandler> handler_;
  std::shared_ptr<EventSink::Link> active_;
};

// The listening side (the app module). Events arrive on the platform thread.
class EventStreamListener {
 public:
  using OnEvent = std::function<void(const MethodReply& event)>;  // success or error envelope
  using OnDone = std::function<void()>;

  EventStreamListener(BinaryMessenger* messenger, std::string name);
  ~EventStreamListener();  // cancels when still listening

  void Listen(const EncodableValue& arguments, OnEvent on_event, OnDone on_done = {},
              std::function<void(MethodReply)> on_listen_reply = {});
  void Cancel(const EncodableValue& arguments = {});

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  bool listening_ = false;
};

}  // namespace marrowvane
