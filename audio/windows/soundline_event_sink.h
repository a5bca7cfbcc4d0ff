#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/event_channel.h"

namespace slwin {

// One event channel of one player: it remembers the app's current listener and sends
// each value to it with one immediate retry. A value lost twice is reported to the
// failure callback. Platform thread only.
class SoundlineEventSink {
 public:
  // Registers the channel |channelName| on |messenger|, which must outlive the sink.
  SoundlineEventSink(marrowvane::BinaryMessenger* messenger, std::string channelName);
  // Forgets the listener and unregisters the channel.
  ~SoundlineEventSink();
  SoundlineEventSink(const SoundlineEventSink&) = delete;
  SoundlineEventSink& operator=(const SoundlineEventSink&) = delete;

  // Dropped without a report while nobody listens.
  void Send(const marrowvane::EncodableValue& value);
  void SetFailureCallback(std::function<void()> callback);

  const std::string& channel_name() const { return channelName_; }

 private:
  void OnListen(std::unique_ptr<marrowvane::EventSink> sink);
  void OnCancel();
  bool TrySend(const marrowvane::EncodableValue& value);

  marrowvane::BinaryMessenger* messenger_;
  std::string channelName_;
  std::mutex mutex_;
  std::unique_ptr<marrowvane::EventSink> activeSink_;  // guarded by mutex_
  std::function<void()> failureCallback_;
  // The engine's channel keeps the messenger's registration while it exists.
  std::unique_ptr<marrowvane::EventChannel> channel_;
};

}  // namespace slwin
