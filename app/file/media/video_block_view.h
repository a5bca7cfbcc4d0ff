#pragma once

#include <QFrame>
#include <QString>
#include <memory>

#include "app/core/store/quon_content_block.h"
#include "app/file/media/media_block_rules.h"

class QLabel;
class QSlider;
class QToolButton;

namespace marrowvane {

class TextureRegistrar;
class VideoOutput;
class VideoPlayer;
class VideoSurface;

// How a VideoBlockView plays.
struct VideoBlockOptions {
  // The engine's texture registrar (AppHost::textures()); null: a registrar of the
  // view's own, which works the same way.
  TextureRegistrar* textures = nullptr;
  // libmpv's audio output ("ao"); empty lets libmpv choose, tests use "null".
  QString audioOutput;
  // The folder whose files may play; empty: the user's media store
  // (media_block::defaultVideoFolder()).
  QString videoFolder;
};

// The File viewer's video block: the picture in a 16:9 area (fitted, centred, on
// black), a time slider, the position and the duration, and "Back 10 seconds",
// play/pause and "Forward 10 seconds". It plays through libmpv, whose frames reach
// the screen through a texture of the engine (VideoOutput, shown by a TextureView).
// The file opens at once, paused; play at the end starts it again. Only regular files inside the media store's video
// folder are opened (links resolved first); any other path, like a file libmpv cannot
// read, leaves the picture black, the times at zero and the slider off.
//
// GUI thread only. Destroying the view disposes its player and output; libmpv shuts
// down off the GUI thread.
//
//   VideoBlockOptions options;
//   options.textures = &host->textures();
//   layout->addWidget(new VideoBlockView(block, card, options));
//
// Children by object name: "picture" (the TextureView), "slider", "position",
// "duration", "back10", "playPause", "forward10".
class VideoBlockView : public QFrame {
  Q_OBJECT
 public:
  using Options = VideoBlockOptions;

  // |block| is a video block; its videoPath is played.
  explicit VideoBlockView(const QuonContentBlock& block, QWidget* parent = nullptr, Options options = {});
  ~VideoBlockView() override;

  const QString& path() const { return path_; }
  // False when the path was refused (outside the media store, missing, not a file).
  bool opened() const { return opened_; }
  TimeSpan position() const { return _position; }
  TimeSpan duration() const { return _duration; }
  bool playing() const { return _playing; }

  // For measurements: new frames the picture painted, and the output's own counts.
  uint64_t framesShown() const;
  const VideoOutput* output() const { return _controller.get(); }
  VideoPlayer* player() const { return _player; }

  static QString _formatDuration(TimeSpan span);

 private:
  void _seekRelative(int seconds);
  void togglePlayback();
  void rebuild();

  QString path_;
  bool opened_ = false;
  std::unique_ptr<TextureRegistrar> ownTextures_;
  VideoPlayer* _player;
  std::unique_ptr<VideoOutput> _controller;
  TimeSpan _position{0};
  TimeSpan _duration{0};
  bool _playing = false;

  VideoSurface* surface_ = nullptr;
  QSlider* slider_;
  QLabel* positionText_;
  QLabel* durationText_;
  QToolButton* back_;
  QToolButton* playPause_;
  QToolButton* forward_;
};

}  // namespace marrowvane
