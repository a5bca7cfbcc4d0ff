#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/media_playback_list.h"
#include "platform/media/media_playback_session.h"
#include "platform/media/media_types.h"

namespace marrowvane::platform::media {

namespace detail {
struct PlayerState;
}

class MediaPlayer;

class MediaPlayerFailedEventArgs {
 public:
  MediaPlayerFailedEventArgs(MediaPlayerError error, std::u16string errorMessage, int32_t extendedErrorCode)
      : error_(error), message_(std::move(errorMessage)), extended_(extendedErrorCode) {}
  MediaPlayerError Error() const { return error_; }
  std::u16string ErrorMessage() const { return message_; }
  int32_t ExtendedErrorCode() const { return extended_; }

 private:
  MediaPlayerError error_;
  std::u16string message_;
  int32_t extended_;
};

// The switch for the desktop's own media controls of a player. Linux has none that this
// layer drives, so the switch is kept and reported, nothing more.
class MediaPlaybackCommandManager {
 public:
  bool IsEnabled() const;
  void IsEnabled(bool value);

  explicit MediaPlaybackCommandManager(std::shared_ptr<detail::PlayerState> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<detail::PlayerState> state_;
};

// Plays a playback list, one item at a time, on the media engine in use (see media_engine.h).
// No call waits for the engine; events arrive on the engine's own threads. Close (or the last
// copy going away) ends the player: no handler runs once Close has returned.
class MediaPlayer {
 public:
  using Handler = std::function<void(const MediaPlayer& sender)>;
  using FailedHandler = std::function<void(const MediaPlayer& sender, const MediaPlayerFailedEventArgs& args)>;

  MediaPlayer();
  MediaPlayer(std::nullptr_t) {}

  MediaPlaybackCommandManager CommandManager() const;
  MediaPlaybackSession PlaybackSession() const;

  // Whether setting a source starts playing; true for a new player.
  bool AutoPlay() const;
  void AutoPlay(bool value);
  // 0 to 1.
  double Volume() const;
  void Volume(double value);
  // Repeats the current item for ever.
  bool IsLoopingEnabled() const;
  void IsLoopingEnabled(bool value);

  MediaPlaybackList Source() const;
  // Opens the list's starting item (or its first in play order); nullptr stops and unloads.
  void Source(const MediaPlaybackList& list);

  void Play();
  void Pause();
  void Close();

  EventToken MediaOpened(Handler handler) const;
  void MediaOpened(EventToken token) const;
  // The end of the list (not raised while auto-repeat or looping goes on).
  EventToken MediaEnded(Handler handler) const;
  void MediaEnded(EventToken token) const;
  // The engine itself failed; a failing item is reported by the list's ItemFailed.
  EventToken MediaFailed(FailedHandler handler) const;
  void MediaFailed(EventToken token) const;

  explicit operator bool() const { return state_ != nullptr; }
  friend bool operator==(const MediaPlayer& a, const MediaPlayer& b) { return a.state_ == b.state_; }

  const std::shared_ptr<detail::PlayerState>& State() const { return state_; }
  explicit MediaPlayer(std::shared_ptr<detail::PlayerState> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<detail::PlayerState> state_;
};

}  // namespace marrowvane::platform::media
