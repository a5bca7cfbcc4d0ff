/*
 * Keeps the textures that producers register and tells views when a new frame is ready. The
 * texture map is used on the platform thread only; the set of known ids and the set of ids with
 * pending frames sit under a mutex because producers mark frames from other threads. A mark adds
 * the id to the pending set and signals the wake source, whose callback drains the set and emits
 * frameAvailable once per id.
 */
#include "texture_registrar.h"

#include <QTimer>

namespace marrowvane {

TextureRegistrar::TextureRegistrar() : wake_(std::make_unique<WakeSource>([this] { EmitPending(); })) {}

TextureRegistrar::~TextureRegistrar() { wake_.reset(); }

int64_t TextureRegistrar::RegisterTexture(PixelBufferTexture* texture) {
  // Ids start at 1 and are never reused while this registrar lives.
  const int64_t id = next_id_++;
  textures_[id] = texture;
  std::lock_guard lock(mutex_);
  known_.insert(id);
  return id;
}

bool TextureRegistrar::MarkTextureFrameAvailable(int64_t id) {
  {
    std::lock_guard lock(mutex_);
    // A set holds pending ids, so several marks before the wake are reported as one
    // frameAvailable.
    if (!known_.count(id)) return false;
    pending_.insert(id);
  }
  wake_->Signal();
  return true;
}

bool TextureRegistrar::UnregisterTexture(int64_t id, std::function<void()> done) {
  if (!textures_.erase(id)) return false;
  {
    std::lock_guard lock(mutex_);
    known_.erase(id);
    pending_.erase(id);
  }
  // Posting |done| to the event loop runs it after the caller returns; with this object as
  // context, Qt drops it if the registrar is destroyed first.
  if (done) QTimer::singleShot(0, this, std::move(done));
  return true;
}

QImage TextureRegistrar::CopyFrame(int64_t id, QSize wanted) const {
  auto it = textures_.find(id);
  if (it == textures_.end() || !it->second) return {};
  // Negative widths and heights, such as those of an invalid QSize, become 0 before they turn into
  // size_t.
  const PixelBuffer* frame = it->second->CopyPixelBuffer(std::max(0, wanted.width()), std::max(0, wanted.height()));
  if (!frame || !frame->buffer || frame->width == 0 || frame->height == 0) return {};
  // The view wraps the producer's memory without copying it; copy() gives the image its own pixels
  // because the buffer is only valid until the next callback.
  QImage view(frame->buffer, static_cast<int>(frame->width), static_cast<int>(frame->height),
              static_cast<qsizetype>(frame->width * 4), QImage::Format_RGBA8888);
  return view.copy();
}

void TextureRegistrar::EmitPending() {
  std::set<int64_t> ready;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock and emitting after it is released lets connected slots call
    // MarkTextureFrameAvailable without waiting on the mutex this thread holds.
    ready.swap(pending_);
  }
  for (int64_t id : ready) emit frameAvailable(id);
}

}  // namespace marrowvane
