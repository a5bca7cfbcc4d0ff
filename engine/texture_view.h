#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "texture_registrar.h"

namespace marrowvane {

// Shows one texture, scaled to fit with its aspect ratio kept, on black.
class TextureView : public QWidget {
  Q_OBJECT
 public:
  TextureView(TextureRegistrar* registrar, int64_t texture_id, QWidget* parent = nullptr);
  int64_t textureId() const { return texture_id_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextureRegistrar* registrar_;
  int64_t texture_id_;
  QImage frame_;
};

}  // namespace marrowvane
