/*
 * Recolours an icon by filling its pixmap with one colour kept only where pixels are opaque; an
 * icon without a pixmap comes back unchanged.
 */
#include "app/core/widgets/tinted_icon.h"

#include <QPainter>
#include <QPixmap>

namespace marrowvane {

QIcon tintedIcon(const QIcon& icon, const QColor& color, int size) {
  QPixmap pixmap = icon.pixmap(size, size);
  if (pixmap.isNull()) return icon;
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  painter.end();
  return QIcon(pixmap);
}

}  // namespace marrowvane
