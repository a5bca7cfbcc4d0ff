/*
 * Turns a captured exception into what the app is told. DescribeError rethrows it and picks a
 * reply code from the exception's type. DescribeCallbackError keeps only the message text. Both
 * fall back to a fixed text for anything they do not recognise.
 */
#include "player_errors.h"

#include "audio/windows/argument_error.h"
#include "platform/media/platform_error.h"

namespace slwin {

using marrowvane::platform::media::PlatformError;

ErrorReply DescribeError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ArgumentError& e) {
    return {"argument_error", e.what()};
  } catch (const PlatformError& e) {
    return {"native_error", e.what()};
  } catch (const std::exception& e) {
    // A std::exception with an empty message falls through to the fixed text, so the app never
    // gets an empty message.
    if (*e.what() != '\0') return {"native_error", e.what()};
  } catch (...) {
  }
  return {"native_error", "Unknown native playback error"};
}

std::string DescribeCallbackError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ArgumentError& e) {
    // Only these two types keep their own text here; any other exception, std::exception included,
    // gets the fixed callback text.
    return e.what();
  } catch (const PlatformError& e) {
    return e.what();
  } catch (...) {
  }
  return "Native playback callback failed";
}

}  // namespace slwin
