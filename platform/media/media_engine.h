#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace marrowvane::platform::media {

namespace detail {
class BackendEvents;
class PlaybackBackend;
}  // namespace detail

class MediaPlayer;
class MediaPlaybackList;

// What the media classes play on: libmpv in the program, a scripted fake in tests. Objects
// keep the engine that was in use when they were made.
class MediaEngine {
 public:
  virtual ~MediaEngine() = default;

  virtual std::unique_ptr<detail::PlaybackBackend> CreateBackend(std::weak_ptr<detail::BackendEvents> events) = 0;

  // A name for a new object of |kind| ("player", "list", "item", "source"), unique per engine.
  std::string NextName(std::string_view kind);

  // The fake keeps a log of calls; the names above tell the objects apart in it.
  virtual bool Records() const { return false; }
  virtual void Record(const std::string& call) {}
  virtual void Created(const MediaPlayer& player) {}
  virtual void Created(const MediaPlaybackList& list) {}

 private:
  std::map<std::string, uint64_t> counters_;
};

// The engine new objects use; the libmpv engine unless a ScopedMediaEngine chose another.
std::shared_ptr<MediaEngine> CurrentMediaEngine();

class ScopedMediaEngine {
 public:
  explicit ScopedMediaEngine(std::shared_ptr<MediaEngine> engine);
  ~ScopedMediaEngine();
  ScopedMediaEngine(const ScopedMediaEngine&) = delete;
  ScopedMediaEngine& operator=(const ScopedMediaEngine&) = delete;

 private:
  std::shared_ptr<MediaEngine> previous_;
};

}  // namespace marrowvane::platform::media
