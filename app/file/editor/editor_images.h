#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace marrowvane {

// The editor's image work: decoding with format detection and the EXIF orientation
// applied, rotating, and JPEG encoding. Every function here may take long on a large
// picture: call it off the GUI thread.
namespace editor_images {

// The largest picture the editor decodes whole, in megabytes of pixels; above Qt's own
// default, so that a 50-megapixel photograph can still be rotated.
inline constexpr int kAllocationLimitMb = 1024;

// Raises the image reader's allocation limit to kAllocationLimitMb. Call once on the
// GUI thread before any decoding starts; later calls do nothing.
void prepareImageCodecs();

// The picture of |bytes| (or of the file at |path|), upright, scaled down to fit
// inside |bound| when larger; a null image when no decoder accepts it. A large JPEG is
// decoded at the smaller size directly.
QImage decodeForDisplay(const QByteArray& bytes, QSize bound);
QImage decodeFileForDisplay(const QString& path, QSize bound);

// The picture of |bytes| upright, turned 90 degrees clockwise and encoded as JPEG of
// quality 95; none when no decoder accepts the bytes or the encoder fails.
std::optional<QByteArray> rotatedClockwiseJpeg(const QByteArray& bytes);

// The whole content of the file at |path|; none when it cannot be read.
std::optional<QByteArray> readFile(const QString& path);

}  // namespace editor_images

}  // namespace marrowvane
