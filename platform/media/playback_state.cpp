/*
 * Drives the player state machine behind the media classes. Public calls run under the layer lock,
 * update PlayerState and queue backend commands and event raises on the backend's service thread.
 * Backend reports arrive on that thread, take the lock themselves and count only while their
 * ticket matches the current opening; StartItem and unloads bump the ticket so older reports drop
 * out. Raises are posted tasks holding a weak player reference, and they call handlers off the
 * lock. Position is a last-known value plus the time it was taken, extrapolated by rate while
 * playing.
 */
#include "platform/media/playback_state.h"

#include <atomic>
#include <unordered_set>

namespace marrowvane::platform::media::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Only network and open failures get item codes of their own; every other engine code, missing
// files and unsupported formats included, becomes SourceNotSupportedError.
MediaPlaybackItemErrorCode ItemErrorFor(MediaErrorCode code) {
  switch (code) {
    case MediaErrorCode::NetworkError: return MediaPlaybackItemErrorCode::NetworkError;
    case MediaErrorCode::OpenFailed: return MediaPlaybackItemErrorCode::DecodingError;
    default: return MediaPlaybackItemErrorCode::SourceNotSupportedError;
  }
}

// Builds a PlatformError only for its text, so engine failures read exactly like thrown errors,
// detail appended.
std::u16string EngineMessage(MediaErrorCode code, const std::string& detail) {
  return PlatformError(code, detail).Message();
}

}  // namespace

// A function-local static, so it exists before first use from any file and its construction is
// thread-safe by the language rules.
std::mutex& LayerMutex() {
  static std::mutex mutex;
  return mutex;
}

// Pre-incremented from one shared counter, so the first token is 1 and tokens never repeat across
// event lists.
EventToken NextEventToken() {
  static std::atomic<EventToken> next{0};
  return ++next;
}

// Example: natural 60 s, start 10 s, limit 30 s gives min(50, 30) = 30 s. A start past the end
// gives 0, and an unknown or zero natural length gives 0 whatever the limit.
TimeSpan TrimmedDuration(const ItemState& item, TimeSpan natural) {
  if (natural <= TimeSpan{0}) return TimeSpan{0};
  TimeSpan length = std::max(TimeSpan{0}, natural - item.start);
  if (item.limit) length = std::min(length, *item.limit);
  return length;
}

// The raw count of 100-nanosecond units, not seconds.
std::string DescribeTime(TimeSpan value) { return std::to_string(value.count()); }

// With shuffle on, takes the shuffled items still in the list, each once, then appends any list
// item shuffled lacks, in list order. For example, items A,B,C with shuffled C,X,C give C,A,B.
std::vector<ItemPtr> ListState::PlayOrder() const {
  if (!shuffle) return items;
  std::unordered_set<const ItemState*> members, placed;
  for (const auto& item : items) members.insert(item.get());
  std::vector<ItemPtr> order;
  order.reserve(items.size());
  for (const auto& item : shuffled)
    if (members.count(item.get()) && placed.insert(item.get()).second) order.push_back(item);
  for (const auto& item : items)
    if (placed.insert(item.get()).second) order.push_back(item);
  return order;
}

// Compares pointers, not contents. Callers test the optional's presence for membership, so an item
// at index 0 still counts as present.
std::optional<size_t> ListState::IndexOf(const ItemPtr& item) const {
  if (!item) return std::nullopt;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) return i;
  return std::nullopt;
}

// The backend gets only a weak reference as its event sink, so it never keeps the player alive.
std::shared_ptr<PlayerState> PlayerState::Create(std::shared_ptr<MediaEngine> engine) {
  auto player = std::make_shared<PlayerState>();
  player->engine = std::move(engine);
  player->name = player->engine->NextName("player");
  player->backend = player->engine->CreateBackend(std::weak_ptr<BackendEvents>(player));
  return player;
}

PlayerState::~PlayerState() {
  // The last copy went away without Close. The layer never lets go of a player while it holds
  // the lock, so taking it here is safe; lists see this player until BeginClose detached it.
  std::unique_ptr<PlaybackBackend> closing;
  {
    std::lock_guard lock(LayerMutex());
    closing = BeginClose();
  }
  // Closed after the lock is released because Close may join the service thread, whose report
  // handlers take that same lock.
  if (closing) closing->Close();
}

void PlayerState::ThrowIfClosed() const {
  if (closed) throw PlatformError(MediaErrorCode::Closed);
}

// A task that runs after the last strong reference is gone does nothing, since the weak reference
// no longer locks.
void PlayerState::Post(std::function<void(PlayerState&)> task) {
  // No backend means BeginClose already moved it out, so the task is dropped.
  if (!backend) return;
  backend->Post([weak = weak_from_this(), task = std::move(task)] {
    if (auto self = weak.lock()) task(*self);
  });
}

void PlayerState::Command(std::function<void(PlaybackBackend&)> command) {
  if (!backend) return;
  // The backend outlives every task it runs: closing stops the tasks before it goes.
  backend->Post([b = backend.get(), command = std::move(command)] { command(*b); });
}

// The sender is built when the task runs, and RaiseEvent rechecks closed before each handler, so a
// Close between posting and running silences the event.
void PlayerState::RaiseOnPlayer(EventList<const MediaPlayer&>& list) {
  Post([&list](PlayerState& self) {
    const MediaPlayer sender(self.shared_from_this());
    RaiseEvent(list, [&self] { return !self.closed; }, sender);
  });
}

void PlayerState::RaiseOnSession(EventList<const MediaPlaybackSession&>& list) {
  Post([&list](PlayerState& self) {
    const MediaPlaybackSession sender(self.shared_from_this());
    RaiseEvent(list, [&self] { return !self.closed; }, sender);
  });
}

void PlayerState::RaiseFailed(MediaPlayerFailedEventArgs args) {
  Post([args = std::move(args)](PlayerState& self) {
    const MediaPlayer sender(self.shared_from_this());
    RaiseEvent(self.mediaFailed, [&self] { return !self.closed; }, sender, args);
  });
}

void PlayerState::RaiseCurrentItemChanged(ItemPtr oldItem, ItemPtr newItem, MediaPlaybackItemChangedReason reason) {
  // The list is captured at posting time, so the event goes to the list that was the source then,
  // even if the source changes before the task runs.
  Post([list = source, oldItem = std::move(oldItem), newItem = std::move(newItem), reason](PlayerState& self) {
    const MediaPlaybackList sender(list);
    const CurrentMediaPlaybackItemChangedEventArgs args{MediaPlaybackItem(oldItem), MediaPlaybackItem(newItem), reason};
    RaiseEvent(list->currentItemChanged, [&self] { return !self.closed; }, sender, args);
  });
}

void PlayerState::RaiseItemFailed(ItemPtr item, MediaPlaybackItemError error) {
  Post([list = source, item = std::move(item), error](PlayerState& self) {
    const MediaPlaybackList sender(list);
    const MediaPlaybackItemFailedEventArgs args{MediaPlaybackItem(item), error};
    RaiseEvent(list->itemFailed, [&self] { return !self.closed; }, sender, args);
  });
}

void PlayerState::SetState(MediaPlaybackState value) {
  if (state == value) return;
  state = value;
  RaiseOnSession(stateChanged);
}

void PlayerState::SetDuration(TimeSpan value) {
  if (duration == value) return;
  duration = value;
  RaiseOnSession(durationChanged);
}

void PlayerState::SetDownloadProgress(double value) {
  if (downloadProgress == value) return;
  downloadProgress = value;
  RaiseOnSession(downloadChanged);
}

TimeSpan PlayerState::CurrentPosition() const {
  if (phase == Phase::Opening) return pendingPosition.value_or(TimeSpan{0});
  if (phase != Phase::Opened || state != MediaPlaybackState::Playing || seeking) return position;
  const auto elapsed = std::chrono::duration_cast<TimeSpan>(Clock::now() - positionTime);
  TimeSpan now = position + TimeSpan{static_cast<int64_t>(static_cast<double>(elapsed.count()) * rate)};
  if (duration > TimeSpan{0}) now = std::min(now, duration);
  return now;
}

// Settles the extrapolated time into position and restarts the clock. Play, Pause, SetRate and
// buffering changes call it first so time already elapsed is not rescaled by the new rate or
// state.
void PlayerState::FreezePosition() {
  position = CurrentPosition();
  positionTime = Clock::now();
}

// An item not in the play order, or the last one, yields the first item when wrapping and null
// otherwise.
ItemPtr PlayerState::NextAfter(const ItemPtr& item, bool wrap) const {
  const auto order = source->PlayOrder();
  if (order.empty()) return nullptr;
  auto at = std::find(order.begin(), order.end(), item);
  if (at != order.end() && ++at != order.end()) return *at;
  return wrap ? order.front() : nullptr;
}

void PlayerState::StartItem(const ItemPtr& item, MediaPlaybackItemChangedReason reason) {
  ItemPtr old = source->current;
  source->current = item;
  // The ticket is bumped before any command is queued, so late reports about the previous opening
  // fail Current.
  ++ticket;
  pendingPosition.reset();
  seeking = false;
  buffering = false;
  position = TimeSpan{0};
  positionTime = Clock::now();
  SetDuration(TimeSpan{0});
  // Null to null raises nothing; any other change is reported with the given reason.
  if (old || item) RaiseCurrentItemChanged(old, item, reason);
  if (!item) {
    phase = Phase::Idle;
    Command([](PlaybackBackend& b) { b.Unload(); });
    SetState(MediaPlaybackState::None);
    return;
  }
  phase = Phase::Opening;
  SetDownloadProgress(0);
  OpenRequest request{ticket, item->source->isFile, item->source->location, item->start, item->limit};
  // The backend opens already paused unless play was asked for, so autoPlay and an early Play
  // decide whether it starts.
  const bool paused = !wantPlaying;
  Command([request, paused](PlaybackBackend& b) { b.Open(request, paused); });
  SetState(MediaPlaybackState::Opening);
}

void PlayerState::SetSource(std::shared_ptr<ListState> list) {
  ThrowIfClosed();
  Record("Source(" + (list ? list->name : std::string("null")) + ")");
  // Re-setting the same list is still recorded but changes nothing and raises no event.
  if (list == source) return;
  // The check runs before the old source is detached, so a refused call leaves the player as it
  // was.
  if (list && list->player && list->player != this) throw PlatformError(MediaErrorCode::SourceInUse);
  if (source) source->player = nullptr;
  source = std::move(list);
  // Detaching bumps the ticket so old reports are ignored. It raises no item change, and the old
  // list keeps its current item.
  if (!source) {
    ++ticket;
    phase = Phase::Idle;
    position = TimeSpan{0};
    Command([](PlaybackBackend& b) { b.Unload(); });
    SetDuration(TimeSpan{0});
    SetState(MediaPlaybackState::None);
    return;
  }
  source->player = this;
  if (autoPlay) wantPlaying = true;
  ItemPtr initial;
  // Initial item, first match wins: the starting item if still present, then the previous current
  // item if still present, then the head of the play order. An empty list gives null, which
  // StartItem treats as unload.
  if (source->starting && source->IndexOf(source->starting)) initial = source->starting;
  else if (source->current && source->IndexOf(source->current)) initial = source->current;
  else if (!source->items.empty()) initial = source->PlayOrder().front();
  // Cleared so StartItem reports the change as coming from no item.
  source->current = nullptr;
  StartItem(initial, MediaPlaybackItemChangedReason::InitialItem);
}

void PlayerState::ItemsAdded() {
  // Only a list with no current item starts playing, so adding to a running list never interrupts
  // it.
  if (closed || source->current || source->items.empty()) return;
  ItemPtr initial = source->starting && source->IndexOf(source->starting) ? source->starting : source->PlayOrder().front();
  StartItem(initial, MediaPlaybackItemChangedReason::InitialItem);
}

void PlayerState::ItemRemoved(const ItemPtr& removed, const std::vector<ItemPtr>& orderBefore) {
  if (closed || removed != source->current) return;
  ItemPtr next;
  // Takes the first item after the removed one, in the order from before removal, that is still
  // present. Failing that it takes the head of the new order, or null when the list is empty.
  auto at = std::find(orderBefore.begin(), orderBefore.end(), removed);
  for (; at != orderBefore.end(); ++at)
    if (*at != removed && source->IndexOf(*at)) {
      next = *at;
      break;
    }
  if (!next && !source->items.empty()) next = source->PlayOrder().front();
  StartItem(next, MediaPlaybackItemChangedReason::AppRequested);
}

void PlayerState::MoveTo(const ItemPtr& item) {
  if (closed || item == source->current) return;
  StartItem(item, MediaPlaybackItemChangedReason::AppRequested);
}

void PlayerState::Play() {
  ThrowIfClosed();
  Record("Play()");
  wantPlaying = true;
  switch (phase) {
    case Phase::Ended:
      // Playing again after the end starts the last item over.
      phase = Phase::Opened;
      position = TimeSpan{0};
      positionTime = Clock::now();
      // Marked as seeking so position reports are ignored until the seek back to the item's start
      // completes.
      seeking = true;
      Command([t = ticket, start = source->current->start](PlaybackBackend& b) { b.Seek(t, start); });
      Command([](PlaybackBackend& b) { b.SetPaused(false); });
      SetState(MediaPlaybackState::Playing);
      break;
    case Phase::Opened:
      FreezePosition();
      Command([](PlaybackBackend& b) { b.SetPaused(false); });
      SetState(buffering ? MediaPlaybackState::Buffering : MediaPlaybackState::Playing);
      break;
    // Only the backend is unpaused here; OnOpened later sees wantPlaying and sets Playing.
    case Phase::Opening:
      Command([](PlaybackBackend& b) { b.SetPaused(false); });
      break;
    default:
      break;
  }
}

void PlayerState::Pause() {
  ThrowIfClosed();
  Record("Pause()");
  // The wish and the pause command go out in every phase; the visible state changes only once
  // opened.
  FreezePosition();
  wantPlaying = false;
  Command([](PlaybackBackend& b) { b.SetPaused(true); });
  if (phase == Phase::Opened) SetState(MediaPlaybackState::Paused);
}

// Targets are item time, clamped to 0 and to a known duration, then shifted by the item's start.
// With start 10 s, target 90 s and duration 60 s, the backend is sent 70 s.
void PlayerState::Seek(TimeSpan target) {
  ThrowIfClosed();
  Record("PlaybackSession.Position(" + DescribeTime(target) + ")");
  target = std::max(target, TimeSpan{0});
  if (duration > TimeSpan{0}) target = std::min(target, duration);
  if (phase == Phase::Opening) {
    // Only the latest target is kept; OnOpened applies it.
    pendingPosition = target;
    return;
  }
  // Dropped in Idle or Failed. From Ended it returns to Opened without changing the state.
  if (phase != Phase::Opened && phase != Phase::Ended) return;
  phase = Phase::Opened;
  position = target;
  positionTime = Clock::now();
  seeking = true;
  Command([t = ticket, at = SaturatingAdd(source->current->start, target)](PlaybackBackend& b) { b.Seek(t, at); });
}

void PlayerState::SetVolume(double value) {
  ThrowIfClosed();
  // A negated range test, so NaN is refused too; the same holds for the rate's (0, 100] range
  // below.
  if (!(value >= 0 && value <= 1)) throw PlatformError(MediaErrorCode::InvalidArgument);
  Record("Volume(" + std::to_string(value) + ")");
  volume = value;
  Command([value](PlaybackBackend& b) { b.SetVolume(value); });
}

void PlayerState::SetRate(double value) {
  ThrowIfClosed();
  if (!(value > 0 && value <= 100)) throw PlatformError(MediaErrorCode::InvalidArgument);
  Record("PlaybackSession.PlaybackRate(" + std::to_string(value) + ")");
  // Elapsed time is settled at the old rate before the new one scales later extrapolation.
  FreezePosition();
  rate = value;
  Command([value](PlaybackBackend& b) { b.SetRate(value); });
}

void PlayerState::SetLooping(bool value) {
  ThrowIfClosed();
  Record(std::string("IsLoopingEnabled(") + (value ? "true" : "false") + ")");
  looping = value;
  Command([value](PlaybackBackend& b) { b.SetLooping(value); });
}

std::unique_ptr<PlaybackBackend> PlayerState::BeginClose() {
  // Only the first call returns the backend, so only one caller closes it; detaching the list
  // frees it for another player.
  if (closed) return nullptr;
  Record("Close()");
  closed = true;
  if (source) source->player = nullptr;
  source = nullptr;
  return std::move(backend);
}

void PlayerState::OnOpened(uint64_t reported, TimeSpan naturalDuration) {
  std::lock_guard lock(LayerMutex());
  // The phase check drops a second open report for the same ticket.
  if (!Current(reported) || phase != Phase::Opening) return;
  const ItemPtr item = source->current;
  phase = Phase::Opened;
  // A success resets the failure run that stops OnOpenFailed from cycling.
  failuresInARow = 0;
  SetDuration(TrimmedDuration(*item, naturalDuration));
  if (item->source->isFile) SetDownloadProgress(1);
  position = pendingPosition.value_or(TimeSpan{0});
  positionTime = Clock::now();
  // A seek asked for while opening is sent now, shifted by the item's start and marked as seeking,
  // so early position reports cannot overwrite it.
  if (pendingPosition) {
    seeking = true;
    Command([t = ticket, at = SaturatingAdd(item->start, *pendingPosition)](PlaybackBackend& b) { b.Seek(t, at); });
    pendingPosition.reset();
  }
  SetState(wantPlaying ? MediaPlaybackState::Playing : MediaPlaybackState::Paused);
  RaiseOnPlayer(mediaOpened);
}

void PlayerState::OnOpenFailed(uint64_t reported, MediaErrorCode code, const std::string& detail) {
  std::lock_guard lock(LayerMutex());
  // Also accepted while Opened, so a failure during playback moves on like one during opening.
  if (!Current(reported) || (phase != Phase::Opening && phase != Phase::Opened)) return;
  const ItemPtr failed = source->current;
  phase = Phase::Failed;
  RaiseItemFailed(failed, MediaPlaybackItemError(ItemErrorFor(code), static_cast<int32_t>(code)));
  // Go on with the next item, but never round a list whose every item fails.
  ++failuresInARow;
  // With three items, the third failure in a row makes the count 3, which is not below 3, so the
  // player stops instead of trying another item. Without autoRepeat, NextAfter also stops at the
  // list's end.
  ItemPtr next = failuresInARow < source->items.size() ? NextAfter(failed, source->autoRepeat) : nullptr;
  if (next) {
    StartItem(next, MediaPlaybackItemChangedReason::Error);
  } else {
    Command([](PlaybackBackend& b) { b.Unload(); });
    SetState(MediaPlaybackState::None);
  }
}

void PlayerState::OnEnded(uint64_t reported) {
  std::lock_guard lock(LayerMutex());
  if (!Current(reported) || phase != Phase::Opened) return;
  const ItemPtr item = source->current;
  // Looping seeks back to the item's start without changing phase, state or current item, and
  // raises no event.
  if (looping) {
    position = TimeSpan{0};
    positionTime = Clock::now();
    Command([t = ticket, start = item->start](PlaybackBackend& b) { b.Seek(t, start); });
    return;
  }
  // In the Ended phase CurrentPosition returns this stored value, so it reads the item's full
  // length.
  position = duration;
  positionTime = Clock::now();
  if (ItemPtr next = NextAfter(item, source->autoRepeat)) {
    StartItem(next, MediaPlaybackItemChangedReason::EndOfStream);
    return;
  }
  // At the end of a non-repeating list the player stays on the last item, paused; a later Play
  // starts that item over.
  phase = Phase::Ended;
  wantPlaying = false;
  Command([](PlaybackBackend& b) { b.SetPaused(true); });
  SetState(MediaPlaybackState::Paused);
  RaiseOnPlayer(mediaEnded);
}

void PlayerState::OnPosition(uint64_t reported, TimeSpan value) {
  std::lock_guard lock(LayerMutex());
  if (!Current(reported) || phase != Phase::Opened || seeking) return;
  // Reports arrive in media time: media 75 s with start 10 s and duration 60 s becomes 60 s.
  // Reports are ignored while a seek is pending so they cannot undo it.
  value = std::max(TimeSpan{0}, value - source->current->start);
  if (duration > TimeSpan{0}) value = std::min(value, duration);
  position = value;
  positionTime = Clock::now();
}

void PlayerState::OnDurationChanged(uint64_t reported, TimeSpan naturalDuration) {
  std::lock_guard lock(LayerMutex());
  if (!Current(reported) || phase != Phase::Opened) return;
  SetDuration(TrimmedDuration(*source->current, naturalDuration));
}

void PlayerState::OnBuffering(uint64_t reported, bool value) {
  std::lock_guard lock(LayerMutex());
  if (!Current(reported) || phase != Phase::Opened || buffering == value) return;
  FreezePosition();
  buffering = value;
  // Only Playing and Buffering swap. A paused player just records the flag, and Play later picks
  // Buffering from it.
  if (state == MediaPlaybackState::Playing || state == MediaPlaybackState::Buffering)
    SetState(value ? MediaPlaybackState::Buffering : MediaPlaybackState::Playing);
}

void PlayerState::OnBufferingProgress(uint64_t reported, double progress) {
  std::lock_guard lock(LayerMutex());
  // Taken in any phase of the current ticket, unlike position and duration reports.
  if (!Current(reported) || bufferingProgress == progress) return;
  bufferingProgress = progress;
  RaiseOnSession(bufferingChanged);
}

void PlayerState::OnDownloadProgress(uint64_t reported, double progress) {
  std::lock_guard lock(LayerMutex());
  // Local files got progress 1 at opening, so their reports are ignored.
  if (!Current(reported) || source->current->source->isFile) return;
  SetDownloadProgress(std::clamp(progress, 0.0, 1.0));
}

void PlayerState::OnSeekCompleted(uint64_t reported) {
  std::lock_guard lock(LayerMutex());
  if (!Current(reported) || !seeking) return;
  seeking = false;
  // Extrapolation restarts from the seek target at completion time, not from when the seek was
  // asked.
  positionTime = Clock::now();
  RaiseOnSession(seekCompleted);
}

void PlayerState::OnEngineFailed(MediaErrorCode code, const std::string& detail) {
  std::lock_guard lock(LayerMutex());
  // Carries no ticket and does not advance to another item. Once the phase is Failed, from this or
  // from an item failure with nothing left to try, a further engine failure raises nothing.
  if (closed || phase == Phase::Failed) return;
  phase = Phase::Failed;
  ++ticket;  // nothing more of the current opening counts
  SetState(MediaPlaybackState::None);
  // Only network errors get their own player error kind; the numeric code is passed along with the
  // text.
  const MediaPlayerError kind =
      code == MediaErrorCode::NetworkError ? MediaPlayerError::NetworkError : MediaPlayerError::Unknown;
  RaiseFailed(MediaPlayerFailedEventArgs(kind, EngineMessage(code, detail), static_cast<int32_t>(code)));
}

}  // namespace marrowvane::platform::media::detail
