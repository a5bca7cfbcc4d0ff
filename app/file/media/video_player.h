#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/file/media/media_block_rules.h"

struct mpv_handle;

namespace marrowvane {

class WakeSource;

struct VideoPlayerOptions {
  QString audioOutput;  // libmpv's "ao"; empty lets libmpv choose (tests use "null")
};

// One libmpv player for a video block. It plays local files only, with the media
// layer's restrictions: no configuration files, scripts, download helper, key
// bindings, saved state, files loaded beside the media, or references followed from
// inside a file. Its picture goes to a VideoOutput, which must be made before open().
//
// GUI thread only. libmpv's events reach the player through the event loop; the
// position, duration and playing signals fire only on changes. Destroying the player
// returns at once: libmpv shuts down on a clean-up thread, after its VideoOutput
// (if any) let go of it.
//
//   VideoPlayer player({.audioOutput = "null"});
//   VideoOutput output(player, textures);
//   player.open("/home/ada/Documents/quon_videos/quon_1_clip.mp4");   // paused
//   player.play();
class VideoPlayer : public QObject {
  Q_OBJECT
 public:
  using Options = VideoPlayerOptions;

  explicit VideoPlayer(Options options = {}, QObject* parent = nullptr);
  ~VideoPlayer() override;

  // False when libmpv could not start; every call then does nothing.
  bool isValid() const { return handle_ != nullptr; }

  // Opens the local file at |path| paused, at its start. The address is built from the
  // path as a "file:" URL, so "#", "%" and blanks in names are taken literally.
  void open(const QString& path);
  void play();
  void pause();
  // |done| runs on the GUI thread once libmpv has carried the seek out (also when it
  // failed), never after the player is gone.
  void seek(TimeSpan position, std::function<void()> done = {});

  TimeSpan position() const { return position_; }
  TimeSpan duration() const { return duration_; }
  bool playing() const { return playing_; }
  // At the end of the file (the player waits there, paused).
  bool atEnd() const { return atEnd_; }

  // libmpv's own counts of frames it dropped: late for the output, and skipped by the
  // decoder. Reads libmpv synchronously; for measurements.
  struct DropCounts {
    int64_t output = 0;
    int64_t decoder = 0;
  };
  DropCounts dropCounts() const;

  // For VideoOutput: the libmpv player, kept alive as long as a holder needs it.
  std::shared_ptr<mpv_handle> handle() const { return handle_; }

 signals:
  void positionChanged(marrowvane::TimeSpan position);
  void durationChanged(marrowvane::TimeSpan duration);
  void playingChanged(bool playing);
  // The file could not be opened or played.
  void failed();

 private:
  void drainEvents();
  void command(std::initializer_list<const char*> arguments, uint64_t tag = 0);

  std::shared_ptr<mpv_handle> handle_;
  std::unique_ptr<WakeSource> wake_;
  TimeSpan position_{0};
  TimeSpan duration_{0};
  bool playing_ = false;  // neither paused nor without a file
  bool paused_ = true;
  bool idleActive_ = true;
  bool atEnd_ = false;
  uint64_t nextTag_ = 1;
  std::map<uint64_t, std::function<void()>> seeks_;
};

}  // namespace marrowvane
