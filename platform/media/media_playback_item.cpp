/*
 * Builds playback items from a source, an optional start time and an optional duration limit, and
 * reads them back. All three creators go through MakeItem, which checks the arguments, names the
 * item, logs the call on a recording engine and returns the shared state that copies of the item
 * hold. The accessors only read that state.
 */
#include "platform/media/media_playback_item.h"

#include "platform/media/playback_state.h"

namespace marrowvane::platform::media {

namespace {

// A null source, a negative start or a negative limit raises InvalidArgument; a zero start or zero
// limit passes. The engine comes from the source's state, not from CurrentMediaEngine, so an item
// always uses the same engine as its source.
std::shared_ptr<detail::ItemState> MakeItem(const MediaSource& source, TimeSpan start, std::optional<TimeSpan> limit,
                                            const std::string& call) {
  if (!source || start < TimeSpan{0} || (limit && *limit < TimeSpan{0}))
    throw PlatformError(MediaErrorCode::InvalidArgument);
  auto engine = source.State()->engine;
  auto item = std::make_shared<detail::ItemState>(
      detail::ItemState{engine, engine->NextName("item"), source.State(), start, limit});
  if (engine->Records()) engine->Record(item->name + " = MediaPlaybackItem." + call);
  return item;
}

}  // namespace

// The log text is built before MakeItem checks anything, so it guards against a null source with
// an empty name; MakeItem then throws and nothing is logged.
MediaPlaybackItem::MediaPlaybackItem(const MediaSource& source)
    : state_(MakeItem(source, TimeSpan{0}, std::nullopt,
                      "Create(" + (source ? source.State()->name : std::string()) + ")")) {}

MediaPlaybackItem MediaPlaybackItem::CreateWithStartTime(const MediaSource& source, TimeSpan startTime) {
  return MediaPlaybackItem(MakeItem(source, startTime, std::nullopt,
                                    "CreateWithStartTime(" + (source ? source.State()->name : std::string()) + ", " +
                                        detail::DescribeTime(startTime) + ")"));
}

MediaPlaybackItem MediaPlaybackItem::CreateWithStartTimeAndDurationLimit(const MediaSource& source, TimeSpan startTime,
                                                                         TimeSpan durationLimit) {
  return MediaPlaybackItem(MakeItem(source, startTime, durationLimit,
                                    "CreateWithStartTimeAndDurationLimit(" +
                                        (source ? source.State()->name : std::string()) + ", " +
                                        detail::DescribeTime(startTime) + ", " + detail::DescribeTime(durationLimit) +
                                        ")"));
}

// Wraps the very source state the item was made with.
MediaSource MediaPlaybackItem::Source() const {
  return MediaSource(state_->source);
}

TimeSpan MediaPlaybackItem::StartTime() const { return state_->start; }

std::optional<TimeSpan> MediaPlaybackItem::DurationLimit() const { return state_->limit; }

}  // namespace marrowvane::platform::media
