#pragma once

#include <chrono>
#include <cstdint>

namespace marrowvane::platform::media {

// Media times count 100-nanosecond units, as the playback classes this layer stands in for do.
using TimeSpan = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

// Names one subscription to an event; handing it back removes that handler.
using EventToken = int64_t;

enum class MediaPlaybackState { None = 0, Opening = 1, Buffering = 2, Playing = 3, Paused = 4 };

enum class MediaPlayerError { Unknown = 0, Aborted = 1, NetworkError = 2, DecodingError = 3, SourceNotSupported = 4 };

enum class MediaPlaybackItemErrorCode {
  None = 0,
  Aborted = 1,
  NetworkError = 2,
  DecodingError = 3,
  SourceNotSupportedError = 4,
  EncryptionError = 5,
};

enum class MediaPlaybackItemChangedReason { InitialItem = 0, EndOfStream = 1, Error = 2, AppRequested = 3 };

// CurrentItemIndex when a list has no current item.
inline constexpr uint32_t kNoCurrentItemIndex = 0xFFFFFFFFu;

}  // namespace marrowvane::platform::media
