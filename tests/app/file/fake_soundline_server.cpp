/*
 * Plays the native side of an audio library's channel protocol over an in-process messenger link,
 * and records every call it receives so tests can check their order and arguments. The global
 * method channel makes a player on "init", which opens that player's method channel and two event
 * channels named after its id; "disposePlayer" closes them again. Player controls change the
 * fake's public state and push it out through broadcast before they answer. Results for "load" and
 * "play" are kept as members and answered later by answerLoad, complete, pause or disposal, so a
 * test decides when those calls finish.
 */
#include "fake_soundline_server.h"

#include <QDateTime>

namespace marrowvane::test {

namespace {

constexpr const char* kGlobal = "com.tessmar.soundline.methods";

}  // namespace

const EncodableValue* At(const EncodableValue& map, const std::string& key) { return FindKey(map, key); }

std::string TextAt(const EncodableValue& map, const std::string& key) {
  const EncodableValue* value = FindKey(map, key);
  // Gives an empty string both when the key is missing and when its value is not a string.
  return value && value->Is<std::string>() ? *value->Get<std::string>() : std::string();
}

FakeSoundlineServer::FakeSoundlineServer() : link_(std::make_unique<MessengerLink>()) {
  global_ = std::make_unique<MethodChannel>(&link_->host(), kGlobal);
  // Installed in the constructor, so an "init" from the app is answered as soon as the server
  // exists.
  global_->SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    handleGlobal(call, std::move(result));
  });
}

FakeSoundlineServer::~FakeSoundlineServer() {
  // Every channel was built on link_->host(), so the player's channels and global_ go before link_
  // does.
  dropPlayer();
  global_.reset();
  link_.reset();
}

std::vector<std::string> FakeSoundlineServer::sequence() const {
  std::vector<std::string> out;
  for (const Call& call : calls_) {
    // rfind(prefix, 0) == 0 checks that the name starts with the prefix; a player's method channel
    // is the global name plus "." and the id, so it equals neither kGlobal nor a prefix and reads
    // as "player load" and the like.
    if (call.channel == kGlobal)
      out.push_back(call.method);
    else if (call.channel.rfind("com.tessmar.soundline.events.", 0) == 0)
      out.push_back("events " + call.method);
    else if (call.channel.rfind("com.tessmar.soundline.data.", 0) == 0)
      out.push_back("data " + call.method);
    else
      out.push_back("player " + call.method);
  }
  return out;
}

const FakeSoundlineServer::Call* FakeSoundlineServer::last(const std::string& method) const {
  // Searches newest first; the pointer points into calls_ and is invalidated when a later recorded
  // call makes the vector grow.
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (it->method == method) return &*it;
  return nullptr;
}

size_t FakeSoundlineServer::count(const std::string& method) const {
  size_t n = 0;
  // Counts the method on every channel, so "listen" counts both event channels of a player.
  for (const Call& call : calls_) n += call.method == method;
  return n;
}

void FakeSoundlineServer::handleGlobal(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  // Every global call is recorded before it is answered, including those refused as not
  // implemented.
  calls_.push_back({kGlobal, call.method, call.arguments});
  const std::string id = TextAt(call.arguments, "id");
  // An "init" without an id, or with serveInit false, falls through to NotImplemented.
  if (call.method == "init" && serveInit && !id.empty()) {
    makePlayer(id);
    result->Success(EncodableMap{});
  } else if (call.method == "disposePlayer") {
    // A dispose for another id is still answered with success but leaves the current player in
    // place.
    if (id == playerId) dropPlayer();
    result->Success(EncodableMap{});
  } else {
    result->NotImplemented();
  }
}

void FakeSoundlineServer::makePlayer(const std::string& id) {
  // A second "init" replaces any existing player, which aborts its held load and answers its held
  // plays.
  dropPlayer();
  playerId = id;
  processingState = 0;
  const std::string methods = std::string(kGlobal) + "." + id;
  player_ = std::make_unique<MethodChannel>(&link_->host(), methods);
  player_->SetMethodCallHandler([this, methods](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    calls_.push_back({methods, call.method, call.arguments});
    handlePlayer(call, std::move(result));
  });
  // Builds one event channel; sink points at a member, so listen stores the app's sink there and
  // cancel clears it, which is what broadcast and playerListened() test.
  auto stream = [this](const std::string& name, std::unique_ptr<EventSink>* sink) {
    StreamHandler handler;
    handler.on_listen = [this, name, sink](const EncodableValue& arguments, std::unique_ptr<EventSink> events)
        -> std::optional<StreamError> {
      calls_.push_back({name, "listen", arguments});
      *sink = std::move(events);
      return std::nullopt;
    };
    handler.on_cancel = [this, name, sink](const EncodableValue& arguments) -> std::optional<StreamError> {
      calls_.push_back({name, "cancel", arguments});
      sink->reset();
      return std::nullopt;
    };
    auto channel = std::make_unique<EventChannel>(&link_->host(), name);
    channel->SetStreamHandler(std::move(handler));
    return channel;
  };
  events_ = stream("com.tessmar.soundline.events." + id, &eventsSink_);
  data_ = stream("com.tessmar.soundline.data." + id, &dataSink_);
}

void FakeSoundlineServer::dropPlayer() {
  // As the library's Dispose: held calls are answered, the channels go.
  if (load_) load_->Error("abort", "Player disposed");
  load_.reset();
  answerPlays();
  // The sinks are released before the channels they came from.
  eventsSink_.reset();
  dataSink_.reset();
  events_.reset();
  data_.reset();
  player_.reset();
}

void FakeSoundlineServer::answerPlays() {
  auto plays = std::move(plays_);
  // A moved-from vector is only valid but unspecified, so it is cleared explicitly; the held
  // results are then answered in arrival order.
  plays_.clear();
  for (auto& play : plays) play->Success(EncodableMap{});
}

void FakeSoundlineServer::broadcast() {
  // With duration 5 000 000 and position 0, bufferedPosition is 5 000 000; without a duration it
  // equals position and "duration" is null, and currentIndex is null only in state 0.
  if (eventsSink_)
    eventsSink_->Success(EncodableMap{
        {"processingState", int32_t(processingState)},
        {"updatePosition", position},
        {"updateTime", static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch())},
        {"bufferedPosition", duration ? *duration : position},
        {"duration", duration ? EncodableValue(*duration) : EncodableValue()},
        {"currentIndex", processingState == 0 ? EncodableValue() : EncodableValue(int64_t{0})},
    });
  if (dataSink_)
    dataSink_->Success(EncodableMap{
        {"playing", playing}, {"volume", 1.0}, {"speed", 1.0}, {"loopMode", int32_t(0)}, {"shuffleMode", int32_t(0)}});
}

void FakeSoundlineServer::answerLoad() {
  if (!load_) return;
  // load_ is emptied before anything is sent, so a later load or dispose finds no result to
  // answer.
  auto load = std::move(load_);
  if (loadError) {
    // A failed load goes back to state 0 and broadcasts that before the error reaches the caller.
    processingState = 0;
    broadcast();
    load->Error("1", *loadError);
    return;
  }
  // Success means state 3, position 0 and the duration from loadDuration, for example 5 000 000
  // µs, which the answer also carries.
  processingState = 3;
  duration = loadDuration;
  position = 0;
  broadcast();
  load->Success(EncodableMap{{"duration", loadDuration ? EncodableValue(*loadDuration) : EncodableValue()}});
}

void FakeSoundlineServer::complete() {
  // position jumps to the duration when one is known; playing keeps its value.
  processingState = 4;
  if (duration) position = *duration;
  broadcast();
  answerPlays();
}

void FakeSoundlineServer::handlePlayer(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  if (call.method == "load") {
    // A second load while one is held fails the first with "abort".
    if (load_) load_->Error("abort", "Replaced by a new load");
    load_ = std::move(result);
    // State 1 is broadcast first, so the app can show loading even while the load is held.
    processingState = 1;
    broadcast();
    if (!holdLoad) answerLoad();
  } else if (call.method == "play") {
    playing = true;
    // A play in state 4 goes back to state 3 and is answered at once together with any held play;
    // otherwise it waits for pause, complete or disposal.
    const bool answerNow = processingState == 4;
    if (processingState == 4) processingState = 3;
    plays_.push_back(std::move(result));
    broadcast();
    if (answerNow) answerPlays();
  } else if (call.method == "pause") {
    playing = false;
    broadcast();
    // Pause answers every held play before its own result.
    answerPlays();
    result->Success(EncodableMap{});
  } else if (call.method == "seek") {
    if (seekError) {
      // With seekError set, the state stays as it was and nothing is broadcast.
      result->Error("native_error", *seekError);
      return;
    }
    const EncodableValue* to = At(call.arguments, "position");
    // The position comes in microseconds and a missing position becomes 0.
    position = to && to->AsInteger() ? *to->AsInteger() : 0;
    if (processingState == 4) processingState = 3;
    broadcast();
    result->Success(EncodableMap{});
  } else {
    result->NotImplemented();
  }
}

}  // namespace marrowvane::test
