/*
 * Builds the text and the exception object for each media failure. MessageFor maps a code to a
 * fixed UTF-8 sentence, and the constructors store that sentence, with any detail, as the
 * runtime_error message. Message converts that stored text to UTF-16 through Qt.
 */
#include "platform/media/platform_error.h"

#include <QString>

namespace marrowvane::platform::media {

std::string PlatformError::MessageFor(MediaErrorCode code) {
  switch (code) {
    case MediaErrorCode::InvalidAddress: return "The address is not a valid absolute address.";
    case MediaErrorCode::UnsupportedAddress: return "Only file, http and https addresses can be played.";
    case MediaErrorCode::InvalidArgument: return "The value does not fall within the expected range.";
    case MediaErrorCode::IndexOutOfRange: return "The index is out of range.";
    case MediaErrorCode::Closed: return "The object has been closed.";
    case MediaErrorCode::SourceInUse: return "The playback list is already the source of another player.";
    case MediaErrorCode::FileNotFound: return "The file could not be found.";
    case MediaErrorCode::NotAFile: return "The address does not name a file.";
    case MediaErrorCode::UnsupportedFormat: return "The file's format is not supported.";
    case MediaErrorCode::NothingToPlay: return "The media holds no audio that can be played.";
    case MediaErrorCode::OpenFailed: return "The media could not be opened.";
    case MediaErrorCode::NetworkError: return "The media could not be read from the network.";
    case MediaErrorCode::AudioOutputFailed: return "The audio output could not be opened.";
    case MediaErrorCode::EngineFailed: return "The media engine stopped working.";
  }
  // Reached when the value matches no enumerator, as an out-of-range integer passed through the
  // int32_t overload does.
  return "Unknown media error.";
}

std::string PlatformError::MessageFor(int32_t code) { return MessageFor(static_cast<MediaErrorCode>(code)); }

PlatformError::PlatformError(MediaErrorCode code) : std::runtime_error(MessageFor(code)), code_(code) {}

// A non-empty detail follows after one space, so FileNotFound with detail "a.mp3" reads "The file
// could not be found. a.mp3". An empty detail gives the bare sentence.
PlatformError::PlatformError(MediaErrorCode code, const std::string& detail)
    : std::runtime_error(detail.empty() ? MessageFor(code) : MessageFor(code) + " " + detail), code_(code) {}

// Decodes the stored UTF-8 what() text with QString::fromUtf8, so engine detail bytes pass through
// Qt's UTF-8 decoding on the way to UTF-16.
std::u16string PlatformError::Message() const { return QString::fromUtf8(what()).toStdU16String(); }

}  // namespace marrowvane::platform::media
