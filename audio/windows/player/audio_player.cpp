/*
 * Runs one audio player: it builds a native media player with one playback list, turns a loaded
 * audio-source tree into one playback item per leaf, and drives play, pause, stop, seek, volume,
 * speed, loop and shuffle on them. Initialize must run once while a shared reference holds the
 * player. It wires the method channel and the event sinks' failure callbacks through weak
 * references, then builds the native objects. Each rebuild of the native objects bumps
 * generation_, so media events still queued for the old ones are dropped. A load call waits in
 * pendingLoad_ and play calls wait in pendingPlays_ until the media opens, ends or fails, or the
 * player is disposed.
 */
#include "audio_player.h"

#include <QString>
#include <stdexcept>

#include "audio/windows/argument_error.h"
#include "audio/windows/recovery_broadcast.h"
#include "player_errors.h"
#include "player_time.h"
#include "platform/media/media_source.h"
#include "platform/media/uri.h"

namespace slwin {

using marrowvane::EncodableMap;
using marrowvane::EncodableValue;
using marrowvane::MethodResult;
using marrowvane::platform::media::MediaPlaybackItem;
using marrowvane::platform::media::MediaPlaybackList;
using marrowvane::platform::media::MediaPlayer;
using marrowvane::platform::media::MediaSource;
using marrowvane::platform::media::Uri;

namespace {

// Each prefix is joined with the player's id to name its method channel and its two event
// channels, so every player gets channels of its own.
const std::string kMethodsPrefix = "com.tessmar.soundline.methods.";
const std::string kEventsPrefix = "com.tessmar.soundline.events.";
const std::string kDataPrefix = "com.tessmar.soundline.data.";

// Only spaces are written out; everything else of the address reaches the platform as the
// app gave it.
std::string EscapeSpaces(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Each space becomes three characters, so "my song.mp3" becomes "my%20song.mp3"; the reserve
  // above covers only the unescaped length.
  for (char c : text) {
    if (c == ' ')
      escaped += "%20";
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace

// Only the channels are built here. The method handler, the sink callbacks and the native objects
// wait for Initialize, which needs weak_from_this and so cannot run inside the constructor.
AudioPlayer::AudioPlayer(std::string id, marrowvane::BinaryMessenger* messenger,
                         std::shared_ptr<PlatformThreadDispatcher> dispatcher)
    : id_(std::move(id)),
      messenger_(messenger),
      dispatcher_(std::move(dispatcher)),
      methodChannel_(std::make_unique<marrowvane::MethodChannel>(messenger_, kMethodsPrefix + id_)),
      eventSink_(std::make_unique<SoundlineEventSink>(messenger_, kEventsPrefix + id_)),
      dataSink_(std::make_unique<SoundlineEventSink>(messenger_, kDataPrefix + id_)) {}

AudioPlayer::~AudioPlayer() {
  // Dispose runs first so that held calls are answered while the method channel still exists.
  Dispose();
  CloseChannel();
}

void AudioPlayer::Initialize() {
  // The handler keeps only a weak reference, so a call that arrives after the owner dropped the
  // player is answered "disposed" instead of reaching a freed object.
  methodChannel_->SetMethodCallHandler([weak = weak_from_this()](const marrowvane::MethodCall& call,
                                                                  std::unique_ptr<MethodResult> result) {
    const auto player = weak.lock();
    if (!player) {
      result->Error("disposed", "Player has been disposed");
      return;
    }
    player->HandleMethodCall(call, std::move(result));
  });
  // A send failure on either event channel posts a recovery broadcast through the dispatcher,
  // unless the player is already gone.
  for (SoundlineEventSink* sink : {eventSink_.get(), dataSink_.get()}) {
    sink->SetFailureCallback([weak = weak_from_this()] {
      if (const auto player = weak.lock()) PostRecoveryBroadcast(*player, player->dispatcher_);
    });
  }
  ResetNative();
}

void AudioPlayer::CloseChannel() { methodChannel_.reset(); }

void AudioPlayer::Dispose() {
  // A second call, such as the destructor's after a "dispose" method call, does nothing.
  if (disposed_) return;
  disposed_ = true;
  ++generation_;  // every media event still queued for this player is stale now
  // The held calls are answered before the native objects and the sinks are released.
  AbortPendingLoad("Player disposed");
  CompletePendingPlays();
  ReleaseNative();
  eventSink_.reset();
  dataSink_.reset();
}

void AudioPlayer::ResetNative() {
  // The generation is bumped before anything is released. Events already posted by the old
  // objects' handlers are then discarded when they run, and the Enqueue below captures the new
  // value.
  ++generation_;
  ReleaseNative();
  try {
    mediaPlayer_ = MediaPlayer();
    playbackList_ = MediaPlaybackList();
    // Transport controls and autoplay are off, so playback starts only on a play call; volume and
    // speed carry over from the previous native player.
    mediaPlayer_.CommandManager().IsEnabled(false);
    mediaPlayer_.AutoPlay(false);
    mediaPlayer_.Volume(volume_);
    mediaPlayer_.PlaybackSession().PlaybackRate(speed_);
    playbackList_.MaxPlayedItemsToKeepOpen(2u);
    // The handlers are subscribed only after both objects exist, and they capture this
    // generation's poster.
    Subscribe(Enqueue());
  } catch (...) {
    // Half-made native objects are not kept: the controls then find none and say so.
    ReleaseNative();
    // The error still reaches the caller. StartLoad turns it into a playback failure, and
    // Initialize lets it propagate.
    throw;
  }
}

void AudioPlayer::ReleaseNative() {
  // The handlers are revoked before Close so that the closing player posts nothing more; a revoker
  // that throws does not stop the others.
  for (auto& revoke : revokers_) {
    try {
      revoke();
    } catch (...) {
    }
  }
  revokers_.clear();
  if (mediaPlayer_) {
    try {
      mediaPlayer_.Close();
    } catch (...) {
    }
  }
  // RequireNative checks for these nulls after a rebuild has failed.
  mediaPlayer_ = nullptr;
  playbackList_ = nullptr;
}

void AudioPlayer::RequireNative() const {
  if (!mediaPlayer_ || !playbackList_) throw std::runtime_error("The native player is not available; load again");
}

void AudioPlayer::StartLoad(AudioSourceNode tree, int64_t initialIndex, int64_t initialPosition,
                            std::unique_ptr<MethodResult> result) {
  // An earlier unanswered load is answered "abort" first, so at most one load call is held at a
  // time.
  AbortPendingLoad("Replaced by a new load");
  // This is cleared before the new call is held, so that a failure of this load gets past
  // FailPlayback's once-only check.
  failed_ = false;
  pendingLoad_ = std::move(result);
  try {
    Load(std::move(tree), initialIndex, initialPosition);
  } catch (...) {
    // The load is held by now, so FailPlayback answers it with an error.
    FailPlayback(DescribeError(std::current_exception()).message);
  }
}

void AudioPlayer::Load(AudioSourceNode tree, int64_t initialIndex, int64_t initialPosition) {
  const int64_t count = CountLeaves(tree);
  // The index must lie within the leaves, except that an empty tree accepts only 0. With 3 leaves,
  // for example, an index of 3 or -1 is rejected, and so is any negative position.
  if (initialIndex < 0 || (count == 0 && initialIndex != 0) || (count > 0 && initialIndex >= count) ||
      initialPosition < 0)
    throw ArgumentError("Invalid initial index or position");
  std::vector<EncodableMap> leaves;
  leaves.reserve(static_cast<size_t>(count));
  FlattenLeaves(tree, leaves);
  // Every item is made before anything of the player changes, so a bad address leaves the
  // previous native objects, tree and leaves as they were.
  std::vector<MediaPlaybackItem> items;
  items.reserve(leaves.size());
  for (const EncodableMap& leaf : leaves) items.push_back(CreatePlaybackItem(leaf));

  // Only here is the old native player replaced; its generation ends, so its late events are
  // dropped.
  ResetNative();
  holdActive_ = false;
  heldPosition_ = 0;
  tree_ = std::move(tree);
  leaves_ = std::move(leaves);
  // An empty tree has nothing to open, so it is never loading and is answered right away below.
  loading_ = !items.empty();
  loaded_ = true;
  failed_ = false;
  completed_ = false;
  // The initial position is applied in OnMediaOpened once the list has opened.
  pendingSeek_ = true;
  pendingSeekPosition_ = initialPosition;
  // While loading, this index is broadcast as the current one, because the list may not report one
  // yet.
  reportedIndex_ = initialIndex;

  auto list = playbackList_.Items();
  for (const MediaPlaybackItem& item : items) list.Append(item);
  if (!items.empty()) {
    // startingItem_ lets OnItemFailed tell the starting item's failure from the failures of other
    // items while the list opens.
    startingItem_ = items[static_cast<size_t>(initialIndex)];
    playbackList_.StartingItem(startingItem_);
  } else {
    startingItem_ = nullptr;
  }
  ApplyModes();
  // The state goes out before the load is answered.
  BroadcastPlaybackEvent({});
  if (items.empty()) {
    AnswerEmptyLoad();
    CompletePendingPlays();
  } else {
    mediaPlayer_.Source(playbackList_);  // the load is answered once the list has opened
  }
}

MediaPlaybackItem AudioPlayer::CreatePlaybackItem(const EncodableMap& leaf) const {
  const std::string& type = RequireString(leaf, "type");
  const bool clipping = type == "clipping";
  // A clipping leaf takes its address from its child map; any other type reads "uri" from the leaf
  // itself.
  const EncodableMap& uriSource = clipping ? RequireMap(leaf, "child") : leaf;
  const std::string uri = EscapeSpaces(RequireString(uriSource, "uri"));
  // The UTF-8 address goes through QString to the UTF-16 string that Uri takes.
  const MediaSource source = MediaSource::CreateFromUri(Uri(QString::fromUtf8(uri.data(), static_cast<qsizetype>(uri.size())).toStdU16String()));
  if (!clipping) return MediaPlaybackItem(source);
  const int64_t start = OptionalInt(leaf, "start", 0);
  const int64_t end = OptionalInt(leaf, "end", -1);
  // An end of -1 (absent) clips only the start. Otherwise the limit is end minus start, so a start
  // of 2,000,000 and an end of 5,000,000 give a 3,000,000 microsecond limit.
  if (end < 0) return MediaPlaybackItem::CreateWithStartTime(source, ToTimeSpan(start));
  return MediaPlaybackItem::CreateWithStartTimeAndDurationLimit(source, ToTimeSpan(start), ToTimeSpan(end - start));
}

void AudioPlayer::OnMediaOpened() {
  // After a failure, or with no leaves, a late open event changes nothing.
  if (failed_ || leaves_.empty()) return;
  loading_ = false;
  // With loading_ false, any later item failure fails playback, so the starting item no longer
  // needs tracking.
  startingItem_ = nullptr;
  auto session = mediaPlayer_.PlaybackSession();
  // A position is pending only after a load, or after a seek or playlist change that moved to
  // another item.
  if (pendingSeek_) {
    HoldPosition(pendingSeekPosition_);
    session.Position(ToTimeSpan(pendingSeekPosition_));
    pendingSeek_ = false;
  }
  // Autoplay is off, so a play call that arrived while the list was opening starts here.
  if (playing_) mediaPlayer_.Play();
  BroadcastPlaybackEvent({});
  if (pendingLoad_) {
    int64_t duration = 0;
    try {
      // A duration that cannot be read yet counts as 0 and is answered as null.
      duration = ToMicroseconds(session.NaturalDuration());
    } catch (...) {
    }
    // The result is moved out before it is answered, so the load is answered only once.
    const auto load = std::move(pendingLoad_);
    load->Success(EncodableMap{{"duration", duration > 0 ? EncodableValue(duration) : EncodableValue()}});
  }
}

void AudioPlayer::HoldPosition(int64_t position) {
  // For two seconds, or until the next completed seek, broadcasts report this position instead of
  // the session's, which may still show the old one.
  holdActive_ = true;
  heldPosition_ = position;
  holdDeadline_ = Clock::now() + std::chrono::seconds(2);
}

void AudioPlayer::ApplyModes() {
  // A loopMode_ of 1 loops the current item, 2 repeats the whole list, and 0 does neither.
  mediaPlayer_.IsLoopingEnabled(loopMode_ == 1);
  playbackList_.AutoRepeatEnabled(loopMode_ == 2);
  playbackList_.ShuffleEnabled(shuffleMode_ == 1);
  ApplyShuffleOrder();
}

// Runs whether shuffling is on or not, so the platform holds the app's order the moment
// shuffling is turned on.
void AudioPlayer::ApplyShuffleOrder() {
  if (leaves_.empty()) return;
  std::vector<int64_t> order;
  order.reserve(leaves_.size());
  // The tree gives the order as leaf indices; an order of 2, 0, 1 puts the third item first.
  AppendShuffledIndices(tree_, order, 0);
  const auto items = playbackList_.Items();
  std::vector<MediaPlaybackItem> shuffled;
  shuffled.reserve(order.size());
  for (int64_t index : order) shuffled.push_back(items.GetAt(static_cast<uint32_t>(index)));
  playbackList_.SetShuffledItems(shuffled);
}

void AudioPlayer::AbortPendingLoad(const std::string& message) {
  if (const auto load = std::move(pendingLoad_)) load->Error("abort", message);
}

void AudioPlayer::AnswerEmptyLoad() {
  // An empty list has no duration, so the load answers with null.
  if (const auto load = std::move(pendingLoad_)) load->Success(EncodableMap{{"duration", EncodableValue()}});
}

void AudioPlayer::CompletePendingPlays() {
  auto plays = std::move(pendingPlays_);
  // Clearing puts the moved-from deque into a known empty state before any result is answered.
  pendingPlays_.clear();
  for (const auto& play : plays) play->Success(EncodableMap{});
}

void AudioPlayer::Play(std::unique_ptr<MethodResult>& result) {
  RequireNative();
  mediaPlayer_.Play();
  playing_ = true;
  // The call is held until playback ends or fails, or the player is disposed.
  pendingPlays_.push_back(std::move(result));
  // After an end or a failure there is nothing left to wait for, so the call is answered right
  // after the broadcast.
  const bool answerNow = completed_ || failed_;
  completed_ = false;
  // From here the call is held: an error goes to the failure path, which answers it.
  try {
    BroadcastPlaybackEvent({});
  } catch (...) {
    FailPlayback(DescribeError(std::current_exception()).message);
  }
  if (answerNow) CompletePendingPlays();
}

void AudioPlayer::Pause() {
  RequireNative();
  mediaPlayer_.Pause();
  playing_ = false;
}

void AudioPlayer::Stop() {
  RequireNative();
  mediaPlayer_.Pause();
  playing_ = false;
  // Stop is a pause plus a return to position 0; the caller answers the held plays.
  mediaPlayer_.PlaybackSession().Position(ToTimeSpan(0));
}

void AudioPlayer::SetVolume(double volume) {
  RequireNative();
  mediaPlayer_.Volume(volume);
  // This is stored only after the native call succeeds, and ResetNative reapplies it to every new
  // native player.
  volume_ = volume;
}

void AudioPlayer::SetSpeed(double speed) {
  RequireNative();
  mediaPlayer_.PlaybackSession().PlaybackRate(speed);
  speed_ = speed;
}

void AudioPlayer::SetLoopMode(int32_t mode) {
  RequireNative();
  loopMode_ = mode;
  ApplyModes();
}

void AudioPlayer::SetShuffleMode(int32_t mode) {
  RequireNative();
  shuffleMode_ = mode;
  ApplyModes();
}

void AudioPlayer::SetShuffleOrder(const AudioSourceNode& parsed) {
  // The order is applied to a copy of the tree, so a bad order or a missing native player leaves
  // tree_ unchanged.
  AudioSourceNode copy = tree_;
  CopyShuffleOrders(copy, parsed);
  RequireNative();
  tree_ = std::move(copy);
  ApplyShuffleOrder();
}

void AudioPlayer::Seek(int64_t index, int64_t position) {
  RequireNative();
  completed_ = false;
  // An index of -1 keeps the reported index and seeks within the current item.
  if (index >= 0) reportedIndex_ = index;
  if (index == -1 || index == static_cast<int64_t>(playbackList_.CurrentItemIndex())) {
    HoldPosition(position);
    mediaPlayer_.PlaybackSession().Position(ToTimeSpan(position));
  } else {
    // The position is applied once the other item has opened.
    pendingSeek_ = true;
    pendingSeekPosition_ = position;
    HoldPosition(position);
    // The hold reports the target position while the other item opens.
    playbackList_.MoveTo(static_cast<uint32_t>(index));
  }
  if (playing_) mediaPlayer_.Play();
}

}  // namespace slwin
