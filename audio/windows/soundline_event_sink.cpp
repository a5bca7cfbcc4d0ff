#include "soundline_event_sink.h"

namespace slwin {

SoundlineEventSink::SoundlineEventSink(marrowvane::BinaryMessenger* messenger, std::string channelName)
    : messenger_(messenger),
      channelName_(std::move(channelName)),
      channel_(std::make_unique<marrowvane::EventChannel>(messenger_, channelName_)) {
  marrowvane::StreamHandler handler;
  handler.on_listen = [this](const marrowvane::EncodableValue&, std::unique_ptr<marrowvane::EventSink> sink)
      -> std::optional<marrowvane::StreamError> {
    OnListen(std::move(sink));
    return std::nullopt;
  };
  handler.on_cancel = [this](const marrowvane::EncodableValue&) -> std::optional<marrowvane::StreamError> {
    OnCancel();
    return std::nullopt;
  };
  channel_->SetStreamHandler(std::move(handler));
}

SoundlineEventSink::~SoundlineEventSink() {
  std::lock_guard lock(mutex_);
  activeSink_.reset();
  channel_.reset();
}

void SoundlineEventSink::OnListen(std::unique_ptr<marrowvane::EventSink> sink) {
  // Nothing goes out on listen; the listener gets the next broadcast.
  std::lock_guard lock(mutex_);
  activeSink_ = std::move(sink);
}

void SoundlineEventSink::OnCancel() {
  std::lock_guard lock(mutex_);
  activeSink_.reset();
}

bool SoundlineEventSink::TrySend(const marrowvane::EncodableValue& value) {
  try {
    return activeSink_->Success(value);
  } catch (...) {
    return false;
  }
}

void SoundlineEventSink::Send(const marrowvane::EncodableValue& value) {
  bool lost = false;
  {
    std::lock_guard lock(mutex_);
    if (!activeSink_) return;
    lost = !TrySend(value) && !TrySend(value);
  }
  // Outside the lock: the callback reaches the dispatcher, whose lock is never taken
  // while this one is held. A copy, so a callback that replaces itself stays whole.
  if (lost) {
    if (auto callback = failureCallback_) callback();
  }
}

void SoundlineEventSink::SetFailureCallback(std::function<void()> callback) { failureCallback_ = std::move(callback); }

}  // namespace slwin
