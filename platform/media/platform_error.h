#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace marrowvane::platform::media {

// Codes of the failures the media classes report, and the text the platform gives for each.
enum class MediaErrorCode : int32_t {
  InvalidAddress = 1,      // not an absolute address
  UnsupportedAddress = 2,  // a scheme, host or form the media sources do not take
  InvalidArgument = 3,
  IndexOutOfRange = 4,
  Closed = 5,
  SourceInUse = 6,         // the list already feeds another player
  FileNotFound = 7,
  NotAFile = 8,
  UnsupportedFormat = 9,   // also a playlist or reference file given as media
  NothingToPlay = 10,
  OpenFailed = 11,
  NetworkError = 12,
  AudioOutputFailed = 13,
  EngineFailed = 14,
};

// A failed call of the media classes: a code and the platform's text for it.
class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(MediaErrorCode code);
  PlatformError(MediaErrorCode code, const std::string& detail);

  MediaErrorCode Code() const { return code_; }
  // The platform's text, in UTF-16 like the rest of the class interface.
  std::u16string Message() const;

  // The platform's text for a code, UTF-8.
  static std::string MessageFor(MediaErrorCode code);
  static std::string MessageFor(int32_t code);

 private:
  MediaErrorCode code_;
};

}  // namespace marrowvane::platform::media
