/*
 * Drives the audio plug-in from the app's side in tests. The constructor registers the plug-in on
 * the host end of a messenger link, and every answer, event map and data map the app receives is
 * added to one log in arrival order. Call sends a method and logs its answer later under a tag.
 * Ask, WaitForReply and WaitForEvent run the event loop until the wanted entry appears, while the
 * other queries only read the log. A player's events reach the log only after Init or Listen has
 * attached its listeners.
 */
#include "soundline_app.h"

#include <QCoreApplication>
#include <numeric>

#include "audio/windows/soundline_windows_plus_plugin_c_api.h"
#include "engine/method_channel.h"
#include "test_support.h"

namespace marrowvane::test {

namespace {

// An empty player selects the global channel; a player named p1 gets the base name followed by
// ".p1".
std::string ChannelOf(const std::string& player) {
  return player.empty() ? "com.tessmar.soundline.methods" : "com.tessmar.soundline.methods." + player;
}

}  // namespace

SoundlineApp::SoundlineApp()
    : link_(std::make_unique<MessengerLink>()),
      registrar_(std::make_unique<PluginRegistrar>("SoundlineWindowsPlusPlugin", &link_->host(), nullptr)) {
  // The plug-in registers itself through its exported C entry point, given the registrar's opaque
  // reference.
  SoundlineWindowsPlusPluginRegisterWithRegistrar(registrar_->ref());
}

// Listeners and the registrar were built on the link's messengers, so they are torn down first and
// the link goes last.
SoundlineApp::~SoundlineApp() {
  listeners_.clear();
  registrar_.reset();
  link_.reset();
}

void SoundlineApp::Call(const std::string& player, const std::string& method, EncodableValue arguments,
                        std::string tag) {
  // Untagged calls are logged under the method name, so two untagged calls of one method share a
  // tag and WaitForReply finds the first answer.
  if (tag.empty()) tag = method;
  // The channel is a temporary, but the reply callback captures this, so the app must outlive
  // every call still awaiting an answer.
  MethodChannel(&link_->app(), ChannelOf(player))
      .InvokeMethod(method, std::move(arguments), [this, player, tag](MethodReply reply) {
        log_.push_back({"reply " + tag, player, reply.value, reply});
      });
}

MethodReply SoundlineApp::Ask(const std::string& player, const std::string& method, EncodableValue arguments) {
  // Shared by every instance and every method, so each Ask gets a tag no earlier call used: if the
  // third Ask of the process is "play", its answer is logged as "reply play #3".
  static int asked = 0;
  const std::string tag = method + " #" + std::to_string(++asked);
  Call(player, method, std::move(arguments), tag);
  auto reply = WaitForReply(tag);
  // A time-out becomes an error reply with code "test_timeout", so callers check the reply kind
  // instead of handling a missing value.
  if (!reply) {
    MethodReply none;
    none.kind = MethodReply::Kind::kError;
    none.code = "test_timeout";
    return none;
  }
  return *reply;
}

void SoundlineApp::Init(const std::string& player) {
  Ask("", "init", EncodableMap{{"id", player}});
  Listen(player);
}

void SoundlineApp::Listen(const std::string& player) {
  for (const char* kind : {"event", "data"}) {
    const std::string name =
        std::string(kind == std::string("event") ? "com.tessmar.soundline.events." : "com.tessmar.soundline.data.") +
        player;
    // Each listener is kept in listeners_ until the destructor clears it.
    auto listener = std::make_unique<EventStreamListener>(&link_->app(), name);
    bool listening = false;
    listener->Listen({}, [this, player, kind = std::string(kind)](const MethodReply& event) {
      log_.push_back({kind, player, event.value, event});
    }, {}, [&listening](MethodReply) { listening = true; });
    // Waits for the answer to listen, success or not, before setting up the next channel.
    RunUntil([&] { return listening; });
    listeners_.push_back(std::move(listener));
  }
}

std::optional<MethodReply> SoundlineApp::WaitForReply(const std::string& tag) {
  const std::string kind = "reply " + tag;
  std::optional<MethodReply> found;
  // Rescans the whole log on each pass and takes the first entry with the tag; the result of
  // RunUntil is ignored, so a time-out shows only as an empty optional.
  RunUntil([&] {
    for (const Entry& entry : log_)
      if (entry.kind == kind) {
        found = entry.reply;
        return true;
      }
    return false;
  });
  return found;
}

bool SoundlineApp::Answered(const std::string& tag) const {
  const std::string kind = "reply " + tag;
  for (const Entry& entry : log_)
    if (entry.kind == kind) return true;
  return false;
}

std::optional<EncodableMap> SoundlineApp::WaitForEvent(const std::string& player,
                                                       const std::function<bool(const EncodableMap&)>& match,
                                                       size_t from) {
  std::optional<EncodableMap> found;
  // seen keeps its place between passes, so each entry is tested once; passing log().size() taken
  // before a call as from skips events that came earlier.
  size_t seen = from;
  RunUntil([&] {
    for (; seen < log_.size(); ++seen) {
      const Entry& entry = log_[seen];
      // Only "event" entries of this player whose value is a map can match; data entries never do.
      if (entry.kind != "event" || entry.player != player) continue;
      const auto* map = entry.value.Get<EncodableMap>();
      if (map && match(*map)) {
        found = *map;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<EncodableMap> SoundlineApp::EventBefore(const std::string& player, const std::string& tag) const {
  std::optional<EncodableMap> last;
  for (const Entry& entry : log_) {
    // Once the answer is reached, the last event map seen so far is returned; a tag that was never
    // answered gives nullopt even when events exist.
    if (entry.kind == "reply " + tag) return last;
    if (entry.kind == "event" && entry.player == player)
      if (const auto* map = entry.value.Get<EncodableMap>()) last = *map;
  }
  return std::nullopt;
}

std::vector<std::string> SoundlineApp::KindsUpTo(const std::string& tag, size_t count) const {
  std::vector<std::string> kinds;
  for (size_t i = 0; i < log_.size(); ++i) {
    if (log_[i].kind != "reply " + tag) continue;
    // Starts count entries back from the reply, clamped at the log's start: a reply at index 5
    // with count 3 gives the kinds at 3, 4 and 5, count 10 gives 0 through 5, and count 0 gives
    // nothing.
    for (size_t j = i + 1 >= count ? i + 1 - count : 0; j <= i; ++j) kinds.push_back(log_[j].kind);
    break;
  }
  return kinds;
}

std::vector<std::string> SoundlineApp::KindsSince(size_t from) const {
  std::vector<std::string> kinds;
  for (size_t i = from; i < log_.size(); ++i) kinds.push_back(log_[i].kind);
  return kinds;
}

std::vector<EncodableMap> SoundlineApp::Events(const std::string& player, const std::string& kind) const {
  std::vector<EncodableMap> events;
  for (const Entry& entry : log_)
    if (entry.kind == kind && entry.player == player)
      if (const auto* map = entry.value.Get<EncodableMap>()) events.push_back(*map);
  return events;
}

std::optional<EncodableMap> SoundlineApp::LastEvent(const std::string& player, const std::string& kind) const {
  auto events = Events(player, kind);
  if (events.empty()) return std::nullopt;
  return events.back();
}

void SoundlineApp::DestroyPlugin() {
  registrar_.reset();
  // The answers given on the way out are still on their way through the event loop.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

int64_t IntOf(const EncodableMap& map, const std::string& key) {
  const EncodableValue* value = FindKey(map, key);
  // A missing key or a value that is not an integer gives INT64_MIN instead of throwing.
  return value && value->AsInteger() ? *value->AsInteger() : INT64_MIN;
}

bool IsNull(const EncodableMap& map, const std::string& key) {
  const EncodableValue* value = FindKey(map, key);
  // False both for a missing key and for a present non-null value; Has tells the two apart.
  return value && value->IsNull();
}

bool Has(const EncodableMap& map, const std::string& key) { return FindKey(map, key) != nullptr; }

std::string TextOf(const EncodableMap& map, const std::string& key) {
  const EncodableValue* value = FindKey(map, key);
  return value && value->Get<std::string>() ? *value->Get<std::string>() : std::string("<none>");
}

EncodableMap Progressive(const std::string& id, const std::string& uri) {
  return EncodableMap{{"id", id}, {"type", "progressive"}, {"uri", uri}};
}

EncodableList Order(std::vector<int64_t> indices) {
  EncodableList list;
  for (int64_t i : indices) list.emplace_back(i);
  return list;
}

EncodableMap Concatenating(const std::string& id, EncodableList children, std::vector<int64_t> shuffleOrder) {
  // An empty order means the identity: three children get the shuffle order [0, 1, 2].
  if (shuffleOrder.empty()) {
    shuffleOrder.resize(children.size());
    std::iota(shuffleOrder.begin(), shuffleOrder.end(), 0);
  }
  return EncodableMap{{"id", id}, {"type", "concatenating"}, {"children", std::move(children)},
                      {"shuffleOrder", Order(std::move(shuffleOrder))}};
}

}  // namespace marrowvane::test
