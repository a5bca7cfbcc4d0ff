/*
 * Image helpers for the editor. They decode bytes or a file for display, orientation applied and
 * fitted to a bound; turn bytes a quarter turn clockwise into a JPEG; and read a whole file.
 * prepareImageCodecs raises QImageReader's process-wide allocation limit to kAllocationLimitMb,
 * once, when a lower nonzero limit is set.
 */
#include "app/file/editor/editor_images.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>
#include <mutex>

namespace marrowvane::editor_images {

void prepareImageCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A limit of 0 means no limit and is left alone; a limit that is already higher is never
    // lowered.
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < kAllocationLimitMb)
      QImageReader::setAllocationLimit(kAllocationLimitMb);
  });
}

namespace {

QImage decodeFrom(QImageReader& reader, QSize bound) {
  reader.setAutoTransform(true);
  QSize size = reader.size();
  if (size.isValid() && bound.isValid()) {
    // The orientation is applied after the scaling: fit the picture as it will stand.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize upright = turned ? size.transposed() : size;
    if (upright.width() > bound.width() || upright.height() > bound.height()) {
      // Keeps a very thin picture from scaling to zero width or height.
      const QSize fitted = upright.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
      reader.setScaledSize(turned ? fitted.transposed() : fitted);
    }
  }
  QImage image = reader.read();
  return image;
}

}  // namespace

QImage decodeForDisplay(const QByteArray& bytes, QSize bound) {
  // QBuffer needs a non-const array; this copy shares the data through implicit sharing and is
  // only read.
  QByteArray data = bytes;  // shared, not copied
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  return decodeFrom(reader, bound);
}

QImage decodeFileForDisplay(const QString& path, QSize bound) {
  QImageReader reader(path);
  return decodeFrom(reader, bound);
}

std::optional<QByteArray> rotatedClockwiseJpeg(const QByteArray& bytes) {
  QByteArray data = bytes;
  QBuffer input(&data);
  if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&input);
  reader.setAutoTransform(true);
  const QImage upright = reader.read();
  if (upright.isNull()) return std::nullopt;
  // rotate(90) in Qt's downward y axis turns the picture clockwise.
  const QImage turned = upright.transformed(QTransform().rotate(90));
  if (turned.isNull()) return std::nullopt;
  QByteArray jpeg;
  QBuffer output(&jpeg);
  output.open(QIODevice::WriteOnly);
  QImageWriter writer(&output, "jpeg");
  writer.setQuality(95);
  if (!writer.write(turned)) return std::nullopt;
  return jpeg;
}

std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  // A read error partway through gives nullopt rather than partial bytes.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

}  // namespace marrowvane::editor_images
