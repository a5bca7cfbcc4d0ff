#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

namespace marrowvane::test {

// The program's side of the audio channels, played by a fake that speaks the audio
// library's protocol: the global channel ("init", "disposePlayer"), each player's
// method channel and its two event channels. Like the library it broadcasts an event
// map and a data map before answering a control, holds "play" until pause or the end,
// and answers "load" once the file "opened" (at once unless holdLoad).
class FakeSoundlineServer {
 public:
  struct Call {
    std::string channel;
    std::string method;  // "listen" and "cancel" for the event channels
    EncodableValue arguments;
  };

  FakeSoundlineServer();
  ~FakeSoundlineServer();

  // What the app's client uses.
  BinaryMessenger& app() { return link_->app(); }

  const std::vector<Call>& calls() const { return calls_; }
  // "method" for the global channel, "player method" for a player's channel, and
  // "events listen" / "data cancel" and so on for the event channels.
  std::vector<std::string> sequence() const;
  const Call* last(const std::string& method) const;
  size_t count(const std::string& method) const;

  // Behaviour.
  std::optional<int64_t> loadDuration = 5'000'000;  // microseconds; none answers null
  bool holdLoad = false;                             // keep "load" until answerLoad()
  std::optional<std::string> loadError;              // answer "load" with code "1" and this text
  std::optional<std::string> seekError;              // answer "seek" with "native_error" and this text
  bool serveInit = true;                             // false: "init" is not implemented

  void answerLoad();
  // The end of the file: state 4, "playing" stays true, every held play answered.
  void complete();
  // A broadcast as the library sends it: the event map, then the data map.
  void broadcast();

  // The player's state as the fake keeps it.
  std::string playerId;
  int processingState = 0;
  bool playing = false;
  int64_t position = 0;
  std::optional<int64_t> duration;
  size_t heldPlays() const { return plays_.size(); }
  bool playerListened() const { return eventsSink_ && dataSink_; }

 private:
  void handleGlobal(const MethodCall& call, std::unique_ptr<MethodResult> result);
  void handlePlayer(const MethodCall& call, std::unique_ptr<MethodResult> result);
  void makePlayer(const std::string& id);
  void dropPlayer();
  void answerPlays();

  std::unique_ptr<MessengerLink> link_;
  std::unique_ptr<MethodChannel> global_;
  std::unique_ptr<MethodChannel> player_;
  std::unique_ptr<EventChannel> events_;
  std::unique_ptr<EventChannel> data_;
  std::unique_ptr<EventSink> eventsSink_;
  std::unique_ptr<EventSink> dataSink_;
  std::unique_ptr<MethodResult> load_;
  std::vector<std::unique_ptr<MethodResult>> plays_;
  std::vector<Call> calls_;
};

// Values of a channel map.
const EncodableValue* At(const EncodableValue& map, const std::string& key);
std::string TextAt(const EncodableValue& map, const std::string& key);

}  // namespace marrowvane::test
