/*
 * Drives one native audio player over method and event channels. ensurePlayer sends init on the
 * global channel once, then opens the player's own method channel and listens to its two event
 * streams. setFilePath is the only caller of ensurePlayer, so nothing goes out before the first
 * load. Stream messages update the state, the duration and a reported position that position()
 * extrapolates by wall clock and speed, and a timer emits positionChanged while the file plays and
 * is ready. A shared alive flag lets coroutines still awaiting a reply detect disposal, and
 * dispose tears down the listeners and asks the library to release the player.
 */
#include "app/file/media/audio_player_client.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QUuid>

#include "app/core/services/method_call.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

namespace marrowvane {

namespace {

// A fresh id for each source item, so every load sends new source ids.
std::string newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// Returns none when the key is absent; otherwise whatever AsInteger yields for the value.
std::optional<int64_t> integerAt(const EncodableValue& map, const char* key) {
  const EncodableValue* value = FindKey(map, key);
  return value ? value->AsInteger() : std::nullopt;
}

AudioPlayerError disposedError() { return AudioPlayerError("disposed", "Player has been disposed"); }

}  // namespace

AudioPlayerClient::AudioPlayerClient(BinaryMessenger* messenger, QObject* parent)
    : QObject(parent), messenger_(messenger), id_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  // The ticker carries no data: each timeout only emits positionChanged, so views re-read the
  // extrapolated position().
  ticker_.setInterval(kPositionTick);
  connect(&ticker_, &QTimer::timeout, this, &AudioPlayerClient::positionChanged);
}

AudioPlayerClient::~AudioPlayerClient() { dispose(); }

QCoro::Task<EncodableValue> AudioPlayerClient::call(MethodChannel* channel, const char* method,
                                                    EncodableValue arguments) {
  // A disposed client or a missing channel throws before anything is sent on the messenger.
  if (disposed_) throw disposedError();
  if (!channel) throw AudioPlayerError("no_channel", "There is no audio channel.");
  // The reply may come after this client is gone: the frame keeps its own flag.
  const std::shared_ptr<bool> alive = alive_;
  auto pending = invokeMethod(*channel, method, std::move(arguments));
  MethodReply reply = co_await pending;
  // After the await, the copied shared flag is read rather than disposed_, because this object may
  // already be destroyed.
  if (!*alive) throw disposedError();
  switch (reply.kind) {
    case MethodReply::Kind::kSuccess:
      co_return std::move(reply.value);
    case MethodReply::Kind::kError:
      throw AudioPlayerError(reply.code, reply.message);
    case MethodReply::Kind::kNotImplemented:
      break;
  }
  // Reached for a not-implemented reply, and for any reply kind the switch does not list.
  throw AudioPlayerError("not_implemented", std::string(method) + " is not served");
}

QCoro::Task<> AudioPlayerClient::ensurePlayer() {
  if (disposed_) throw disposedError();
  if (!messenger_) throw AudioPlayerError("no_channel", "There is no audio channel.");
  // The disposed and messenger checks come first, so a disposed client throws even after it was
  // set up.
  if (initialized_) co_return;
  // Set before the reply comes, so a dispose while init is still out still sends disposePlayer.
  initSent_ = true;
  if (!methods_) methods_ = std::make_unique<MethodChannel>(messenger_, kMethodsChannel);
  const std::shared_ptr<bool> alive = alive_;
  // Named first (GCC 12: see plovex_database.h).
  auto init = call(methods_.get(), "init", EncodableMap{{"id", id_.toStdString()}});
  co_await std::move(init);
  if (!*alive) throw disposedError();
  // A call that finds init already finished by another call while it waited returns here, so the
  // player channel and listeners are made only once.
  if (initialized_) co_return;
  initialized_ = true;
  // The player's channel name is the global channel's name, a dot, then the id.
  player_ = std::make_unique<MethodChannel>(messenger_, std::string(kMethodsChannel) + "." + id_.toStdString());
  listen();
}

void AudioPlayerClient::listen() {
  const std::string id = id_.toStdString();
  // Each stream's channel name is its prefix followed by the id.
  events_ = std::make_unique<EventStreamListener>(messenger_, kEventsChannelPrefix + id);
  data_ = std::make_unique<EventStreamListener>(messenger_, kDataChannelPrefix + id);
  // Both listeners go with the client, and their handlers with them.
  events_->Listen({}, [this](const MethodReply& event) {
    // Error messages on either stream are dropped; only successful values reach the handlers.
    if (event.ok()) onEvent(event.value);
  });
  data_->Listen({}, [this](const MethodReply& data) {
    if (data.ok()) onData(data.value);
  });
}

QCoro::Task<> AudioPlayerClient::setFilePath(QString path) {
  const std::shared_ptr<bool> alive = alive_;
  // One load at a time: a second request for the same file waits for the first.
  while (loading_) {
    co_await qCoro(this, &AudioPlayerClient::loadSettled);
    if (!*alive) throw disposedError();
    // Once the running load settles, a request for the file just loaded returns; any other path
    // waits again or starts its own load.
    if (source_ == path) co_return;
  }
  loading_ = true;
  // Clears loading_ and emits loadSettled when the frame ends, by return or by a thrown error, so
  // waiters wake either way; it is skipped after disposal, because the client may be gone.
  struct Settle {
    AudioPlayerClient* client;
    std::shared_ptr<bool> alive;
    ~Settle() {
      if (!*alive) return;
      client->loading_ = false;
      emit client->loadSettled();
    }
  } settle{this, alive};

  // Throws here for a disposed client or a missing messenger; Settle still releases the waiters.
  co_await ensurePlayer();
  const EncodableMap child{{"type", "progressive"},
                           {"id", newUuid()},
                           {"uri", media_block::fileAddress(path).toStdString()},
                           {"headers", EncodableValue()}};
  // The file goes as the single child of a concatenating source, whose shuffle order lists only
  // index 0.
  const EncodableMap root{{"type", "concatenating"},
                          {"id", newUuid()},
                          {"children", EncodableList{child}},
                          {"shuffleOrder", EncodableList{EncodableValue(int32_t{0})}}};
  auto load = call(player_.get(), "load",
                   EncodableMap{{"audioSource", root}, {"initialPosition", EncodableValue()}, {"initialIndex", EncodableValue()}});
  const EncodableValue result = co_await std::move(load);
  // source_ changes only after load succeeds; a thrown error leaves the previous source in place.
  source_ = std::move(path);
  // A positive duration in the load reply is taken at once, and durationChanged fires only when
  // the value differs: 215000000 µs shows as 3:35.
  if (const auto duration = integerAt(result, "duration"); duration && *duration > 0 && duration_ != TimeSpan(*duration)) {
    duration_ = TimeSpan(*duration);
    emit durationChanged();
  }
}

void AudioPlayerClient::play() {
  // Does nothing, silently, before the player channel exists or after dispose, whereas the awaited
  // calls throw.
  if (disposed_ || !player_) return;
  // Answered when playback stops (pause, end, failure, dispose): nothing waits for it.
  player_->InvokeMethod("play", EncodableMap{});
}

QCoro::Task<> AudioPlayerClient::pause() {
  // Before the first load player_ is null, so this throws no_channel, or disposed after dispose.
  auto pause = call(player_.get(), "pause", EncodableMap{});
  co_await std::move(pause);
}

QCoro::Task<> AudioPlayerClient::seek(TimeSpan position) {
  auto seek = call(player_.get(), "seek",
                   EncodableMap{{"position", static_cast<int64_t>(position.count())}, {"index", EncodableValue()}});
  co_await std::move(seek);
}

void AudioPlayerClient::dispose() {
  if (disposed_) return;
  disposed_ = true;
  *alive_ = false;
  ticker_.stop();
  events_.reset();
  data_.reset();
  // Also while "init" is still out: the library handles the two in order.
  if (initSent_ && methods_) methods_->InvokeMethod("disposePlayer", EncodableMap{{"id", id_.toStdString()}});
  // The player channel goes after disposePlayer is sent; from then on play does nothing and the
  // other calls throw disposed.
  player_.reset();
}

std::optional<TimeSpan> AudioPlayerClient::position() const {
  if (!reportedPosition_) return std::nullopt;
  TimeSpan position = *reportedPosition_;
  // The library reports only on changes; between reports a playing file moves on.
  if (state_.playing && state_.processingState == ProcessingState::Ready) {
    // A negative elapsed time, as when the report's time is ahead of the local clock, counts as
    // zero.
    const qint64 elapsedMs = std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - reportedAtMs_);
    // Milliseconds are scaled to microseconds and by speed: 400 ms at speed 1.5 adds 600000 µs.
    position += TimeSpan(static_cast<int64_t>(static_cast<double>(elapsedMs) * 1000.0 * speed_));
  }
  return position;
}

void AudioPlayerClient::onEvent(const EncodableValue& event) {
  // The first event always counts as a state change, so views hear of the initial state.
  bool stateChanged = !hasState_;
  // Values outside 0 to 4 are ignored, and the previous processing state stays.
  if (const auto value = integerAt(event, "processingState"); value && *value >= 0 && *value <= 4) {
    const auto processing = static_cast<ProcessingState>(*value);
    stateChanged = stateChanged || processing != state_.processingState;
    state_.processingState = processing;
  }
  hasState_ = true;
  if (const auto position = integerAt(event, "updatePosition")) {
    reportedPosition_ = TimeSpan(std::max<int64_t>(0, *position));
    // Without an updateTime, the position counts as reported now.
    reportedAtMs_ = integerAt(event, "updateTime").value_or(QDateTime::currentMSecsSinceEpoch());
  }
  const auto duration = integerAt(event, "duration");
  // An event without a positive duration clears the known duration, whereas the load reply only
  // ever sets one.
  const std::optional<TimeSpan> newDuration =
      duration && *duration > 0 ? std::optional<TimeSpan>(TimeSpan(*duration)) : std::nullopt;
  const bool durationMoved = newDuration != duration_;
  duration_ = newDuration;
  updateTicker();
  if (stateChanged) emit playerStateChanged();
  if (durationMoved) emit durationChanged();
  // positionChanged fires on every event, even when only the state changed.
  emit positionChanged();
}

void AudioPlayerClient::onData(const EncodableValue& data) {
  // Only positive doubles are taken as the speed; any other value keeps the last one.
  if (const EncodableValue* speed = FindKey(data, "speed"); speed && speed->Is<double>() && *speed->Get<double>() > 0)
    speed_ = *speed->Get<double>();
  const EncodableValue* playing = FindKey(data, "playing");
  // A data message without a boolean playing changes nothing but the speed.
  if (!playing || !playing->Is<bool>()) return;
  const bool changed = !hasState_ || *playing->Get<bool>() != state_.playing;
  // A position carried forward from before the change would jump: restart from now.
  if (changed && reportedPosition_) {
    // position() is read before playing flips, so it still extrapolates by the old state: pausing
    // 2 s after a report at 10 s rebases the position to about 12 s.
    reportedPosition_ = position();
    reportedAtMs_ = QDateTime::currentMSecsSinceEpoch();
  }
  state_.playing = *playing->Get<bool>();
  hasState_ = true;
  updateTicker();
  if (changed) emit playerStateChanged();
}

void AudioPlayerClient::updateTicker() {
  // The position moves only while the file is asked to play and is ready; Loading, Buffering and
  // Completed stop the ticker.
  const bool moving = state_.playing && state_.processingState == ProcessingState::Ready;
  // Starting only an inactive timer keeps its interval from restarting on each event.
  if (moving && !ticker_.isActive()) ticker_.start();
  if (!moving) ticker_.stop();
}

}  // namespace marrowvane
