#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/media_types.h"
#include "platform/media/platform_error.h"

namespace marrowvane::platform::media::detail {

// What a backend is asked to open: one item, trimmed as the item says.
struct OpenRequest {
  uint64_t ticket = 0;    // names this opening in every report about it
  bool isFile = false;    // a local path, else an http(s) address
  std::string location;   // the path's bytes, or the encoded address
  TimeSpan start{0};
  std::optional<TimeSpan> limit;
};

// Reports of a backend about its current opening; called on the backend's service thread.
// Positions and durations are in the media's own timeline.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  virtual void OnOpened(uint64_t ticket, TimeSpan naturalDuration) = 0;
  virtual void OnOpenFailed(uint64_t ticket, MediaErrorCode code, const std::string& detail) = 0;
  virtual void OnEnded(uint64_t ticket) = 0;
  virtual void OnPosition(uint64_t ticket, TimeSpan position) = 0;
  virtual void OnDurationChanged(uint64_t ticket, TimeSpan naturalDuration) = 0;
  virtual void OnBuffering(uint64_t ticket, bool buffering) = 0;
  virtual void OnBufferingProgress(uint64_t ticket, double progress) = 0;
  virtual void OnDownloadProgress(uint64_t ticket, double progress) = 0;
  virtual void OnSeekCompleted(uint64_t ticket) = 0;
  virtual void OnEngineFailed(MediaErrorCode code, const std::string& detail) = 0;
};

// Plays one item at a time for one player, on a service thread of its own. Every method but
// Post, OnServiceThread and Close runs on the service thread, inside posted tasks.
class PlaybackBackend {
 public:
  virtual ~PlaybackBackend() = default;

  // Any thread, never blocks: runs |task| on the service thread after the tasks posted before.
  // False (and the task dropped) once closing began.
  virtual bool Post(std::function<void()> task) = 0;
  virtual bool OnServiceThread() const = 0;

  virtual void Open(const OpenRequest& request, bool paused) = 0;
  virtual void Unload() = 0;
  virtual void SetPaused(bool paused) = 0;
  virtual void Seek(uint64_t ticket, TimeSpan position) = 0;
  virtual void SetVolume(double volume) = 0;
  virtual void SetRate(double rate) = 0;
  virtual void SetLooping(bool looping) = 0;

  // Any thread, once. No task or report starts after it returns; called off the service
  // thread it also joins that thread. The engine's own resources go afterwards, off the
  // caller's thread.
  virtual void Close() = 0;
};

// Joins finished service threads and frees what they leave, off the threads that close players.
void Reap(std::function<void()> job);

}  // namespace marrowvane::platform::media::detail
