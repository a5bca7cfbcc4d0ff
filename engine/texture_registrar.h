#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "wake_source.h"

namespace marrowvane {

// One frame in memory: tightly packed RGBA, 8 bits a channel, width * 4 bytes a row.
// It must stay valid until the next call of the texture's copy callback.
struct PixelBuffer {
  const uint8_t* buffer = nullptr;
  size_t width = 0;
  size_t height = 0;
};

// A texture whose frames the producer hands out on request.
class PixelBufferTexture {
 public:
  // Called on the platform thread with the size the view would like; returns the
  // latest frame or null when there is none yet.
  using CopyBufferCallback = std::function<const PixelBuffer*(size_t width, size_t height)>;
  explicit PixelBufferTexture(CopyBufferCallback callback) : callback_(std::move(callback)) {}
  const PixelBuffer* CopyPixelBuffer(size_t width, size_t height) const { return callback_(width, height); }

 private:
  CopyBufferCallback callback_;
};

// Textures by id, for producers (video players) and the views that show them.
class TextureRegistrar : public QObject {
  Q_OBJECT
 public:
  TextureRegistrar();
  ~TextureRegistrar() override;

  // Platform thread. The texture must outlive its registration.
  int64_t RegisterTexture(PixelBufferTexture* texture);
  // Any thread. False for an unknown id.
  bool MarkTextureFrameAvailable(int64_t id);
  // Platform thread. |done| runs on the platform thread once no view takes frames from
  // the texture any more, so the producer may free it then.
  bool UnregisterTexture(int64_t id, std::function<void()> done = {});

  // Platform thread: a copy of the texture's latest frame, or a null image.
  QImage CopyFrame(int64_t id, QSize wanted) const;

 signals:
  void frameAvailable(qint64 id);

 private:
  void EmitPending();

  std::map<int64_t, PixelBufferTexture*> textures_;
  int64_t next_id_ = 1;
  std::mutex mutex_;  // guards known_ and pending_, which producers touch
  std::set<int64_t> known_;
  std::set<int64_t> pending_;
  std::unique_ptr<WakeSource> wake_;
};

}  // namespace marrowvane
