/*
 * Tests for the editor's image helpers. Each test builds a JPEG whose left half is red and right
 * half blue, sometimes tagged with an EXIF rotation. It passes the picture through
 * rotatedClockwiseJpeg or decodeForDisplay and checks the result's size and the colour at points
 * whose expected half follows from the turn. Colour checks use loose thresholds because JPEG
 * encoding shifts pixel values slightly.
 */
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <gtest/gtest.h>

#include "app/file/editor/editor_images.h"

namespace marrowvane {
namespace {

// Left half red, right half blue, stored as a JPEG with an EXIF orientation.
QByteArray halves(QSize size, QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::blue);
  for (int y = 0; y < size.height(); ++y)
    std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), size.width() / 2, qRgb(255, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(95);
  // The transformation is written as EXIF metadata only. The stored pixels keep the red-left
  // layout, and a reader that honours the tag shows the picture turned.
  writer.setTransformation(transformation);
  EXPECT_TRUE(writer.write(image));
  return bytes;
}

bool reddish(QColor c) { return c.red() > 200 && c.blue() < 60; }
bool bluish(QColor c) { return c.blue() > 200 && c.red() < 60; }

TEST(EditorImages, RotatesClockwiseAsJpeg) {
  const std::optional<QByteArray> rotated = editor_images::rotatedClockwiseJpeg(halves(QSize(40, 20)));
  ASSERT_TRUE(rotated);
  EXPECT_TRUE(rotated->startsWith("\xff\xd8"));
  const QImage image = QImage::fromData(*rotated);
  // A clockwise quarter turn swaps width and height, so 40x20 becomes 20x40, and the former left
  // edge becomes the top edge.
  ASSERT_EQ(image.size(), QSize(20, 40));
  // The left half is now on top.
  EXPECT_TRUE(reddish(image.pixelColor(10, 5)));
  EXPECT_TRUE(bluish(image.pixelColor(10, 35)));
  // Bytes that do not decode give an empty optional, not an error or empty bytes.
  EXPECT_FALSE(editor_images::rotatedClockwiseJpeg("not an image"));
}

TEST(EditorImages, AppliesTheExifOrientationFirst) {
  // Stored 40x20 but to be shown turned a quarter clockwise: 20x40, red on top.
  const QByteArray turned = halves(QSize(40, 20), QImageIOHandler::TransformationRotate90);
  // The 2048x340 bound is larger than 20x40, so no scaling happens. The 20x40 size alone shows the
  // EXIF turn was applied.
  const QImage shown = editor_images::decodeForDisplay(turned, QSize(2048, 340));
  ASSERT_EQ(shown.size(), QSize(20, 40));
  EXPECT_TRUE(reddish(shown.pixelColor(10, 5)));
  // Rotating takes the upright picture: a further quarter turn.
  const QImage rotated = QImage::fromData(*editor_images::rotatedClockwiseJpeg(turned));
  // Upright, the picture is 20x40 with red on top. One more clockwise turn moves the top to the
  // right, giving 40x20 with red around x=35.
  ASSERT_EQ(rotated.size(), QSize(40, 20));
  EXPECT_TRUE(reddish(rotated.pixelColor(35, 10)));
}

TEST(EditorImages, LargePicturesAreDecodedSmallForTheCard) {
  // Height is the binding limit. 3000 scaled to 340 takes 4000 to about 453, and the 339..340
  // range allows for rounding.
  const QImage shown = editor_images::decodeForDisplay(halves(QSize(4000, 3000)), QSize(2048, 340));
  EXPECT_LE(shown.height(), 340);
  EXPECT_GE(shown.height(), 339);
  EXPECT_NEAR(double(shown.width()) / shown.height(), 4.0 / 3.0, 0.02);
  EXPECT_TRUE(editor_images::decodeForDisplay("nothing", QSize(100, 100)).isNull());
  EXPECT_TRUE(editor_images::decodeFileForDisplay(QStringLiteral("/no/such/file.png"), QSize(100, 100)).isNull());
}

}  // namespace
}  // namespace marrowvane
