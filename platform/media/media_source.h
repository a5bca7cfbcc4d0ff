#pragma once

#include <memory>

#include "platform/media/uri.h"

namespace marrowvane::platform::media {

namespace detail {
struct SourceState;
}

// Where an item's media comes from. Only file, http and https addresses are taken: a file
// address names a local path (no host, or "localhost"; no query or fragment).
class MediaSource {
 public:
  MediaSource(std::nullptr_t) {}
  // Raises PlatformError (UnsupportedAddress) for any other address.
  static MediaSource CreateFromUri(const Uri& uri);

  explicit operator bool() const { return state_ != nullptr; }
  friend bool operator==(const MediaSource& a, const MediaSource& b) { return a.state_ == b.state_; }

  const std::shared_ptr<detail::SourceState>& State() const { return state_; }
  explicit MediaSource(std::shared_ptr<detail::SourceState> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<detail::SourceState> state_;
};

}  // namespace marrowvane::platform::media
