/*
 * Turns picture bytes or a picture file into a temporary upright JPEG for the OCR service. The
 * source is decoded with its orientation applied and re-encoded in memory, and only then written
 * as a new file readable by its owner. writeFromFile reads the file and hands the bytes to write.
 * remove deletes the file again once recognition is over.
 */
#include "app/file/read_text/ocr_image_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "app/file/editor/editor_images.h"

namespace marrowvane::ocr_image_file {

namespace {

constexpr int kJpegQuality = 95;

// The picture upright as JPEG; none when it does not encode.
std::optional<QByteArray> uprightJpeg(const QImage& upright) {
  QByteArray jpeg;
  QBuffer output(&jpeg);
  if (!output.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&output, "jpeg");
  writer.setQuality(kJpegQuality);
  if (!writer.write(upright)) return std::nullopt;
  return jpeg;
}

}  // namespace

QString fileName(qint64 micros) { return QStringLiteral("quon_ocr_%1.jpg").arg(micros); }

Result write(const QByteArray& picture, const QString& folder, qint64 micros) {
  QByteArray data = picture;  // shared, not copied
  QBuffer input(&data);
  if (!input.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&input);
  // Applies the EXIF orientation, so a photo stored sideways is encoded upright.
  reader.setAutoTransform(true);
  const QImage upright = reader.read();
  if (upright.isNull()) return {Outcome::NotAnImage, {}};
  const std::optional<QByteArray> jpeg = uprightJpeg(upright);
  if (!jpeg) return {};

  const QString path = QDir(folder).filePath(fileName(micros));
  QFile file(path);
  // NewOnly refuses a file or a planted link of that name; the picture is the user's own.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return {};
  // A short write or a failed flush counts as a failure.
  const bool written = file.write(*jpeg) == jpeg->size() && file.flush();
  file.close();
  // close() can still fail on the last write-out, and file.error() catches that. The half-written
  // file is then removed, so no failed road leaves a file behind.
  if (!written || file.error() != QFileDevice::NoError) {
    QFile::remove(path);
    return {};
  }
  return {Outcome::Written, path};
}

Result writeFromFile(const QString& imagePath, const QString& folder, qint64 micros) {
  const std::optional<QByteArray> picture = editor_images::readFile(imagePath);
  if (!picture) return {};
  return write(*picture, folder, micros);
}

void remove(const QString& path) noexcept {
  if (path.isEmpty()) return;
  try {
    QFile::remove(path);
  } catch (...) {
  }
}

}  // namespace marrowvane::ocr_image_file
