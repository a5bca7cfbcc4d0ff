/*
 * Tests the image helpers: LoadRgbImage decoding files to three-channel RGB and reporting decoder
 * failures as exceptions, the exact sample values of ResizeBilinear, and the clamping in
 * CropImage. Small images are built by hand from grey values so that every expected byte can be
 * traced, and Channel pulls one channel back out for comparison.
 */
#include "runner/ocr/ocr_image.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "ocr_fixtures.h"

using namespace marrowvane::ocr;

namespace {

// Each grey value becomes an equal R, G, B triple in row order. The caller must pass width x
// height values, because nothing checks the count.
OcrImage FromValues(int32_t width, int32_t height, std::vector<uint8_t> grey) {
  OcrImage image;
  image.width = width;
  image.height = height;
  for (uint8_t v : grey) image.pixels.insert(image.pixels.end(), {v, v, v});
  return image;
}

// Pixels are packed R, G, B, so channel c's values start at byte c and recur every 3 bytes.
std::vector<uint8_t> Channel(const OcrImage& image, int c) {
  std::vector<uint8_t> values;
  for (size_t i = c; i < image.pixels.size(); i += 3) values.push_back(image.pixels[i]);
  return values;
}

TEST(LoadRgbImage, DecodesEveryFormatToRgb) {
  QTemporaryDir folder;
  QImage colour(3, 2, QImage::Format_ARGB32);
  colour.fill(QColor(10, 20, 30, 40));  // the alpha channel is dropped
  // Pixel (2, 1) is the last one in row order, so its bytes are the final three of the decoded
  // buffer.
  colour.setPixelColor(2, 1, QColor(200, 100, 50, 255));
  QImage grey(4, 1, QImage::Format_Grayscale8);
  grey.fill(77);

  const OcrImage png = LoadRgbImage(fixture::Save(colour, folder, "colour.png"));
  EXPECT_EQ(png.width, 3);
  EXPECT_EQ(png.height, 2);
  EXPECT_EQ(png.channels, 3);
  ASSERT_EQ(png.pixels.size(), 18u);
  EXPECT_EQ(std::vector<uint8_t>(png.pixels.end() - 3, png.pixels.end()), (std::vector<uint8_t>{200, 100, 50}));

  const OcrImage from_grey = LoadRgbImage(fixture::Save(grey, folder, "grey.png"));
  // Four grey pixels expand to twelve bytes, each channel repeating the grey level.
  EXPECT_EQ(from_grey.pixels, std::vector<uint8_t>(12, 77));

  // A path with characters outside ASCII is read like any other.
  const OcrImage jpeg = LoadRgbImage(fixture::Save(fixture::RenderText({"x"}, {64, 48}, 20), folder, "Bild_ü_写真.jpg"));
  EXPECT_EQ(jpeg.width, 64);
  EXPECT_EQ(jpeg.height, 48);
}

TEST(LoadRgbImage, FailuresNameTheDecodersReason) {
  QTemporaryDir folder;
  QFile text(folder.filePath("notes.png"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("just some text, not an image\n");
  text.close();

  const struct {
    std::string path, message;
  } cases[] = {
      {folder.filePath("missing.jpg").toStdString(), "Could not decode image: can't fopen"},
      {text.fileName().toStdString(), "Could not decode image: unknown image type"},
  };
  // Each path must throw, and the message must match exactly, prefix included. Reaching
  // ADD_FAILURE means the file decoded.
  for (const auto& c : cases) {
    try {
      LoadRgbImage(c.path);
      ADD_FAILURE() << c.path << " decoded";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ResizeBilinear, FollowsTheUnclampedWeights) {
  const OcrImage two = FromValues(2, 1, {0, 100});
  const struct {
    int32_t width, height;
    std::vector<uint8_t> expected;
  } cases[] = {
      // Same size: unchanged.
      {2, 1, {0, 100}},
      // Enlarged: the first column weighs against floor(-0.25) = -1, so it reads 75, not 0.
      {4, 1, {75, 25, 75, 100}},
      // Halved: the one target sits between the two sources.
      {1, 1, {50}},
  };
  // Every case resizes the same 2 x 1 row of 0 and 100 and checks only red, which equals the other
  // channels because the source is grey.
  for (const auto& c : cases) {
    const OcrImage out = ResizeBilinear(two, c.width, c.height);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(Channel(out, 0), c.expected) << c.width << "x" << c.height;
  }
  // Values are truncated: 5/6 of the way from 0 to 50 is 41.67 and gives 41.
  const OcrImage three = ResizeBilinear(FromValues(2, 1, {0, 50}), 3, 1);
  EXPECT_EQ(Channel(three, 0), (std::vector<uint8_t>{41, 25, 50}));
  // Vertical and horizontal alike, channels independent.
  OcrImage column = FromValues(1, 2, {0, 200});
  // Byte 4 is the second pixel's green channel. Red stays 0 then 200 while green is 0 in both
  // pixels, so any green in the output would show channels mixing.
  column.pixels[3 + 1] = 0;
  const OcrImage tall = ResizeBilinear(column, 1, 4);
  EXPECT_EQ(Channel(tall, 0), (std::vector<uint8_t>{150, 50, 150, 200}));
  EXPECT_EQ(Channel(tall, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(CropImage, ClampsTheRectangleIntoTheImage) {
  const OcrImage image = FromValues(3, 2, {1, 2, 3, 4, 5, 6});
  const struct {
    int32_t x0, y0, x1, y1;
    int32_t width, height;
    std::vector<uint8_t> expected;
  } cases[] = {
      {1, 0, 3, 2, 2, 2, {2, 3, 5, 6}},
      {-5, -5, 100, 100, 3, 2, {1, 2, 3, 4, 5, 6}},
      {2, 1, 2, 1, 1, 1, {6}},          // empty: one pixel
      {9, 9, 0, 0, 1, 1, {6}},          // outside: the last pixel
  };
  // A rectangle that is empty or lies wholly outside the image still yields one pixel, clamped to
  // the last row and column, so a crop is never 0 x 0.
  for (const auto& c : cases) {
    const OcrImage out = CropImage(image, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(Channel(out, 0), c.expected);
  }
}

}  // namespace
