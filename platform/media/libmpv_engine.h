#pragma once

#include <memory>
#include <string>

#include "platform/media/media_engine.h"

namespace marrowvane::platform::media {

// Plays on libmpv: one libmpv player per MediaPlayer, driven from a service thread of its
// own that also receives libmpv's events. Local files are opened as paths with references
// inside them refused; scripts, configuration files, key bindings and helper programs of
// libmpv are off. Only audio is played.
class LibmpvEngine : public MediaEngine {
 public:
  struct Options {
    std::string audioOutput;  // libmpv's "ao"; empty lets libmpv choose (tests use "null")
  };

  LibmpvEngine();
  explicit LibmpvEngine(Options options);

  std::unique_ptr<detail::PlaybackBackend> CreateBackend(std::weak_ptr<detail::BackendEvents> events) override;

 private:
  Options options_;
};

}  // namespace marrowvane::platform::media
