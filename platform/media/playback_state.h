#pragma once

// The list layer shared by every engine: the state behind the media classes and the rules
// that derive their events from what the backend reports.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/media/media_engine.h"
#include "platform/media/media_player.h"
#include "platform/media/playback_backend.h"
#include "platform/media/uri.h"

namespace marrowvane::platform::media::detail {

// One lock for the whole layer: its calls are short and never wait for an engine, and a
// single lock leaves no order between lists, items and players to get wrong. Handlers never
// run while it is held.
std::mutex& LayerMutex();
EventToken NextEventToken();

template <typename... Args>
class EventList {
 public:
  using Function = std::function<void(Args...)>;
  EventToken Add(Function handler) {
    const EventToken token = NextEventToken();
    handlers_.emplace_back(token, std::make_shared<Function>(std::move(handler)));
    return token;
  }
  void Remove(EventToken token) {
    std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
  }
  bool Has(EventToken token) const {
    return std::any_of(handlers_.begin(), handlers_.end(), [token](const auto& e) { return e.first == token; });
  }
  std::vector<std::pair<EventToken, std::shared_ptr<Function>>> Snapshot() const { return handlers_; }

 private:
  std::vector<std::pair<EventToken, std::shared_ptr<Function>>> handlers_;
};

// Calls the handlers of |list| with |args|, off the layer lock; a handler removed (or a
// player closed, as |live| tells) before its turn is skipped, and a handler's error stays
// with the handler.
template <typename List, typename Live, typename... Args>
void RaiseEvent(const List& list, Live live, const Args&... args) {
  std::vector<std::pair<EventToken, std::shared_ptr<typename List::Function>>> handlers;
  {
    std::lock_guard lock(LayerMutex());
    if (!live()) return;
    handlers = list.Snapshot();
  }
  for (auto& [token, handler] : handlers) {
    {
      std::lock_guard lock(LayerMutex());
      if (!live() || !list.Has(token)) continue;
    }
    try {
      (*handler)(args...);
    } catch (...) {
    }
  }
}

struct SourceState {
  std::shared_ptr<MediaEngine> engine;
  std::string name;
  Uri uri;
  bool isFile = false;
  std::string location;
};

struct ItemState {
  std::shared_ptr<MediaEngine> engine;
  std::string name;
  std::shared_ptr<SourceState> source;
  TimeSpan start{0};
  std::optional<TimeSpan> limit;
};

using ItemPtr = std::shared_ptr<ItemState>;
struct PlayerState;

struct ListState {
  std::shared_ptr<MediaEngine> engine;
  std::string name;
  std::vector<ItemPtr> items;
  std::unordered_set<const ItemState*> members;  // the items, for quick tests
  std::vector<ItemPtr> shuffled;
  bool shuffle = false;
  bool autoRepeat = false;
  std::optional<uint32_t> maxPlayedItemsToKeepOpen;
  ItemPtr starting;
  ItemPtr current;
  PlayerState* player = nullptr;  // the player this list is the source of; cleared as it closes
  EventList<const MediaPlaybackList&, const CurrentMediaPlaybackItemChangedEventArgs&> currentItemChanged;
  EventList<const MediaPlaybackList&, const MediaPlaybackItemFailedEventArgs&> itemFailed;

  // Items in the order they play.
  std::vector<ItemPtr> PlayOrder() const;
  std::optional<size_t> IndexOf(const ItemPtr& item) const;
};

struct PlayerState : BackendEvents, std::enable_shared_from_this<PlayerState> {
  enum class Phase { Idle, Opening, Opened, Ended, Failed };

  static std::shared_ptr<PlayerState> Create(std::shared_ptr<MediaEngine> engine);
  ~PlayerState() override;

  std::shared_ptr<MediaEngine> engine;
  std::string name;
  std::unique_ptr<PlaybackBackend> backend;  // none once closed
  bool closed = false;

  bool commandManagerEnabled = true;
  bool autoPlay = true;
  double volume = 1.0;
  double rate = 1.0;
  bool looping = false;
  std::shared_ptr<ListState> source;
  bool wantPlaying = false;

  // The current item's playback.
  uint64_t ticket = 0;
  Phase phase = Phase::Idle;
  MediaPlaybackState state = MediaPlaybackState::None;
  TimeSpan duration{0};
  TimeSpan position{0};  // item timeline, as last known at positionTime
  std::chrono::steady_clock::time_point positionTime;
  std::optional<TimeSpan> pendingPosition;  // set while opening
  bool seeking = false;  // a seek was asked for and has not completed
  bool buffering = false;
  double bufferingProgress = 0;
  double downloadProgress = 0;
  size_t failuresInARow = 0;

  EventList<const MediaPlayer&> mediaOpened, mediaEnded;
  EventList<const MediaPlayer&, const MediaPlayerFailedEventArgs&> mediaFailed;
  EventList<const MediaPlaybackSession&> stateChanged, durationChanged, bufferingChanged, downloadChanged,
      seekCompleted;

  // All below run with LayerMutex held.
  void Record(const std::string& call) const {
    if (engine->Records()) engine->Record(name + "." + call);
  }
  void ThrowIfClosed() const;
  TimeSpan CurrentPosition() const;
  void SetSource(std::shared_ptr<ListState> list);
  void Play();
  void Pause();
  void Seek(TimeSpan target);
  void SetVolume(double value);
  void SetRate(double value);
  void SetLooping(bool value);
  // Close's first half; the caller closes the returned backend after letting go of the lock.
  std::unique_ptr<PlaybackBackend> BeginClose();

  // The attached list changed.
  void ItemsAdded();
  void ItemRemoved(const ItemPtr& removed, const std::vector<ItemPtr>& orderBefore);
  void MoveTo(const ItemPtr& item);

  // Posts a task to the service thread; tasks hold only a weak reference.
  void Post(std::function<void(PlayerState&)> task);
  void Command(std::function<void(PlaybackBackend&)> command);
  void RaiseOnPlayer(EventList<const MediaPlayer&>& list);
  void RaiseOnSession(EventList<const MediaPlaybackSession&>& list);
  void RaiseFailed(MediaPlayerFailedEventArgs args);
  void RaiseCurrentItemChanged(ItemPtr oldItem, ItemPtr newItem, MediaPlaybackItemChangedReason reason);
  void RaiseItemFailed(ItemPtr item, MediaPlaybackItemError error);

  // Makes |item| current and opens it (none unloads).
  void StartItem(const ItemPtr& item, MediaPlaybackItemChangedReason reason);
  void SetState(MediaPlaybackState value);
  void SetDuration(TimeSpan value);
  void SetDownloadProgress(double value);
  void FreezePosition();
  bool Current(uint64_t reported) const { return !closed && reported == ticket && source && source->current; }
  ItemPtr NextAfter(const ItemPtr& item, bool wrap) const;

  // BackendEvents: called on the service thread without the lock.
  void OnOpened(uint64_t ticket, TimeSpan naturalDuration) override;
  void OnOpenFailed(uint64_t ticket, MediaErrorCode code, const std::string& detail) override;
  void OnEnded(uint64_t ticket) override;
  void OnPosition(uint64_t ticket, TimeSpan position) override;
  void OnDurationChanged(uint64_t ticket, TimeSpan naturalDuration) override;
  void OnBuffering(uint64_t ticket, bool buffering) override;
  void OnBufferingProgress(uint64_t ticket, double progress) override;
  void OnDownloadProgress(uint64_t ticket, double progress) override;
  void OnSeekCompleted(uint64_t ticket) override;
  void OnEngineFailed(MediaErrorCode code, const std::string& detail) override;
};

// An item's start time plus a position or a limit; both may come from outside at the ends
// of the range, so the sum saturates instead of wrapping round.
inline TimeSpan SaturatingAdd(TimeSpan a, TimeSpan b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a.count(), b.count(), &sum)) return TimeSpan{sum};
  return b.count() > 0 ? TimeSpan::max() : TimeSpan::min();
}

// The item's timeline length for a media of |natural| length.
TimeSpan TrimmedDuration(const ItemState& item, TimeSpan natural);
std::string DescribeTime(TimeSpan value);

}  // namespace marrowvane::platform::media::detail
