#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/media_engine.h"
#include "platform/media/media_player.h"
#include "platform/media/platform_error.h"

namespace marrowvane::platform::media {

class FakeWorker;

// A scripted engine for tests. The media classes behave as on libmpv, but what an opening
// gives is scripted (or, for a local WAV file, read from its header), time passes on the
// steady clock, and nothing is heard. Every call is logged with the names of the objects
// ("player1.Play()", "list1.Items.InsertAt(0, item2)"), and a test can raise any event with
// any arguments; events arrive on the engine's own threads.
class FakeMediaEngine : public MediaEngine {
 public:
  struct Media {
    TimeSpan duration{0};
    std::optional<MediaErrorCode> failure;  // the opening fails with this code
    bool holdOpening = false;               // the opening waits for CompleteOpening or FailOpening
  };

  FakeMediaEngine();
  ~FakeMediaEngine() override;

  // Scripts what opening |location| gives: a file's path, or a web address as encoded.
  void Script(const std::string& location, Media media);

  std::vector<std::string> Calls() const;
  void ClearCalls();
  static std::string NameOf(const MediaPlayer& player);
  static std::string NameOf(const MediaPlaybackList& list);
  static std::string NameOf(const MediaPlaybackItem& item);

  // Players and lists made on this engine that still exist, oldest first.
  std::vector<MediaPlayer> Players() const;
  std::vector<MediaPlaybackList> Lists() const;

  // Reports of the engine under |player| about its current opening, as libmpv would give them.
  void CompleteOpening(const MediaPlayer& player, TimeSpan duration);
  void FailOpening(const MediaPlayer& player, MediaErrorCode code);
  void EndItem(const MediaPlayer& player);
  void ReportBuffering(const MediaPlayer& player, bool buffering);
  void ReportDownloadProgress(const MediaPlayer& player, double progress);
  void ReportEngineFailure(const MediaPlayer& player, MediaErrorCode code);

  // Raise one event with the given arguments and change nothing else. They run on the
  // service thread of the player (for a list without a player, the engine's own thread).
  enum class SessionEvent { PlaybackStateChanged, NaturalDurationChanged, BufferingProgressChanged,
                            DownloadProgressChanged, SeekCompleted };
  void RaiseMediaOpened(const MediaPlayer& player);
  void RaiseMediaEnded(const MediaPlayer& player);
  void RaiseMediaFailed(const MediaPlayer& player, const MediaPlayerFailedEventArgs& args);
  void RaiseSessionEvent(const MediaPlayer& player, SessionEvent event);
  void RaiseCurrentItemChanged(const MediaPlaybackList& list, const CurrentMediaPlaybackItemChangedEventArgs& args);
  void RaiseItemFailed(const MediaPlaybackList& list, const MediaPlaybackItemFailedEventArgs& args);

  // While set, no new player can start its engine: making a MediaPlayer raises this code.
  void FailNewPlayers(std::optional<MediaErrorCode> code);

  // Returns once everything raised or reported so far has been delivered.
  void WaitUntilIdle();

  // MediaEngine
  std::unique_ptr<detail::PlaybackBackend> CreateBackend(std::weak_ptr<detail::BackendEvents> events) override;
  bool Records() const override { return true; }
  void Record(const std::string& call) override;
  void Created(const MediaPlayer& player) override;
  void Created(const MediaPlaybackList& list) override;

  std::optional<Media> ScriptFor(const std::string& location) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, Media> scripts_;
  std::vector<std::weak_ptr<detail::PlayerState>> players_;
  std::vector<std::weak_ptr<detail::ListState>> lists_;
  std::optional<MediaErrorCode> failNewPlayers_;
  std::unique_ptr<FakeWorker> worker_;
};

}  // namespace marrowvane::platform::media
