#pragma once

#include <functional>
#include <memory>

#include "platform/media/media_types.h"

namespace marrowvane::platform::media {

namespace detail {
struct PlayerState;
}

// The playback state of one player's current item. Readings never wait for the media engine.
class MediaPlaybackSession {
 public:
  using Handler = std::function<void(const MediaPlaybackSession& sender)>;

  MediaPlaybackState PlaybackState() const;
  // Position within the current item's timeline (0 at the item's start time).
  TimeSpan Position() const;
  void Position(TimeSpan value);
  // The current item's length (trimmed by its start time and duration limit); 0 while unknown.
  TimeSpan NaturalDuration() const;
  double PlaybackRate() const;
  void PlaybackRate(double value);
  // 0 to 1.
  double BufferingProgress() const;
  // 0 to 1; 1 for a local file once it has opened.
  double DownloadProgress() const;

  // Handlers run on the media service's threads, never on the calling thread.
  EventToken PlaybackStateChanged(Handler handler) const;
  void PlaybackStateChanged(EventToken token) const;
  EventToken NaturalDurationChanged(Handler handler) const;
  void NaturalDurationChanged(EventToken token) const;
  EventToken BufferingProgressChanged(Handler handler) const;
  void BufferingProgressChanged(EventToken token) const;
  EventToken DownloadProgressChanged(Handler handler) const;
  void DownloadProgressChanged(EventToken token) const;
  EventToken SeekCompleted(Handler handler) const;
  void SeekCompleted(EventToken token) const;

  friend bool operator==(const MediaPlaybackSession& a, const MediaPlaybackSession& b) { return a.state_ == b.state_; }

  explicit MediaPlaybackSession(std::shared_ptr<detail::PlayerState> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<detail::PlayerState> state_;
};

}  // namespace marrowvane::platform::media
