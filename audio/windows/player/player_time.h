#pragma once

#include <cstdint>
#include <limits>

#include "platform/media/media_types.h"

namespace slwin {

// Channel times are microseconds, the media classes count 100-nanosecond units. The way
// in saturates at the ends of the 64-bit range, so a huge time the app sends becomes the
// largest time instead of wrapping round to a negative one.
inline marrowvane::platform::media::TimeSpan ToTimeSpan(int64_t microseconds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (microseconds > kMax / 10) return marrowvane::platform::media::TimeSpan{kMax};
  if (microseconds < kMin / 10) return marrowvane::platform::media::TimeSpan{kMin};
  return marrowvane::platform::media::TimeSpan{microseconds * 10};
}

// Toward zero, as integer division does.
inline int64_t ToMicroseconds(marrowvane::platform::media::TimeSpan time) { return time.count() / 10; }

}  // namespace slwin
