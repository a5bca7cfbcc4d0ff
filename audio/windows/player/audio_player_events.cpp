// What flows back to the app: media events, broadcasts, the failure path, and playlist
// changes reconciled into the native list.
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <unordered_set>

#include "audio/windows/argument_error.h"
#include "audio_player.h"
#include "engine/standard_codec.h"
#include "player_errors.h"
#include "player_time.h"
#include "platform/media/platform_error.h"

namespace slwin {

using marrowvane::EncodableMap;
using marrowvane::EncodableValue;
using marrowvane::platform::media::CurrentMediaPlaybackItemChangedEventArgs;
using marrowvane::platform::media::EventToken;
using marrowvane::platform::media::kNoCurrentItemIndex;
using marrowvane::platform::media::MediaPlaybackItem;
using marrowvane::platform::media::MediaPlaybackItemFailedEventArgs;
using marrowvane::platform::media::MediaPlaybackList;
using marrowvane::platform::media::MediaPlaybackSession;
using marrowvane::platform::media::MediaPlaybackState;
using marrowvane::platform::media::MediaPlayer;
using marrowvane::platform::media::MediaPlayerFailedEventArgs;
using marrowvane::platform::media::PlatformError;

namespace {

// Microseconds buffered, from the length of the item and the share downloaded.
int64_t BufferedPositionFor(int64_t duration, double progress) {
  // For example, a duration of 10,000,000 with progress 0.25 gives 2,500,000. Progress that is
  // NaN, infinite, zero or negative gives 0, and progress of 1 or more gives the whole duration.
  if (duration <= 0 || !std::isfinite(progress) || progress <= 0) return 0;
  if (progress >= 1) return duration;
  return static_cast<int64_t>(static_cast<double>(duration) * progress);
}

// A local file counts as fully buffered.
bool IsLocalFile(const EncodableMap& leaf) {
  const EncodableMap* source = &leaf;
  if (const auto* type = FindArgument(leaf, "type"); type && type->Is<std::string>() && *type->Get<std::string>() == "clipping") {
    const auto* child = FindArgument(leaf, "child");
    // A clipping leaf whose child is missing or not a map counts as not local.
    if (!child || !child->Is<EncodableMap>()) return false;
    source = child->Get<EncodableMap>();
  }
  const auto* uri = FindArgument(*source, "uri");
  // An rfind at position 0 tests only whether the address starts with "file:".
  return uri && uri->Is<std::string>() && uri->Get<std::string>()->rfind("file:", 0) == 0;
}

}  // namespace

AudioPlayer::Poster AudioPlayer::Enqueue() {
  // The poster captures the generation now in effect. A task it posts runs only if, on the
  // platform thread, the player still exists, is not disposed and has not been rebuilt since.
  return [player = weak_from_this(), dispatcher = std::weak_ptr<PlatformThreadDispatcher>(dispatcher_),
          generation = generation_](PlayerTask task) {
    const auto strong = dispatcher.lock();
    // Once the dispatcher is gone, events are dropped.
    if (!strong) return;
    strong->Post([player, generation, task = std::move(task)] {
      const auto target = player.lock();
      // Events of a replaced or released native player never act.
      if (!target || target->disposed_ || target->generation_ != generation) return;
      target->RunPosted(task);
    });
  };
}

void AudioPlayer::RunPosted(const PlayerTask& task) {
  try {
    // A posted task has no call to answer, so its exception becomes a playback failure.
    task(*this);
  } catch (...) {
    FailPlayback(DescribeCallbackError(std::current_exception()));
  }
}

// On the media service's threads the handlers only read their event's arguments and post.
void AudioPlayer::Subscribe(const Poster& post) {
  // Copies of the handles let each revoker keep its own reference to the object it unsubscribes
  // from.
  const MediaPlayer player = mediaPlayer_;
  const MediaPlaybackList list = playbackList_;
  const MediaPlaybackSession session = mediaPlayer_.PlaybackSession();
  // Each session change subscribed with this handler only sends the state again.
  const auto broadcast = [post](const MediaPlaybackSession&) {
    post([](AudioPlayer& self) { self.BroadcastPlaybackEvent({}); });
  };
  using SessionEvent = EventToken (MediaPlaybackSession::*)(MediaPlaybackSession::Handler) const;
  using SessionRevoke = void (MediaPlaybackSession::*)(EventToken) const;
  const auto onSession = [&](SessionEvent add, SessionRevoke remove, MediaPlaybackSession::Handler handler) {
    const EventToken token = (session.*add)(std::move(handler));
    // Each subscription adds its revoker, which ReleaseNative runs before closing the player.
    revokers_.push_back([session, remove, token] { (session.*remove)(token); });
  };

  onSession(&MediaPlaybackSession::PlaybackStateChanged, &MediaPlaybackSession::PlaybackStateChanged, broadcast);
  onSession(&MediaPlaybackSession::NaturalDurationChanged, &MediaPlaybackSession::NaturalDurationChanged, broadcast);
  onSession(&MediaPlaybackSession::BufferingProgressChanged, &MediaPlaybackSession::BufferingProgressChanged,
            broadcast);
  onSession(&MediaPlaybackSession::DownloadProgressChanged, &MediaPlaybackSession::DownloadProgressChanged,
            broadcast);
  onSession(&MediaPlaybackSession::SeekCompleted, &MediaPlaybackSession::SeekCompleted,
            [post](const MediaPlaybackSession&) {
              post([](AudioPlayer& self) {
                // A completed seek ends the hold, so the session's own position is reported again.
                self.holdActive_ = false;
                self.BroadcastPlaybackEvent({});
              });
            });

  EventToken token = player.MediaOpened([post](const MediaPlayer&) {
    post([](AudioPlayer& self) { self.OnMediaOpened(); });
  });
  revokers_.push_back([player, token] { player.MediaOpened(token); });
  token = player.MediaEnded([post](const MediaPlayer&) { post([](AudioPlayer& self) { self.OnMediaEnded(); }); });
  revokers_.push_back([player, token] { player.MediaEnded(token); });
  token = player.MediaFailed([post](const MediaPlayer&, const MediaPlayerFailedEventArgs& args) {
    // The message is read and converted from UTF-16 on the event's thread, and only the string is
    // posted.
    const std::string message = QString::fromStdU16String(args.ErrorMessage()).toStdString();
    post([message](AudioPlayer& self) { self.FailPlayback(message); });
  });
  revokers_.push_back([player, token] { player.MediaFailed(token); });

  token = list.CurrentItemChanged([post](const MediaPlaybackList&, const CurrentMediaPlaybackItemChangedEventArgs&) {
    post([](AudioPlayer& self) {
      // Moving to another item clears completion.
      self.completed_ = false;
      self.BroadcastPlaybackEvent({});
    });
  });
  revokers_.push_back([list, token] { list.CurrentItemChanged(token); });
  token = list.ItemFailed([post](const MediaPlaybackList&, const MediaPlaybackItemFailedEventArgs& args) {
    const MediaPlaybackItem item = args.Item();
    // Only the item handle and the message text cross to the platform thread.
    const std::string message = PlatformError::MessageFor(args.Error().ExtendedError());
    post([item, message](AudioPlayer& self) { self.OnItemFailed(item, message); });
  });
  revokers_.push_back([list, token] { list.ItemFailed(token); });
}

void AudioPlayer::OnMediaEnded() {
  // With looping on, an end is not a completion, and play calls stay held.
  if (loopMode_ != 0) return;
  completed_ = true;
  BroadcastPlaybackEvent({});
  // Held play calls are answered after the completed state has gone out.
  CompletePendingPlays();
}

// While a list opens only its starting item's failure counts.
void AudioPlayer::OnItemFailed(const MediaPlaybackItem& item, const std::string& message) {
  // While a list is opening, a failure of any other item is ignored; once it has opened, every
  // item failure fails playback.
  if (!loading_ || item == startingItem_) FailPlayback(message);
}

int32_t AudioPlayer::ProcessingState() const {
  // The checks run in order: 0 when failed or nothing is loaded, 4 when completed, 1 while
  // loading, 3 for an empty list; otherwise the session's state gives 1 when opening, 2 when
  // buffering, and 3 else.
  if (failed_ || !loaded_) return 0;
  if (completed_) return 4;
  if (loading_) return 1;
  if (leaves_.empty()) return 3;
  switch (mediaPlayer_.PlaybackSession().PlaybackState()) {
    case MediaPlaybackState::Opening: return 1;
    case MediaPlaybackState::Buffering: return 2;
    default: return 3;
  }
}

void AudioPlayer::BroadcastPlaybackEvent(const std::string& errorMessage) {
  if (disposed_ || !mediaPlayer_) return;
  const MediaPlaybackSession session = mediaPlayer_.PlaybackSession();
  int64_t duration = 0;
  int64_t position = 0;
  double progress = 0;
  // Each reading may fail on its own; a failed one stays 0 and does not stop the others.
  try {
    duration = ToMicroseconds(session.NaturalDuration());
  } catch (...) {
  }
  try {
    position = ToMicroseconds(session.Position());
  } catch (...) {
  }
  try {
    progress = session.DownloadProgress();
  } catch (...) {
  }
  // During a hold the held position is reported, and the first broadcast after the deadline ends
  // the hold.
  if (holdActive_) {
    if (Clock::now() < holdDeadline_) {
      position = heldPosition_;
    } else {
      holdActive_ = false;
      heldPosition_ = 0;
    }
  }

  std::optional<int64_t> itemIndex;
  const uint32_t current = playbackList_ ? playbackList_.CurrentItemIndex() : kNoCurrentItemIndex;
  // An index outside leaves_ gives no current index.
  if (current != kNoCurrentItemIndex && current < leaves_.size()) {
    itemIndex = current;
    // A local file reports progress 1, so its buffered position is the whole duration.
    if (IsLocalFile(leaves_[current])) progress = 1;
  }
  // While loading, the index asked for by the load or seek is sent instead of the list's.
  const std::optional<int64_t> currentIndex = loading_ ? std::optional<int64_t>(reportedIndex_) : itemIndex;
  const int64_t updateTime = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();

  EncodableMap event{
      {"processingState", ProcessingState()},
      {"updatePosition", position},
      {"updateTime", updateTime},
      {"bufferedPosition", std::max(position, BufferedPositionFor(duration, progress))},
      {"duration", duration > 0 ? EncodableValue(duration) : EncodableValue()},
      {"currentIndex", currentIndex ? EncodableValue(*currentIndex) : EncodableValue()},
  };
  if (!errorMessage.empty()) {
    event["errorCode"] = int32_t{1};
    event["errorMessage"] = errorMessage;
  }
  eventSink_->Send(event);
  dataSink_->Send(EncodableMap{
      {"playing", playing_},
      {"volume", volume_},
      {"speed", speed_},
      {"loopMode", loopMode_},
      {"shuffleMode", shuffleMode_},
  });
}

void AudioPlayer::FailPlayback(const std::string& message) {
  // A playback attempt fails once; the next load starts afresh.
  if (failed_ || disposed_) return;
  // The flags are reset so the failed state reads as failed, not loading, completed or holding a
  // position.
  loading_ = false;
  failed_ = true;
  startingItem_ = nullptr;
  completed_ = false;
  holdActive_ = false;
  heldPosition_ = 0;
  try {
    // An empty message still marks the event as a failure, with a default text; the load is
    // answered with the message as given.
    BroadcastPlaybackEvent(message.empty() ? "Native media source failed" : message);
  } catch (...) {
    // A broadcast that fails must not keep the held calls below from being answered.
    std::fputs("[soundline_windows_plus] Unable to broadcast playback failure\n", stderr);
  }
  if (const auto load = std::move(pendingLoad_)) load->Error("1", message);
  CompletePendingPlays();
}

void AudioPlayer::ApplyPlaylistMutation(const std::string& method, const EncodableMap& arguments) {
  // The mutation runs on a copy, so a bad mutation or a missing native player leaves tree_ and the
  // list unchanged.
  AudioSourceNode tree = tree_;
  MutatePlaylistTree(tree, method, arguments);
  RequireNative();
  std::vector<EncodableMap> leaves;
  FlattenLeaves(tree, leaves);

  auto items = playbackList_.Items();
  std::vector<MediaPlaybackItem> old;
  old.reserve(items.Size());
  for (uint32_t i = 0, size = items.Size(); i < size; ++i) old.push_back(items.GetAt(i));
  const MediaPlaybackItem previous = playbackList_.CurrentItem();
  // These are kept so the player can go back to the playing item, where it was, if the change
  // moves the platform off it.
  const auto previousPosition = mediaPlayer_.PlaybackSession().Position();

  // An old item is reused for the first new leaf with an equal map; only leaves new to the
  // list get new items. Equal maps encode to equal bytes, which finds the candidates.
  std::map<std::vector<uint8_t>, std::deque<size_t>> unused;
  for (size_t i = 0; i < leaves_.size() && i < old.size(); ++i)
    unused[marrowvane::StandardCodec::Encode(leaves_[i])].push_back(i);
  // A failing CreatePlaybackItem throws before the native list is touched.
  std::vector<MediaPlaybackItem> wanted;
  wanted.reserve(leaves.size());
  for (const EncodableMap& leaf : leaves) {
    const auto candidates = unused.find(marrowvane::StandardCodec::Encode(leaf));
    // The encoding only finds candidates; the map comparison confirms them, and pop_front gives
    // each old item to one leaf only, so two equal leaves reuse two old items in order.
    if (candidates != unused.end() && !candidates->second.empty() && leaves_[candidates->second.front()] == leaf) {
      wanted.push_back(old[candidates->second.front()]);
      candidates->second.pop_front();
    } else {
      wanted.push_back(CreatePlaybackItem(leaf));
    }
  }
  ReconcileItems(wanted);

  tree_ = std::move(tree);
  leaves_ = std::move(leaves);
  if (!leaves_.empty() && !mediaPlayer_.Source()) mediaPlayer_.Source(playbackList_);  // a list that was empty
  ApplyModes();
  if (!wanted.empty() && previous) {
    const auto at = std::find(wanted.begin(), wanted.end(), previous);
    if (at != wanted.end() && !(playbackList_.CurrentItem() == previous)) {
      // The change made the platform leave the item that was playing: back to it, where it was.
      const auto index = static_cast<uint32_t>(at - wanted.begin());
      playbackList_.MoveTo(index);
      reportedIndex_ = index;
      pendingSeek_ = true;
      // OnMediaOpened seeks back to this position once the item has opened.
      pendingSeekPosition_ = ToMicroseconds(previousPosition);
    }
  }
  const bool emptied = leaves_.empty();
  if (emptied) {
    // An emptied list counts as completed, which ends the held load and plays.
    completed_ = true;
    loading_ = false;
    startingItem_ = nullptr;
  }
  // The held calls are answered after the state that ended them went out.
  try {
    BroadcastPlaybackEvent({});
  } catch (...) {
    // The held calls are answered even when sending the state failed, and then the error goes on.
    if (emptied) {
      AnswerEmptyLoad();
      CompletePendingPlays();
    }
    throw;
  }
  if (emptied) {
    AnswerEmptyLoad();
    CompletePendingPlays();
  }
}

// Brings the native list to |wanted| one entry at a time, so that entries that stay (and the
// one playing) stay in place. Entries no leaf reuses go first, from the end, so they are
// never moved along before they are removed.
void AudioPlayer::ReconcileItems(const std::vector<MediaPlaybackItem>& wanted) {
  auto items = playbackList_.Items();
  std::vector<MediaPlaybackItem> current;
  current.reserve(items.Size());
  for (uint32_t i = 0, size = items.Size(); i < size; ++i) current.push_back(items.GetAt(i));

  std::unordered_set<const void*> kept;
  // Items are compared by the address of their state object, that is, by identity rather than
  // content.
  for (const MediaPlaybackItem& item : wanted) kept.insert(item.State().get());
  // Going down from the end, a removal at j does not shift the indices still to be visited.
  for (size_t j = current.size(); j-- > 0;) {
    if (kept.count(current[j].State().get())) continue;
    items.RemoveAt(static_cast<uint32_t>(j));
    current.erase(current.begin() + static_cast<ptrdiff_t>(j));
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (i < current.size() && current[i] == wanted[i]) continue;
    // The search starts at i, since entries before i are final. With current A, B, C and wanted C,
    // A, B, C is found at 2, taken out and inserted at 0; A and B then match.
    const auto at = std::find(current.begin() + static_cast<ptrdiff_t>(std::min(i, current.size())), current.end(),
                              wanted[i]);
    if (at != current.end()) {
      items.RemoveAt(static_cast<uint32_t>(at - current.begin()));
      current.erase(at);
    }
    items.InsertAt(static_cast<uint32_t>(i), wanted[i]);
    current.insert(current.begin() + static_cast<ptrdiff_t>(i), wanted[i]);
  }
  // Entries left past the wanted length are removed from the end.
  while (current.size() > wanted.size()) {
    items.RemoveAtEnd();
    current.pop_back();
  }
}

}  // namespace slwin
