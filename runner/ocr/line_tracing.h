#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ocr_diagnostics.h"
#include "ocr_image.h"
#include "text_detection.h"

namespace marrowvane::ocr {

// A group of boxes on one text line; a region is a place already read. Both have the
// fields of a box.
using TextLine = TextBox;
using Region = TextBox;

// Consecutive ink rows of one 20-column strip; rows inclusive.
struct InkRun {
  int32_t top = 0, bottom = 0, middle = 0;
  bool operator==(const InkRun&) const = default;
};

// The left column of a strip and the middle row of the ink found in it.
struct TracePoint {
  int32_t x = 0, y = 0;
};

struct RecognizedPiece {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float score = 0.0f;
  std::string text;  // never empty
};

struct ResultRow {
  int32_t key = 0;
  std::vector<RecognizedPiece> pieces;
};

// Reads one cut-out piece; the empty text when nothing was read.
using TextRecognizer = std::function<std::string(const OcrImage&)>;

// Groups boxes (in reading order) into lines and sorts the lines.
std::vector<TextLine> GroupLines(const std::vector<TextBox>& boxes);

// The median box height (the upper middle for an even count); 20 without boxes.
int32_t NormalLineHeight(const std::vector<TextBox>& boxes);

// The ink runs, top to bottom, of the strip of 20 columns from |x| over the rows
// yStart..yEnd-1.
std::vector<InkRun> ScanInkRuns(const OcrImage& image, int32_t x, int32_t y_start, int32_t y_end);

// How a piece is cut out around its line. The program reads whole letters; the benchmark
// also scores the first pieces, as high as the detection boxes, to show the difference.
enum class PieceGeometry {
  kWholeLetters,    // grown to hold whole letters, with room, up to the neighbouring lines
  kDetectionBoxes,  // a traced band as high as the line's height, a fallback band its box
};

// Groups the boxes into lines, traces and reads each line, and returns the pieces read.
// Writes "ocr_line_height.txt" and the band images in "ocr_lines".
std::vector<RecognizedPiece> ReadTextLines(const OcrImage& image, const std::vector<TextBox>& boxes,
                                           const TextRecognizer& recognize, const OcrDiagnostics& diagnostics,
                                           PieceGeometry geometry = PieceGeometry::kWholeLetters);

// Lays the pieces out as rows of text, with spaces after their horizontal positions.
std::string LayoutRows(std::vector<RecognizedPiece> pieces, int32_t line_height);

}  // namespace marrowvane::ocr
