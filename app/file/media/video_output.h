#pragma once

#include <QSize>
#include <cstdint>
#include <memory>

namespace marrowvane {

class TextureRegistrar;
class VideoPlayer;

// The picture of one VideoPlayer as a texture of the engine. libmpv's software
// renderer draws each frame on a render thread of this output, at the size the view
// last asked for, and the texture hands the newest finished frame to the view; a
// frame that was overtaken before the view took it is dropped.
//
// Make it before the player opens a file (libmpv starts its video output only when a
// renderer exists). GUI thread only. Destroying it returns at once: the texture is
// unregistered, and the render thread frees libmpv's renderer (before the player may
// go) on the clean-up thread's watch.
//
//   VideoOutput output(player, textures);
//   auto* view = new TextureView(&textures, output.textureId(), parent);
class VideoOutput {
 public:
  VideoOutput(VideoPlayer& player, TextureRegistrar& textures);
  ~VideoOutput();
  VideoOutput(const VideoOutput&) = delete;
  VideoOutput& operator=(const VideoOutput&) = delete;

  // False when libmpv's renderer could not be made; the texture then stays black.
  bool isValid() const { return renderer_ != nullptr; }
  // 0 when there is no texture.
  int64_t textureId() const { return textureId_; }

  // The size, in device pixels, to draw frames at; the current frame is drawn again at
  // the new size. Until a size is given frames are 640 by 360.
  void setTargetSize(QSize pixels);

  // Frames libmpv delivered and the render thread drew, and how many of them the view
  // took (the rest were overtaken by a newer one); drawing a frame again at a new size
  // counts once. For measurements.
  struct Stats {
    uint64_t rendered = 0;
    uint64_t handedOut = 0;
    uint64_t lastHandedFrame = 0;  // the number of libmpv's frame the view has; 0: none
  };
  Stats stats() const;

  // The largest frame drawn, in each direction.
  static constexpr QSize kLargestFrame{3840, 2160};

  struct Renderer;

 private:
  std::shared_ptr<Renderer> renderer_;
  TextureRegistrar* textures_;
  int64_t textureId_ = 0;
};

}  // namespace marrowvane
