#include "runner/ocr/text_detection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>

using namespace marrowvane::ocr;

namespace {

std::string ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

TEST(DetectorInputSize, LongestSideAtMost1280InStepsOf32) {
  const struct {
    int32_t w, h;
    DetectorSize expected;
  } cases[] = {
      {1280, 720, {1280, 736}},
      {10, 10, {32, 32}},
      {1280, 1280, {1280, 1280}},  // the limit is inclusive
      {1281, 100, {1280, 128}},    // scaled by 1280/1281
      {20, 15, {32, 32}},
      {3000, 2000, {1280, 864}},   // 853.3 rounds to 853, then up to 864
      {2560, 16, {1280, 32}},      // 8 rows, raised to 32
      {33, 64, {64, 64}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DetectorInputSize(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(PrepareDetectorInput, RgbPlanesNormalisedByMeanAndDeviation) {
  OcrImage image = OcrImage::Filled(2, 1, 0);
  image.pixels = {255, 0, 128, 0, 255, 64};
  const std::vector<float> planes = PrepareDetectorInput(image, 2, 1);
  ASSERT_EQ(planes.size(), 6u);
  const float expected[] = {(1.0f - 0.485f) / 0.229f,         (0.0f - 0.485f) / 0.229f,
                            (0.0f - 0.456f) / 0.224f,         (1.0f - 0.456f) / 0.224f,
                            (128 / 255.0f - 0.406f) / 0.225f, (64 / 255.0f - 0.406f) / 0.225f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(planes[i], expected[i]) << i;
}

// A map with the given values on a grid of '.' (0), and cells set by the caller.
struct Map {
  int32_t width, height;
  std::vector<float> values;
  Map(int32_t w, int32_t h) : width(w), height(h), values(static_cast<size_t>(w) * h, 0.0f) {}
  void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float v) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) values[y * width + x] = v;
  }
  std::vector<TextBox> Boxes(int32_t w, int32_t h) const {
    return BoxesFromProbabilityMap(values.data(), width, height, w, h);
  }
};

TEST(BoxesFromProbabilityMap, ComponentFilters) {
  const struct {
    const char* what;
    int32_t x0, y0, x1, y1;
    float value;
    size_t boxes;
  } cases[] = {
      {"3 x 3 at 0.9", 4, 4, 7, 7, 0.9f, 1},
      {"3 pixels", 4, 4, 7, 5, 0.9f, 0},
      {"2 wide", 4, 4, 6, 10, 0.9f, 0},
      {"2 high", 4, 4, 10, 6, 0.9f, 0},
      {"mean just below 0.45", 4, 4, 8, 8, std::nextafter(0.45f, 0.0f), 0},
      {"mean exactly 0.45", 4, 4, 8, 8, 0.45f, 1},
      {"below the pixel threshold", 4, 4, 8, 8, 0.19f, 0},
  };
  for (const auto& c : cases) {
    Map map(16, 16);
    map.Fill(c.x0, c.y0, c.x1, c.y1, c.value);
    EXPECT_EQ(map.Boxes(16, 16).size(), c.boxes) << c.what;
  }

  // A component joins over its four neighbours only, and its low pixels (at least 0.2)
  // pull the mean down.
  Map diagonal(16, 16);
  for (int i = 0; i < 6; ++i) diagonal.values[i * 16 + i] = 0.9f;
  EXPECT_TRUE(diagonal.Boxes(16, 16).empty());
  Map mixed(16, 16);
  mixed.Fill(2, 2, 6, 6, 0.9f);
  mixed.Fill(6, 2, 14, 6, 0.2f);  // mean (16 x 0.9 + 32 x 0.2) / 48 = 0.433
  EXPECT_TRUE(mixed.Boxes(16, 16).empty());
}

TEST(BoxesFromProbabilityMap, BoxesGrowAFifthAndScaleToTheImage) {
  // 10 x 5 component at (10, 8): grows by 2 columns and 1 row on each side.
  Map map(32, 32);
  map.Fill(10, 8, 20, 13, 0.8f);
  auto boxes = map.Boxes(32, 32);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (TextBox{8, 7, 22, 14, 0.8f}));

  // A 20 x 15 image was run at 32 x 32: the box is scaled back by 20/32 and 15/32.
  boxes = map.Boxes(20, 15);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (TextBox{5, 3, 13, 6, 0.8f}));  // 8 x 0.625, 7 x 0.46875, 22 x 0.625, 14 x 0.46875

  // Touching the left and top edges: clamped to 0. Touching the right: clamped to the width.
  Map edges(32, 32);
  edges.Fill(0, 0, 5, 5, 0.7f);
  edges.Fill(28, 20, 32, 24, 0.7f);
  boxes = edges.Boxes(32, 32);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (TextBox{0, 0, 6, 6, 0.7f}));
  EXPECT_EQ(boxes[1], (TextBox{27, 19, 32, 24, 0.7f}));
}

TEST(SortReadingOrder, RowsTopToBottomThenLeftToRight) {
  const auto order = [](std::vector<TextBox> boxes) {
    SortReadingOrder(boxes);
    std::vector<int32_t> xs;
    for (const TextBox& b : boxes) xs.push_back(b.x0);
    return xs;
  };
  // Centres 10 rows apart count as one row: left to right.
  EXPECT_EQ(order({{50, 10, 60, 20}, {0, 20, 10, 30}}), (std::vector<int32_t>{0, 50}));
  // 11 rows apart with 20-row boxes: separate rows, top first.
  EXPECT_EQ(order({{0, 21, 10, 31}, {50, 10, 60, 20}}), (std::vector<int32_t>{50, 0}));
  // 40-row boxes: centres up to 20 rows apart are one row; 21 are not.
  EXPECT_EQ(order({{50, 0, 60, 40}, {0, 20, 10, 60}}), (std::vector<int32_t>{0, 50}));
  EXPECT_EQ(order({{0, 21, 10, 61}, {50, 0, 60, 40}}), (std::vector<int32_t>{50, 0}));
  // A relation that is not transitive still ends, with every box kept.
  std::vector<TextBox> chain;
  for (int i = 0; i < 30; ++i) chain.push_back({100 - 3 * i, 9 * i, 110 - 3 * i, 9 * i + 20});
  EXPECT_EQ(order(chain).size(), 30u);
}

TEST(DetectInTwoPasses, CutsTheTextAreaWithAMarginAndDetectsAgain) {
  QTemporaryDir folder;
  const OcrDiagnostics diagnostics(folder.path().toStdString());
  std::vector<std::pair<int32_t, int32_t>> seen;  // sizes the detector was given
  const BoxDetector detect = [&](const OcrImage& image) {
    seen.push_back({image.width, image.height});
    if (seen.size() == 1) return std::vector<TextBox>{{100, 50, 200, 70, 0.9f}, {300, 300, 400, 330, 0.8f}};
    return std::vector<TextBox>{{30, 20, 60, 40, 0.75f}};
  };
  const DetectedText result = DetectInTwoPasses(OcrImage::Filled(2000, 400, 255), detect, diagnostics);
  // Margins max(20, 2000 / 40) = 50 and max(20, 400 / 40) = 20; the bottom is clamped.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::pair<int32_t, int32_t>{400, 320}));
  EXPECT_EQ(result.image.width, 400);
  EXPECT_EQ(result.image.height, 320);
  EXPECT_EQ(result.boxes, (std::vector<TextBox>{{30, 20, 60, 40, 0.75f}}));
  EXPECT_EQ(ReadAll(folder.filePath("ocr_text_crop.txt")),
            "Original: 2000 x 400\nCrop: 50,30 - 450,350\nSize: 400 x 320\n");
  EXPECT_EQ(ReadAll(folder.filePath("ocr_boxes.txt")),
            "Image: 400 x 320\nBoxes: 1\n0: 30,20 - 60,40 score=0.75\n");
  QImage crop(folder.filePath("ocr_text_crop.png"));
  EXPECT_EQ(crop.size(), QSize(400, 320));
}

TEST(DetectInTwoPasses, NothingFoundKeepsTheWholeImage) {
  QTemporaryDir folder;
  const OcrDiagnostics diagnostics(folder.path().toStdString());
  int runs = 0;
  const DetectedText result = DetectInTwoPasses(
      OcrImage::Filled(64, 48, 255), [&](const OcrImage&) { ++runs; return std::vector<TextBox>{}; }, diagnostics);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(result.image.width, 64);
  EXPECT_TRUE(result.boxes.empty());
  EXPECT_FALSE(QFile::exists(folder.filePath("ocr_text_crop.png")));
  EXPECT_FALSE(QFile::exists(folder.filePath("ocr_text_crop.txt")));
  EXPECT_EQ(ReadAll(folder.filePath("ocr_boxes.txt")), "Image: 64 x 48\nBoxes: 0\n");
}

}  // namespace
