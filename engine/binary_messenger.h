#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace marrowvane {

using Bytes = std::vector<uint8_t>;

// Receives the answer to one sent message, on the platform thread. Empty bytes mean
// that nobody handled the message.
using BinaryReplyCallback = std::function<void(Bytes reply)>;

// The answer slot of one received message. It may be moved to and used from any
// thread; the answer reaches the sender on the platform thread. Only the first Send
// counts; a slot dropped without an answer answers with empty bytes, so no sender
// waits for ever.
class BinaryReply {
 public:
  BinaryReply() = default;
  explicit BinaryReply(std::function<void(Bytes)> deliver);
  BinaryReply(BinaryReply&&) = default;
  BinaryReply& operator=(BinaryReply&&) = default;
  BinaryReply(const BinaryReply&) = delete;
  BinaryReply& operator=(const BinaryReply&) = delete;

  // False when an answer was already sent.
  bool Send(Bytes reply) const;
  bool Sent() const;
  // Another handle on the same answer slot (for a fallback answer).
  BinaryReply Share() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

using BinaryMessageHandler = std::function<void(Bytes message, BinaryReply reply)>;

// One side of the channel link between the program and the app module. Messages sent
// on one side reach the handler of that channel on the other side, always through the
// event loop: never inside Send, and never while the same channel's handler is still
// running (a handler that waits in a nested event loop holds later messages back).
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  // Safe from any thread. Without a handler on the other side the reply is empty.
  virtual void Send(const std::string& channel, Bytes message, BinaryReplyCallback reply = {}) = 0;
  // Platform thread only. An empty handler removes the channel's handler.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
  // Expires when this messenger is destroyed, so that an owner that outlives the engine
  // (a native service held until process exit) can skip its clean-up.
  virtual std::weak_ptr<const void> Lifetime() const;
};

// The two connected sides. Create and destroy on the platform thread. Destroying the
// link drops what is still queued; a reply that another thread sends meanwhile, or
// later, is dropped on that thread.
class MessengerLink {
 public:
  MessengerLink();
  ~MessengerLink();
  MessengerLink(const MessengerLink&) = delete;
  MessengerLink& operator=(const MessengerLink&) = delete;

  BinaryMessenger& host();  // the program and its plug-ins
  BinaryMessenger& app();   // the app module

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  std::unique_ptr<BinaryMessenger> host_;
  std::unique_ptr<BinaryMessenger> app_;
};

}  // namespace marrowvane
