#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/event_channel.h"
#include "engine/method_codec.h"
#include "engine/plugin_registrar.h"

namespace marrowvane::test {

// The app's side of the audio channels: the real plug-in, registered through its exported
// function on a real messenger link, and everything that comes back to the app, in the
// order it arrives: events ("event"), data maps ("data") and answers ("reply <tag>").
class SoundlineApp {
 public:
  struct Entry {
    std::string kind;  // "event", "data" or "reply <tag>"
    std::string player;
    EncodableValue value;  // the map sent, or the reply's value
    MethodReply reply;     // for a reply
  };

  SoundlineApp();
  ~SoundlineApp();

  // Calls |method| on the global channel (|player| empty) or on the player's own; the answer
  // joins the log as "reply <tag>" (the method's name when |tag| is empty).
  void Call(const std::string& player, const std::string& method, EncodableValue arguments = EncodableMap{},
            std::string tag = {});
  // Calls and waits for the answer.
  MethodReply Ask(const std::string& player, const std::string& method, EncodableValue arguments = EncodableMap{});
  // "init" and listening to both event channels of the new player.
  void Init(const std::string& player);
  void Listen(const std::string& player);

  // Runs the event loop until |tag| was answered; nullopt after the time-out.
  std::optional<MethodReply> WaitForReply(const std::string& tag);
  bool Answered(const std::string& tag) const;
  // Runs the event loop until an event map of |player| that arrived at |from| or later in
  // the log satisfies |match|; returns it.
  std::optional<EncodableMap> WaitForEvent(const std::string& player,
                                           const std::function<bool(const EncodableMap&)>& match, size_t from = 0);
  // The last event map of |player| that arrived before the answer |tag|.
  std::optional<EncodableMap> EventBefore(const std::string& player, const std::string& tag) const;
  // The kinds of the entries just before the answer |tag|, and the answer's own.
  std::vector<std::string> KindsUpTo(const std::string& tag, size_t count) const;

  const std::vector<Entry>& log() const { return log_; }
  // The kinds of the log from |from| on: "event", "data", "reply play"...
  std::vector<std::string> KindsSince(size_t from) const;
  std::vector<EncodableMap> Events(const std::string& player, const std::string& kind = "event") const;
  std::optional<EncodableMap> LastEvent(const std::string& player, const std::string& kind = "event") const;

  // Destroys the plug-in as the engine does when it shuts down, and lets its answers arrive.
  void DestroyPlugin();

  BinaryMessenger& app() { return link_->app(); }

 private:
  std::unique_ptr<MessengerLink> link_;
  std::unique_ptr<PluginRegistrar> registrar_;
  std::vector<std::unique_ptr<EventStreamListener>> listeners_;
  std::vector<Entry> log_;
};

// Values of an event or data map.
int64_t IntOf(const EncodableMap& map, const std::string& key);
bool IsNull(const EncodableMap& map, const std::string& key);
bool Has(const EncodableMap& map, const std::string& key);
std::string TextOf(const EncodableMap& map, const std::string& key);

// Audio-source maps.
EncodableMap Progressive(const std::string& id, const std::string& uri);
EncodableMap Concatenating(const std::string& id, EncodableList children, std::vector<int64_t> shuffleOrder = {});
EncodableList Order(std::vector<int64_t> indices);

}  // namespace marrowvane::test
