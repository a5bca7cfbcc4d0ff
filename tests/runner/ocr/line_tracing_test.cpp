#include "runner/ocr/line_tracing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace marrowvane::ocr;

namespace {

OcrImage White(int32_t width, int32_t height) { return OcrImage::Filled(width, height, 255); }

void Fill(OcrImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t value = 0) {
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) std::fill_n(image.at(x, y), 3, value);
}

// The runs of consecutive rows of |crop| with ink: one per line of letters it holds.
int InkedRowRuns(const OcrImage& crop) {
  int runs = 0;
  bool previous = false;
  for (int32_t y = 0; y < crop.height; ++y) {
    bool inked = false;
    for (int32_t x = 0; x < crop.width && !inked; ++x) inked = crop.at(x, y)[0] < 128;
    runs += inked && !previous;
    previous = inked;
  }
  return runs;
}

bool HasInk(const OcrImage& crop) {
  for (size_t i = 0; i < crop.pixels.size(); i += 3)
    if (crop.pixels[i] + crop.pixels[i + 1] + crop.pixels[i + 2] <= 302) return true;
  return false;
}

// Reads "w1", "w2", ... (or always |label|) for crops with ink, nothing for blank ones.
struct FakeRecognizer {
  std::string label;
  std::vector<OcrImage> crops;
  TextRecognizer get() {
    return [this](const OcrImage& crop) -> std::string {
      if (!HasInk(crop)) return "";
      crops.push_back(crop);
      return label.empty() ? "w" + std::to_string(crops.size()) : label;
    };
  }
};

struct Reading {
  std::vector<RecognizedPiece> pieces;
  std::vector<OcrImage> crops;
};

Reading Read(const OcrImage& image, const std::vector<TextBox>& boxes, const std::string& label = {},
             const std::filesystem::path& diagnostics = {},
             PieceGeometry geometry = PieceGeometry::kWholeLetters) {
  FakeRecognizer recognizer{label, {}};
  Reading reading;
  reading.pieces = ReadTextLines(image, boxes, recognizer.get(), OcrDiagnostics(diagnostics), geometry);
  reading.crops = std::move(recognizer.crops);
  return reading;
}

TEST(GroupLines, BoxesJoinNearRowsAndSmallGaps) {
  const TextBox a{0, 0, 50, 20, 0.5f};
  const struct {
    const char* what;
    TextBox b;
    size_t lines;
  } cases[] = {
      // Height 20: m = 60, centres may differ by m / 5 = 12 and the gap may be 60.
      {"centre 12 rows away", {60, 12, 100, 32, 0.9f}, 1},
      {"centre 13 rows away", {60, 13, 100, 33, 0.9f}, 2},
      {"gap of 60", {110, 0, 150, 20, 0.9f}, 1},
      {"gap of 61", {111, 0, 150, 20, 0.9f}, 2},
      {"overlapping", {20, 2, 70, 22, 0.9f}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupLines({a, c.b}).size(), c.lines) << c.what;

  const auto joined = GroupLines({a, {60, 12, 100, 32, 0.9f}});
  EXPECT_EQ(joined.front(), (TextLine{0, 0, 100, 32, 0.9f}));

  // Lines are sorted: rows top to bottom, centres within 10 rows left to right.
  const auto lines = GroupLines({{500, 100, 600, 120, 0.5f}, {0, 0, 50, 20, 0.5f}, {300, 5, 350, 25, 0.5f},
                                 {0, 104, 50, 124, 0.5f}});
  std::vector<int32_t> starts;
  for (const TextLine& line : lines) starts.push_back(line.x0);
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 300, 0, 500}));
}

TEST(NormalLineHeight, MedianBoxHeight) {
  EXPECT_EQ(NormalLineHeight({}), 20);
  EXPECT_EQ(NormalLineHeight({{0, 0, 1, 10}, {0, 0, 1, 30}, {0, 0, 1, 20}}), 20);
  EXPECT_EQ(NormalLineHeight({{0, 0, 1, 10}, {0, 0, 1, 40}, {0, 0, 1, 20}, {0, 0, 1, 30}}), 30);  // upper middle
  EXPECT_EQ(NormalLineHeight({{0, 5, 1, 5}}), 1);
}

TEST(ScanInkRuns, RowsWithTwoDarkPixelsInTheStrip) {
  OcrImage image = White(40, 20);
  Fill(image, 0, 2, 2, 6);        // rows 2..5, two dark pixels each
  Fill(image, 5, 8, 6, 9);        // one dark pixel: no ink row
  Fill(image, 5, 10, 7, 11);      // one ink row: too short
  Fill(image, 25, 12, 31, 15);    // outside the first strip
  Fill(image, 10, 18, 12, 20);    // runs to the bottom edge
  Fill(image, 14, 0, 16, 1, 31);  // (31 x 3) / 3 = 31 is not dark
  EXPECT_EQ(ScanInkRuns(image, 0, 0, 20), (std::vector<InkRun>{{2, 5, 3}, {18, 19, 18}}));
  EXPECT_EQ(ScanInkRuns(image, 20, 0, 20), (std::vector<InkRun>{{12, 14, 13}}));
  EXPECT_EQ(ScanInkRuns(image, -5, 3, 100), (std::vector<InkRun>{{3, 5, 4}, {18, 19, 18}}));
  EXPECT_EQ(ScanInkRuns(image, 0, 4, 4), (std::vector<InkRun>{}));  // one row only
}

TEST(ReadTextLines, WideGapsCutABandIntoPieces) {
  QTemporaryDir folder;
  // Box height 24: tolerance 6, line height 24, split gap max(20, 48) = 48; the band is
  // straightened 2.5 x 24 - 2 = 58 rows high about the path's middle row 47, then cut down
  // to three times the 16 rows of its letters' middle, 48 rows: the box is taller than the
  // letters. The box ends inside the second word, so the band ends where the trace does.
  const TextBox box{0, 36, 150, 60, 0.9f};
  OcrImage wide = White(300, 100);
  Fill(wide, 20, 40, 80, 56);
  Fill(wide, 140, 40, 200, 56);  // 60 blank columns: bridged by looking ahead, then cut
  const Reading two = Read(wide, {box}, {}, folder.path().toStdString());
  ASSERT_EQ(two.pieces.size(), 2u);
  EXPECT_EQ(two.pieces[0].x0, 16);
  EXPECT_EQ(two.pieces[0].x1, 84);
  EXPECT_EQ(two.pieces[1].x0, 136);
  EXPECT_EQ(two.pieces[1].x1, 204);
  EXPECT_EQ(two.pieces[0].y0, 24);
  EXPECT_EQ(two.pieces[0].y1, 72);
  EXPECT_EQ(LayoutRows(two.pieces, 24), "w1  w2");
  // The band image: from 56 columns before the first strip to 32 after the last.
  const QImage band(folder.filePath("ocr_lines/ocr_line_001.png"));
  EXPECT_EQ(band.size(), QSize(212, 48));
  EXPECT_EQ(two.crops[0].height, 48);

  // Ink in the room above and below the line's own rows does not join its words.
  OcrImage roomy = wide;
  Fill(roomy, 70, 30, 150, 34);  // rows 30..33: inside the piece's 24..71, above the line's 35..58
  EXPECT_EQ(Read(roomy, {box}).pieces.size(), 2u);

  OcrImage narrow = White(300, 100);
  Fill(narrow, 20, 40, 80, 56);
  Fill(narrow, 110, 40, 170, 56);  // 30 blank columns
  EXPECT_EQ(Read(narrow, {box}).pieces.size(), 1u);
}

TEST(ReadTextLines, LookAheadBridgesAtMost200Columns) {
  // The box ends before the second block: only tracing reaches it.
  const TextBox box{0, 36, 100, 60, 0.9f};
  for (const auto& [start, pieces] : {std::pair{270, 2u}, std::pair{290, 1u}}) {
    // The last strip with ink starts at 60; the strip at 260 is the tenth probe.
    OcrImage image = White(400, 100);
    Fill(image, 10, 40, 70, 56);
    Fill(image, start, 40, start + 60, 56);
    EXPECT_EQ(Read(image, {box}).pieces.size(), pieces) << start;
  }
}

TEST(ReadTextLines, TracingRunsPastTheBoxAndStraightensSlantedLines) {
  // The ink goes on to the image's right edge, beyond the line's box.
  OcrImage long_bar = White(400, 100);
  Fill(long_bar, 20, 40, 350, 56);
  const Reading past = Read(long_bar, {{0, 36, 150, 60, 0.9f}});
  ASSERT_EQ(past.pieces.size(), 1u);
  EXPECT_EQ(past.pieces[0].x1, 354);

  // A bar that climbs 60 rows over 360 columns comes out as a straight band.
  // Its strokes stay within the tracing window (b = 24, tolerance 6).
  OcrImage slanted = White(400, 160);
  for (int32_t x = 20; x < 380; ++x) Fill(slanted, x, 40 + (x - 20) / 6, x + 1, 46 + (x - 20) / 6);
  const Reading straight =
      Read(slanted, {{0, 30, 400, 115, 0.9f}, {300, 130, 390, 154, 0.5f}, {0, 130, 90, 154, 0.5f}});
  // The first band follows the bar from end to end. (Later starts lower in the tall box
  // find the bar's lower end again.)
  ASSERT_GE(straight.pieces.size(), 1u);
  const OcrImage& band = straight.crops[0];
  // Straightened 58 rows high from b = 24, not from the box 85 rows high, then cut down to
  // three times the bar's 6 rows.
  EXPECT_EQ(band.height, 18);
  EXPECT_GE(straight.pieces[0].x1 - straight.pieces[0].x0, 360);
  // Every column of the bar holds ink within the band, and the band's top row is blank.
  int inked = 0;
  for (int32_t x = 0; x < band.width; ++x) {
    bool ink = false;
    for (int32_t y = 0; y < band.height; ++y) ink = ink || band.at(x, y)[0] == 0;
    inked += ink;
  }
  EXPECT_GE(inked, 350);
  bool top_blank = true;
  for (int32_t x = 0; x < band.width; ++x) top_blank = top_blank && band.at(x, 0)[0] == 255;
  EXPECT_TRUE(top_blank);
}

// Letters as a solid middle with thin strokes above it (ascenders): |ink| rows in all,
// the lower |middle| of them solid from x0 to x1, the strokes every 20 columns.
void FillLetters(OcrImage& image, int32_t x0, int32_t top, int32_t x1, int32_t ink, int32_t middle) {
  Fill(image, x0, top + ink - middle, x1, top + ink);
  for (int32_t x = x0; x + 2 <= x1; x += 20) Fill(image, x, top, x + 2, top + ink - middle);
}

TEST(ReadTextLines, PiecesHoldTheirLettersAndRoomButNoMore) {
  const struct {
    const char* what;
    int32_t box_top, box_bottom, ink, middle;
    int32_t height;  // of the piece
  } cases[] = {
      // A box inside its letters, as the detector finds a level line's: the band grown to
      // 2.5 x 12 - 2 rows stays.
      {"box shorter than the letters", 43, 55, 16, 10, 28},
      // A box beyond its letters, as a slanted line's: cut to 3 x the middle's 10 rows, as
      // that is more than the 16 inked rows with a fifth free above and below (22).
      {"box taller than the letters", 36, 62, 16, 10, 30},
      // The same with a short middle: the inked rows and their room decide.
      {"box taller than the letters, short middle", 36, 62, 16, 6, 22},
  };
  for (const auto& c : cases) {
    OcrImage image = White(300, 100);
    FillLetters(image, 20, 41, 200, c.ink, c.middle);
    const Reading reading = Read(image, {{10, c.box_top, 210, c.box_bottom, 0.9f}});
    ASSERT_EQ(reading.crops.size(), 1u) << c.what;
    const OcrImage& crop = reading.crops[0];
    EXPECT_EQ(crop.height, c.height) << c.what;
    // Whole letters: blank rows above and below them in the piece.
    bool top_blank = true, bottom_blank = true;
    for (int32_t x = 0; x < crop.width; ++x) {
      top_blank = top_blank && crop.at(x, 0)[0] == 255;
      bottom_blank = bottom_blank && crop.at(x, crop.height - 1)[0] == 255;
    }
    EXPECT_TRUE(top_blank && bottom_blank) << c.what;
  }
}

// Slanted lines' boxes are taller than the distance between the lines and overlap: a piece
// stops half way to the next lines' middles, and never takes in their letters.
TEST(ReadTextLines, PiecesOfOverlappingBoxesStopHalfWayToTheNeighbours) {
  OcrImage image = White(300, 140);
  std::vector<TextBox> boxes;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t top = 30 + 30 * i;  // letters 16 rows high, 30 rows apart
    FillLetters(image, 20, top, 260, 16, 16);
    boxes.push_back({10, top - 10, 270, top + 26, 0.9f});  // 36 rows: they overlap
  }
  for (const PieceGeometry geometry : {PieceGeometry::kWholeLetters, PieceGeometry::kDetectionBoxes}) {
    const Reading reading = Read(image, boxes, {}, {}, geometry);
    ASSERT_EQ(reading.crops.size(), 3u);
    for (const OcrImage& crop : reading.crops) {
      EXPECT_EQ(InkedRowRuns(crop), 1);
      EXPECT_LE(crop.height, 40);  // the line height b = 36 plus the run's 4
    }
  }
}

// Where the trace ends inside the line's box, the band goes on to the box's end along the
// path's slope, so the rest of a slanted line is read with it.
TEST(ReadTextLines, ABandGrowsToItsBoxAlongThePathsSlope) {
  // Two pieces of one bar falling a row every 6 columns, 240 columns apart: more than the
  // look-ahead bridges. The box covers both.
  OcrImage image = White(700, 200);
  const auto bar = [&](int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x) Fill(image, x, 40 + (x - 20) / 6, x + 1, 46 + (x - 20) / 6);
  };
  bar(20, 200);
  bar(440, 560);
  const TextBox box{0, 30, 600, 150, 0.9f};
  const Reading grown = Read(image, {box});
  ASSERT_EQ(grown.crops.size(), 2u);
  EXPECT_EQ(grown.pieces[1].x0, 436);
  EXPECT_EQ(grown.pieces[1].x1, 564);
  // The second piece holds its bar in every column, a straight band like the first.
  const OcrImage& second = grown.crops[1];
  int inked = 0;
  for (int32_t x = 0; x < second.width; ++x) {
    bool ink = false;
    for (int32_t y = 0; y < second.height; ++y) ink = ink || second.at(x, y)[0] == 0;
    inked += ink;
  }
  EXPECT_GE(inked, 120);
  EXPECT_EQ(InkedRowRuns(second), 1);
  // Cut as high as the boxes, the band ends with the trace.
  const Reading first = Read(image, {box}, {}, {}, PieceGeometry::kDetectionBoxes);
  ASSERT_EQ(first.pieces.size(), 1u);
  EXPECT_EQ(first.pieces[0].x1, 204);
}

TEST(ReadTextLines, GreyTextIsReadByFallbackBands) {
  // Pixels averaging 60 are ink for recognition but not dark enough to trace.
  const TextBox small_a{300, 10, 390, 30, 0.5f}, small_b{300, 150, 390, 170, 0.5f};  // b = 20
  const struct {
    const char* what;
    TextBox line;
    std::string label;
    size_t bands, pieces;
    int32_t crop_height, first_top;  // each share of the box grown to 2.5 x share - 2 rows
  } cases[] = {
      {"height 34 = 17 x 20 / 10: one band", {10, 50, 200, 84, 0.8f}, "", 1, 1, 83, 26},
      {"height 60 = 3 x b: three bands", {10, 50, 200, 110, 0.8f}, "", 3, 3, 48, 36},
      {"the same text from two bands is reported once", {10, 50, 200, 110, 0.8f}, "same", 3, 1, 48, 36},
  };
  for (const auto& c : cases) {
    OcrImage image = White(400, 200);
    Fill(image, c.line.x0 + 10, c.line.y0 + 2, c.line.x1 - 10, c.line.y1 - 2, 60);
    const Reading reading = Read(image, {small_a, c.line, small_b}, c.label);
    ASSERT_EQ(reading.crops.size(), c.bands) << c.what;
    for (const OcrImage& crop : reading.crops) EXPECT_EQ(crop.height, c.crop_height) << c.what;
    ASSERT_EQ(reading.pieces.size(), c.pieces) << c.what;
    EXPECT_EQ(reading.pieces[0].x0, c.line.x0);
    EXPECT_EQ(reading.pieces[0].y0, c.first_top);
    EXPECT_EQ(reading.pieces[0].x1, c.line.x1);
    EXPECT_FLOAT_EQ(reading.pieces[0].score, 0.8f);
  }
}

TEST(ReadTextLines, TracedTextIsNeverDeduplicatedButPlacesAreReadOnce) {
  OcrImage two_lines = White(300, 200);
  Fill(two_lines, 20, 40, 80, 56);
  Fill(two_lines, 20, 140, 80, 156);
  EXPECT_EQ(Read(two_lines, {{0, 36, 300, 60, 0.9f}, {0, 136, 300, 160, 0.9f}}, "same").pieces.size(), 2u);

  // One bar under two boxes far apart: the first line's path reads all of it, so the
  // second line's band repeats that region and its fallback band does too.
  OcrImage bar = White(600, 100);
  Fill(bar, 20, 40, 580, 56);
  const Reading once = Read(bar, {{0, 36, 100, 60, 0.9f}, {400, 36, 500, 60, 0.9f}});
  EXPECT_EQ(once.pieces.size(), 1u);
}

TEST(ReadTextLines, NoBoxesGiveNothingAndEmptyTheLinesFolder) {
  QTemporaryDir folder;
  QDir(folder.path()).mkpath("ocr_lines");
  for (const char* name : {"ocr_lines/ocr_line_001.png", "ocr_lines/old.png", "ocr_lines/keep.txt"}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const Reading reading = Read(White(100, 100), {}, {}, folder.path().toStdString());
  EXPECT_TRUE(reading.pieces.empty());
  EXPECT_EQ(LayoutRows(reading.pieces, 20), "");
  QFile height(folder.filePath("ocr_line_height.txt"));
  ASSERT_TRUE(height.open(QIODevice::ReadOnly));
  EXPECT_EQ(height.readAll(), "normalLineHeight=20\n");
  EXPECT_EQ(QDir(folder.filePath("ocr_lines")).entryList(QDir::Files), QStringList{"keep.txt"});
}

TEST(ReadTextLines, UnwritableDiagnosticsChangeNothing) {
  // A folder below a regular file can be neither made nor written.
  QTemporaryDir folder;
  QFile blocker(folder.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  OcrImage image = White(300, 100);
  Fill(image, 20, 40, 80, 56);
  const Reading reading = Read(image, {{0, 36, 300, 60, 0.9f}}, {}, folder.filePath("file/program").toStdString());
  EXPECT_EQ(reading.pieces.size(), 1u);
}

RecognizedPiece Piece(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::string text) {
  return {x0, y0, x1, y1, 0.0f, std::move(text)};
}

TEST(LayoutRows, RowsTopToBottomWithColumnsFromPositions) {
  const struct {
    const char* what;
    std::vector<RecognizedPiece> pieces;
    int32_t b;
    std::string expected;
  } cases[] = {
      {"nothing", {}, 20, ""},
      // Character width 10: x0 = 100 gives 10 spaces in front.
      {"leading spaces", {Piece(100, 0, 130, 20, "abc")}, 20, "          abc"},
      {"top to bottom, left to right",
       {Piece(50, 40, 70, 60, "d"), Piece(0, 40, 20, 60, "c"), Piece(0, 0, 20, 20, "a"), Piece(40, 0, 60, 20, "b")},
       20,
       "a b\nc  d"},
      // Centres 10 and 25 rows with b = 20 give keys 1 and 1: one row.
      {"rows whose keys round alike merge", {Piece(0, 15, 20, 35, "y"), Piece(30, 0, 50, 20, "x")}, 20, "y x"},
      {"at least one space", {Piece(0, 0, 40, 20, "abcd"), Piece(10, 0, 30, 20, "ef")}, 20, "abcd ef"},
      // Width per byte: "é" is two bytes.
      {"width counts bytes",
       {Piece(0, 0, 40, 20, "\xc3\xa9\xc3\xa9"), Piece(50, 0, 70, 20, "ab"), Piece(200, 0, 220, 20, "z")},
       20,
       "\xc3\xa9\xc3\xa9 ab             z"},
  };
  for (const auto& c : cases) EXPECT_EQ(LayoutRows(c.pieces, c.b), c.expected) << c.what;
}

}  // namespace
