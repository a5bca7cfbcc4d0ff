#include "app/file/media/video_output.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QDebug>
#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/file/media/video_player.h"
#include "engine/texture_registrar.h"
#include "platform/media/playback_backend.h"

namespace marrowvane {

namespace {

constexpr QSize kDefaultFrame{640, 360};

// One frame's pixels: RGBA, tightly packed, 64-byte aligned for libmpv's fast paths.
struct Frame {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t capacity = 0;
  uint64_t serial = 0;  // 0: never drawn
  uint64_t number = 0;  // which of libmpv's frames it holds (a redraw keeps the number)

  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() { std::free(pixels); }

  bool resize(QSize size) {
    // libmpv may write into the padding after the last line: one line more.
    const size_t needed = static_cast<size_t>(size.width()) * 4 * (size.height() + 1);
    if (needed > capacity) {
      std::free(pixels);
      const size_t rounded = (needed + 63) / 64 * 64;
      pixels = static_cast<uint8_t*>(std::aligned_alloc(64, rounded));
      capacity = pixels ? rounded : 0;
      if (!pixels) return false;
    }
    width = size.width();
    height = size.height();
    return true;
  }
};

}  // namespace

struct VideoOutput::Renderer {
  std::shared_ptr<mpv_handle> player;  // let go only after the context is freed
  mpv_render_context* context = nullptr;
  std::thread thread;

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable wake;
  bool stop = false;
  bool update = false;  // libmpv asked for a frame
  bool redraw = false;  // the target size changed
  QSize target;
  TextureRegistrar* textures = nullptr;
  int64_t textureId = 0;
  // The render thread draws into frames[back], then swaps it with frames[ready]; the
  // view takes frames[ready] into frames[front], which stays untouched until its next
  // request (the texture's contract).
  Frame frames[3];
  int back = 0, ready = 1, front = 2;
  uint64_t serial = 0;
  uint64_t rendered = 0;
  uint64_t handedOut = 0;
  PixelBuffer handed;
  std::unique_ptr<PixelBufferTexture> texture;

  // libmpv's thread: nothing of libmpv may be called here.
  static void onUpdate(void* self) {
    auto* renderer = static_cast<Renderer*>(self);
    {
      std::lock_guard lock(renderer->mutex);
      renderer->update = true;
    }
    renderer->wake.notify_one();
  }

  // The render thread. It calls only libmpv's render functions and never waits for the
  // GUI thread, as libmpv requires of a render thread.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stop || update || redraw; });
      if (stop) break;
      const bool asked = std::exchange(update, false);
      const bool resized = std::exchange(redraw, false);
      const QSize size = target.isEmpty() ? kDefaultFrame : target;
      Frame& frame = frames[back];
      lock.unlock();
      bool fresh = false;
      if (asked) fresh = (mpv_render_context_update(context) & MPV_RENDER_UPDATE_FRAME) != 0;
      const bool drawn = (fresh || resized) && draw(frame, size);
      lock.lock();
      if (!drawn) continue;
      if (fresh) ++rendered;
      frame.serial = ++serial;
      frame.number = rendered;
      std::swap(back, ready);
      if (textures) textures->MarkTextureFrameAvailable(textureId);
    }
    lock.unlock();
    mpv_render_context_free(context);
    context = nullptr;
    player.reset();
  }

  bool draw(Frame& frame, QSize size) {
    if (!frame.resize(size)) return false;
    int dimensions[2] = {size.width(), size.height()};
    size_t stride = static_cast<size_t>(size.width()) * 4;
    char format[] = "rgb0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, dimensions},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, frame.pixels},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(context, params) < 0) return false;
    // "rgb0" leaves the fourth byte undefined; the texture is RGBA.
    const size_t count = static_cast<size_t>(size.width()) * size.height();
    if constexpr (std::endian::native == std::endian::little) {
      auto* words = reinterpret_cast<uint32_t*>(frame.pixels);
      for (size_t i = 0; i < count; ++i) words[i] |= 0xFF000000u;
    } else {
      for (size_t i = 0; i < count; ++i) frame.pixels[i * 4 + 3] = 0xFF;
    }
    return true;
  }

  // The GUI thread, through the texture.
  const PixelBuffer* take(size_t width, size_t height) {
    std::lock_guard lock(mutex);
    const QSize wanted(static_cast<int>(std::min<size_t>(width, kLargestFrame.width())),
                       static_cast<int>(std::min<size_t>(height, kLargestFrame.height())));
    if (!wanted.isEmpty() && wanted != target) {
      target = wanted;
      redraw = true;
      wake.notify_one();
    }
    if (frames[ready].serial > frames[front].serial) {
      if (frames[ready].number != frames[front].number) ++handedOut;
      std::swap(ready, front);
    }
    const Frame& shown = frames[front];
    if (shown.serial == 0) return nullptr;
    handed = {shown.pixels, static_cast<size_t>(shown.width), static_cast<size_t>(shown.height)};
    return &handed;
  }
};

VideoOutput::VideoOutput(VideoPlayer& player, TextureRegistrar& textures) : textures_(&textures) {
  std::shared_ptr<mpv_handle> handle = player.handle();
  if (!handle) return;
  auto renderer = std::make_shared<Renderer>();
  char api[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api}, {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_create(&renderer->context, handle.get(), params) < 0) {
    qDebug() << "Marrowvane: the video renderer could not start";
    return;
  }
  renderer->player = std::move(handle);
  renderer->texture = std::make_unique<PixelBufferTexture>(
      [raw = renderer.get()](size_t width, size_t height) { return raw->take(width, height); });
  textureId_ = textures.RegisterTexture(renderer->texture.get());
  renderer->textures = &textures;
  renderer->textureId = textureId_;
  mpv_render_context_set_update_callback(renderer->context, &Renderer::onUpdate, renderer.get());
  renderer->thread = std::thread([raw = renderer.get()] { raw->run(); });
  renderer_ = std::move(renderer);
}

VideoOutput::~VideoOutput() {
  if (!renderer_) return;
  {
    std::lock_guard lock(renderer_->mutex);
    renderer_->stop = true;
    renderer_->textures = nullptr;
  }
  renderer_->wake.notify_one();
  // The texture stays alive until no view takes frames from it any more, and the
  // render thread is joined off the GUI thread (freeing the renderer waits for libmpv).
  textures_->UnregisterTexture(textureId_, [keep = renderer_] {});
  platform::media::detail::Reap([renderer = renderer_] { renderer->thread.join(); });
}

void VideoOutput::setTargetSize(QSize pixels) {
  if (!renderer_ || pixels.isEmpty()) return;
  pixels = pixels.boundedTo(kLargestFrame);
  std::lock_guard lock(renderer_->mutex);
  if (pixels == renderer_->target) return;
  renderer_->target = pixels;
  renderer_->redraw = renderer_->frames[renderer_->front].serial != 0 || renderer_->frames[renderer_->ready].serial != 0;
  renderer_->wake.notify_one();
}

VideoOutput::Stats VideoOutput::stats() const {
  if (!renderer_) return {};
  std::lock_guard lock(renderer_->mutex);
  return {renderer_->rendered, renderer_->handedOut, renderer_->frames[renderer_->front].number};
}

}  // namespace marrowvane
