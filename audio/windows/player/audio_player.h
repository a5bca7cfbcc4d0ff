#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/windows/audio_source_node.h"
#include "audio/windows/platform_thread_dispatcher.h"
#include "audio/windows/soundline_event_sink.h"
#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "platform/media/media_player.h"

namespace slwin {

// One player of the audio channel protocol: a media player whose source is one playback
// list with one item per leaf of the loaded audio-source tree. It serves its own method
// channel and sends its state on two event channels.
//
// Threads: everything runs on the platform thread. Media events arrive on the media
// service's threads; their handlers there only read the event's own arguments and post a
// task through the dispatcher, and a task meant for a replaced native player (another
// generation) or for a disposed player is dropped. Nothing here takes a lock.
//
// Lifetime: always owned through shared references (the plugin's list); callbacks hold
// weak ones. Dispose answers every held call and releases the native objects and the two
// event channels, but the method channel keeps answering "disposed" until the owner lets
// go of the player (or calls CloseChannel).
//
//   auto player = std::make_shared<AudioPlayer>("p1", messenger, dispatcher);
//   player->Initialize();  // "com.tessmar.soundline.methods.p1" is served from here on
class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  AudioPlayer(std::string id, marrowvane::BinaryMessenger* messenger,
              std::shared_ptr<PlatformThreadDispatcher> dispatcher);
  // Disposes, then closes the method channel.
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Once, right after construction, while a shared reference holds the player. Raises
  // the platform's error when the native player cannot be made.
  void Initialize();
  // Answers the held load ("abort") and plays, releases the native objects and the event
  // channels. Later calls on the method channel answer "disposed". Idempotent.
  void Dispose();
  // Removes the method channel's handler; the owner calls it when it drops the player.
  void CloseChannel();

  const std::string& id() const { return id_; }
  bool disposed() const { return disposed_; }

  // The player's method channel handler (validation, effect, broadcast, reply).
  void HandleMethodCall(const marrowvane::MethodCall& call, std::unique_ptr<marrowvane::MethodResult> result);

  // Sends the playback event map, then the player data map; a non-empty |errorMessage|
  // marks a failure. Nothing once disposed or without a native player.
  void BroadcastPlaybackEvent(const std::string& errorMessage);

  // Set while a recovery broadcast of this player is queued or running.
  std::atomic<bool> recoveryPending{false};

 private:
  using PlayerTask = std::function<void(AudioPlayer&)>;
  using Poster = std::function<void(PlayerTask)>;
  using Clock = std::chrono::steady_clock;

  // Native objects and their events.
  void ResetNative();
  void ReleaseNative();
  Poster Enqueue();
  void Subscribe(const Poster& post);
  void RunPosted(const PlayerTask& task);
  // Controls after a native player that could not be rebuilt answer an error.
  void RequireNative() const;

  // Loading and answers.
  void StartLoad(AudioSourceNode tree, int64_t initialIndex, int64_t initialPosition,
                 std::unique_ptr<marrowvane::MethodResult> result);
  void Load(AudioSourceNode tree, int64_t initialIndex, int64_t initialPosition);
  marrowvane::platform::media::MediaPlaybackItem CreatePlaybackItem(const marrowvane::EncodableMap& leaf) const;
  void OnMediaOpened();
  void HoldPosition(int64_t position);
  void ApplyModes();
  void ApplyShuffleOrder();
  void AbortPendingLoad(const std::string& message);
  void AnswerEmptyLoad();
  void CompletePendingPlays();

  // Playback controls, after validation.
  // Takes the call over once it is held.
  void Play(std::unique_ptr<marrowvane::MethodResult>& result);
  void Pause();
  void Stop();
  void SetVolume(double volume);
  void SetSpeed(double speed);
  void SetLoopMode(int32_t mode);
  void SetShuffleMode(int32_t mode);
  void SetShuffleOrder(const AudioSourceNode& parsed);
  void Seek(int64_t index, int64_t position);

  // Events, failure and playlist changes.
  void OnMediaEnded();
  void OnItemFailed(const marrowvane::platform::media::MediaPlaybackItem& item, const std::string& message);
  void FailPlayback(const std::string& message);
  void ApplyPlaylistMutation(const std::string& method, const marrowvane::EncodableMap& arguments);
  void ReconcileItems(const std::vector<marrowvane::platform::media::MediaPlaybackItem>& wanted);
  int32_t ProcessingState() const;

  std::string id_;
  marrowvane::BinaryMessenger* messenger_;
  std::shared_ptr<PlatformThreadDispatcher> dispatcher_;
  std::unique_ptr<marrowvane::MethodChannel> methodChannel_;
  std::unique_ptr<SoundlineEventSink> eventSink_;
  std::unique_ptr<SoundlineEventSink> dataSink_;

  marrowvane::platform::media::MediaPlayer mediaPlayer_{nullptr};
  marrowvane::platform::media::MediaPlaybackList playbackList_{nullptr};
  std::vector<std::function<void()>> revokers_;

  AudioSourceNode tree_;
  std::vector<marrowvane::EncodableMap> leaves_;
  std::unique_ptr<marrowvane::MethodResult> pendingLoad_;
  std::deque<std::unique_ptr<marrowvane::MethodResult>> pendingPlays_;
  uint64_t generation_ = 0;

  bool disposed_ = false;
  bool loaded_ = false;
  bool loading_ = false;
  bool failed_ = false;
  bool completed_ = false;
  bool playing_ = false;
  bool pendingSeek_ = false;
  int64_t pendingSeekPosition_ = 0;
  bool holdActive_ = false;
  int64_t heldPosition_ = 0;
  Clock::time_point holdDeadline_{};
  int64_t reportedIndex_ = 0;
  marrowvane::platform::media::MediaPlaybackItem startingItem_{nullptr};
  int32_t loopMode_ = 0;
  int32_t shuffleMode_ = 0;
  double volume_ = 1.0;
  double speed_ = 1.0;
};

}  // namespace slwin
