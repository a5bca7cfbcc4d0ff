/*
 * Shows the latest frame of one registered texture, scaled to fit and centred on black, and
 * refreshes whenever the registrar reports a new frame for that id.
 */
#include "texture_view.h"

#include <QPainter>

namespace marrowvane {

TextureView::TextureView(TextureRegistrar* registrar, int64_t texture_id, QWidget* parent)
    : QWidget(parent), registrar_(registrar), texture_id_(texture_id) {
  connect(registrar_, &TextureRegistrar::frameAvailable, this, [this](qint64 id) {
    if (id != texture_id_) return;
    // Asks for the frame in physical pixels, so the size is multiplied by the device pixel ratio.
    // A null copy keeps the previous frame, but the widget still repaints.
    QImage next = registrar_->CopyFrame(texture_id_, size() * devicePixelRatioF());
    if (!next.isNull()) frame_ = std::move(next);
    update();
  });
}

void TextureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (frame_.isNull()) return;
  QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
  QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, frame_);
}

}  // namespace marrowvane
