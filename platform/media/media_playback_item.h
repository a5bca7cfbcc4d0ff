#pragma once

#include <memory>
#include <optional>

#include "platform/media/media_source.h"
#include "platform/media/media_types.h"

namespace marrowvane::platform::media {

namespace detail {
struct ItemState;
}

// One entry of a playback list: a source, optionally trimmed to start later and to play for
// at most a given time. Its timeline starts at the start time: position 0 is the start time
// and the natural duration is the trimmed length. Copies share one item; == tells identity.
class MediaPlaybackItem {
 public:
  MediaPlaybackItem(std::nullptr_t) {}
  explicit MediaPlaybackItem(const MediaSource& source);
  static MediaPlaybackItem CreateWithStartTime(const MediaSource& source, TimeSpan startTime);
  static MediaPlaybackItem CreateWithStartTimeAndDurationLimit(const MediaSource& source, TimeSpan startTime,
                                                               TimeSpan durationLimit);

  MediaSource Source() const;
  TimeSpan StartTime() const;
  std::optional<TimeSpan> DurationLimit() const;

  explicit operator bool() const { return state_ != nullptr; }
  friend bool operator==(const MediaPlaybackItem& a, const MediaPlaybackItem& b) { return a.state_ == b.state_; }

  const std::shared_ptr<detail::ItemState>& State() const { return state_; }
  explicit MediaPlaybackItem(std::shared_ptr<detail::ItemState> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<detail::ItemState> state_;
};

}  // namespace marrowvane::platform::media
