#include "line_tracing.h"

#include "insertion_sort.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace marrowvane::ocr {

namespace {

constexpr int32_t kStrip = 20;      // width of a tracing strip
constexpr int32_t kDarkSum = 92;    // (R + G + B) / 3 <= 30
constexpr int32_t kInkSum = 302;    // (R + G + B) / 3 <= 100
constexpr int32_t kFaintSum = 482;  // (R + G + B) / 3 <= 160: the thin ends of letters too
constexpr int kLookAhead = 10;

int32_t Sum(const uint8_t* p) { return p[0] + p[1] + p[2]; }

// The height a piece needs to hold whole letters, from the height of a detection box.
// The installed detector's map covers little more than the letters' middle: a box (the
// map grown a fifth each side) is 0.7 to 0.9 of the ink from ascender to descender at
// 12 to 16 px and only 0.5 to 0.6 of it at 48 to 104 px. Its recognizer reads words and
// spaces best with a fifth to two fifths of the ink height free above and below; with
// less it drops the spaces of text under 32 px, and cut letters are misread at any size.
// 2.5 x box - 2 keeps that room from 12 to 104 px, for mixed, capital and x-height text,
// and never gives less than the box itself.
int32_t LetterRoom(int32_t box_height) { return std::max(box_height, (25 * box_height - 20) / 10); }

// The rows of a band that hold its line's letters: the inked rows that run unbroken
// through the inked row nearest |middle| (within |reach| of it), so that a neighbour's
// letters beyond a blank row are left out; and among them the rows at least half as inked
// as the most inked one, the letters' middle (their x-height). Nothing when no row there
// has ink.
struct LetterRows {
  int32_t top = 0, bottom = 0, middle_rows = 0;  // top..bottom inclusive
};
std::optional<LetterRows> FindLetterRows(const OcrImage& band, int32_t middle, int32_t reach) {
  std::vector<int32_t> inked(static_cast<size_t>(band.height), 0);
  for (int32_t k = 0; k < band.height; ++k)
    for (int32_t j = 0; j < band.width; ++j) inked[k] += Sum(band.at(j, k)) <= kFaintSum;
  for (int32_t d = 0; d <= reach; ++d)
    for (const int32_t start : {middle - d, middle + d}) {
      if (start < 0 || start >= band.height || inked[start] == 0) continue;
      LetterRows rows{start, start, 0};
      while (rows.top > 0 && inked[rows.top - 1] > 0) --rows.top;
      while (rows.bottom + 1 < band.height && inked[rows.bottom + 1] > 0) ++rows.bottom;
      const int32_t most = *std::max_element(inked.begin() + rows.top, inked.begin() + rows.bottom + 1);
      for (int32_t k = rows.top; k <= rows.bottom; ++k) rows.middle_rows += 2 * inked[k] >= most;
      return rows;
    }
  return std::nullopt;
}

// The height of a straightened piece around its letters. A band as tall as LetterRoom
// gives holds too much of the page where the box is taller than the letters, as on slanted
// lines (taller by their slope: 1.2 to 1.9 times the inked rows at 1.5 to 3 degrees, where
// level lines' boxes are 0.5 to 0.9), and their letters came out too small to keep spaces
// and double letters. The recognizer reads best with about three times the letters' middle:
// 19 px letters turned 1.5 degrees, 23 inked rows and 11 of middle, read whole at 30 to 40
// rows, lost a space at 28 and at 44 and nine letters and spaces at 52 (the band); 20 px
// letters without descenders, 15 inked rows, lost their spaces at 21. A fifth of the inked
// height free above and below keeps whole letters where their middle is short. A fallback
// band is not cut so: its rows count the slope too, and blurred text fades below the ink
// threshold, so that cutting level blurred lines to their inked rows lost their spaces.
int32_t PieceHeight(const LetterRows& rows) {
  const int32_t ink = rows.bottom - rows.top + 1;
  return std::max({8, ink + 2 * ((ink + 2) / 5), 3 * rows.middle_rows});
}

// How far a piece of |line| around the row |middle| may grow, up and down, without taking
// in the letters of the lines that share its columns x0..x1 and whose middles lie above or
// below its box: to the nearest neighbour's box, or half way to that neighbour's middle
// when that is farther. Letters are never taller than the distance between two lines'
// middles, so half way holds none of a neighbour's. The boxes of slanted lines overlap:
// 1.5 to 3 degrees over 600 to 900 columns make boxes of 42 to 53 rows 42 rows apart,
// whose edges lie beyond the next line's middle, so only half way keeps those pieces to
// their own line (counting only boxes clear of the line's own, a piece grew over three
// lines).
std::pair<int32_t, int32_t> RoomBetweenNeighbours(const TextLine& line, int32_t middle, int32_t x0, int32_t x1,
                                                  const std::vector<TextLine>& lines, int32_t height) {
  int32_t above = -height, below = 2 * height;  // no neighbour: nothing but the image bounds it
  for (const TextLine& other : lines) {
    if (other.x1 <= x0 || other.x0 >= x1) continue;
    const int32_t other_middle = (other.y0 + other.y1) / 2;
    if (other_middle < line.y0) above = std::max(above, std::min(other.y1, (other_middle + middle + 1) / 2));
    if (other_middle >= line.y1) below = std::min(below, std::max(other.y0, (other_middle + middle) / 2));
  }
  return {above, below};
}

// The run whose middle lies nearest |target| within |tol|; the upper one on a tie.
std::optional<InkRun> Nearest(const std::vector<InkRun>& runs, int32_t target, int32_t tol) {
  std::optional<InkRun> best;
  for (const InkRun& run : runs) {
    const int32_t distance = std::abs(run.middle - target);
    if (distance <= tol && (!best || distance < std::abs(best->middle - target))) best = run;
  }
  return best;
}

class LineReader {
 public:
  LineReader(const OcrImage& image, int32_t line_height, const TextRecognizer& recognize,
             const OcrDiagnostics& diagnostics, PieceGeometry geometry)
      : image_(image), b_(line_height), recognize_(recognize), diagnostics_(diagnostics), geometry_(geometry) {}

  // |lines| are all lines of the image: a fallback band grows only up to its neighbours.
  void Read(const TextLine& line, const std::vector<TextLine>& lines);
  std::vector<RecognizedPiece> TakePieces() { return std::move(pieces_); }

 private:
  bool Repeats(const Region& region, int tenths) const;
  bool ReadTracedBand(const TextLine& line, const std::vector<TextLine>& lines, const std::vector<TracePoint>& path,
                      const InkRun& start, int32_t first_x, int32_t last_x);
  void ReadFallbackBands(const TextLine& line, int32_t parts, const std::vector<TextLine>& lines);

  const OcrImage& image_;
  const int32_t b_;
  const TextRecognizer& recognize_;
  const OcrDiagnostics& diagnostics_;
  const PieceGeometry geometry_;
  std::vector<Region> regions_;
  std::vector<RecognizedPiece> pieces_;
  std::set<std::string> seen_;
  int band_images_ = 0;
};

void LineReader::Read(const TextLine& line, const std::vector<TextLine>& lines) {
  const int32_t W = image_.width;
  const int32_t h = std::max(1, line.y1 - line.y0);
  int32_t parts = 1;
  if (h > 17 * b_ / 10) parts = std::max(2, (h + b_ / 2) / b_);
  const int32_t tol = std::max(2, b_ / 4);
  bool read = false;

  int32_t y = line.y0;
  while (y < line.y1) {
    // The first strip of the line with ink in the next two line heights.
    const int32_t y_end = std::min(y + 2 * b_, line.y1);
    std::vector<InkRun> runs;
    int32_t x = line.x0;
    for (; x < line.x1; x += kStrip) {
      runs = ScanInkRuns(image_, x, y, y_end);
      if (!runs.empty()) break;
    }
    if (runs.empty()) break;

    const InkRun start = runs.front();
    std::vector<TracePoint> path{{x, start.middle}};
    int32_t cy = start.middle, last_x = x;
    int32_t nx = x + kStrip;
    while (nx < W) {
      const int32_t wy0 = std::max(line.y0, cy - tol);
      const int32_t wy1 = std::min(cy + tol + 1, line.y1);
      if (auto run = Nearest(ScanInkRuns(image_, nx, wy0, wy1), cy, tol)) {
        cy = run->middle;
        path.push_back({nx, cy});
        last_x = nx;
        nx += kStrip;
        continue;
      }
      // Look ahead along the path's recent slope, to bridge a gap in the ink.
      const size_t n = path.size();
      const TracePoint p = path.back();
      int32_t dx = 0, dy = 0;
      if (n >= 3) {
        const TracePoint q = path[n >= 5 ? n - 5 : 0];
        dx = p.x - q.x;
        dy = p.y - q.y;
      }
      bool bridged = false;
      for (int i = 1; i <= kLookAhead; ++i) {
        const int32_t px = nx - kStrip + kStrip * i;
        if (px >= W) break;
        const int32_t predicted = dx != 0 ? dy * (px - p.x) / dx + p.y : cy;
        if (auto run = Nearest(ScanInkRuns(image_, px, wy0, wy1), predicted, tol)) {
          cy = run->middle;
          path.push_back({px, cy});
          last_x = px;
          nx = px + kStrip;
          bridged = true;
          break;
        }
      }
      if (!bridged) break;
    }

    if (path.size() < 2) {
      y = std::max(y, start.bottom) + 1;
      continue;
    }
    if (ReadTracedBand(line, lines, path, start, x, last_x)) read = true;
    y = std::max(start.bottom + 1, start.middle + b_);
  }
  if (!read) ReadFallbackBands(line, parts, lines);
}

bool LineReader::Repeats(const Region& r, int tenths) const {
  for (const Region& g : regions_) {
    const int32_t ox = std::max(0, std::min(g.x1, r.x1) - std::max(r.x0, g.x0));
    const int32_t oy = std::max(0, std::min(g.y1, r.y1) - std::max(r.y0, g.y0));
    if (ox * 10 >= tenths * std::min(std::max(1, g.x1 - g.x0), std::max(1, r.x1 - r.x0)) &&
        oy * 10 >= tenths * std::min(std::max(1, g.y1 - g.y0), std::max(1, r.y1 - r.y0)))
      return true;
  }
  return false;
}

bool LineReader::ReadTracedBand(const TextLine& line, const std::vector<TextLine>& lines,
                                const std::vector<TracePoint>& path, const InkRun& start, int32_t first_x,
                                int32_t last_x) {
  const int32_t W = image_.width, H = image_.height;
  const bool whole = geometry_ == PieceGeometry::kWholeLetters;
  const int32_t xs = Clamp(whole ? std::min(first_x - 56, line.x0) : first_x - 56, 0, W - 1);
  const int32_t xe = Clamp(whole ? std::max(last_x + 32, line.x1) : last_x + 32, xs + 1, W);
  const int32_t bw = xe - xs;
  const int32_t rh = start.bottom - start.top + 1;
  // The line's own height finds its words; the band is cut taller, to hold whole letters.
  const int32_t line_h = std::max({rh > 1 ? rh + 4 : 5, 8, b_});
  int64_t sum = 0;
  for (const TracePoint& point : path) sum += point.y;
  const int32_t ym = static_cast<int32_t>(sum / static_cast<int64_t>(path.size()));
  const auto [above, below] = RoomBetweenNeighbours(line, ym, xs, xe, lines, H);
  const int32_t bh = geometry_ == PieceGeometry::kDetectionBoxes
                         ? line_h
                         : std::max(line_h, std::min(LetterRoom(b_), 2 * std::min(ym - above, below - ym)));

  // Past the path's ends the band goes on along the path's slope (fitted over all its
  // points), for a piece grown to the line's box.
  double slope = 0.0;
  if (whole && path.size() >= 3 && path.back().x - path.front().x >= 100) {
    double mx = 0, my = 0;
    for (const TracePoint& p : path) mx += p.x, my += p.y;
    mx /= static_cast<double>(path.size());
    my /= static_cast<double>(path.size());
    double sxy = 0, sxx = 0;
    for (const TracePoint& p : path) sxy += (p.x - mx) * (p.y - my), sxx += (p.x - mx) * (p.x - mx);
    slope = sxx > 0 ? sxy / sxx : 0.0;
  }
  const auto beyond = [&](const TracePoint& end, int32_t x) {
    return end.y + static_cast<int32_t>(std::lround(slope * (x - end.x - 10)));
  };

  // Straighten the line: each column is shifted so the path runs through the middle.
  OcrImage band = OcrImage::Filled(bw, bh, 255);
  size_t pair = 0;
  int64_t centres = 0;  // the band's middle rows summed over its columns
  for (int32_t j = 0; j < bw; ++j) {
    const int32_t x = xs + j;
    int32_t yc;
    if (x <= path.front().x + 10) {
      yc = beyond(path.front(), x);
    } else if (x >= path.back().x + 10) {
      yc = beyond(path.back(), x);
    } else {
      while (pair + 2 < path.size() && x > path[pair + 1].x + 10) ++pair;
      const TracePoint& p = path[pair];
      const TracePoint& q = path[pair + 1];
      yc = p.y + (x - p.x - 10) * (q.y - p.y) / std::max(1, q.x - p.x);
    }
    centres += yc;
    for (int32_t k = 0; k < bh; ++k) {
      const int32_t row = yc - bh / 2 + k;
      if (row < 0 || row >= H) continue;
      const uint8_t* from = image_.at(x, row);
      std::copy(from, from + 3, band.at(j, k));
    }
  }

  // Then, where the line's box is taller than its letters (a slanted line's), cut it down to
  // them and the room they need, when that is less.
  int32_t cut = 0, ph = bh;  // the piece's first row in the band, and its height
  if (geometry_ == PieceGeometry::kWholeLetters)
    if (const auto letters = FindLetterRows(band, bh / 2, line_h / 2)) {
      const int32_t want = PieceHeight(*letters);
      if (want < bh && line.y1 - line.y0 >= letters->bottom - letters->top + 1) {
        cut = Clamp((letters->top + letters->bottom + 1 - want) / 2, 0, bh - want);
        ph = want;
        band = CropImage(band, 0, cut, bw, cut + ph);
      }
    }

  // A piece grown past its path sits where the band runs on average, so that it falls in
  // its line's row even when only part of the line was traced.
  const int32_t middle = whole ? static_cast<int32_t>(centres / bw) : ym;
  const int32_t ry0 = Clamp(middle - bh / 2 + cut, 0, H - 1);
  const int32_t ry1 = Clamp(ph == bh ? middle + bh / 2 + 1 : middle - bh / 2 + cut + ph, ry0 + 1, H);
  const Region region{xs, ry0, xe, ry1, 0.0f};
  if (Repeats(region, 6)) return false;
  diagnostics_.WriteLineImage(++band_images_, band);

  // Cut the band at blank gaps wider than max(20, 2 x the line's height), looking for ink
  // only in the line's own rows: the room above and below does not join words.
  std::vector<bool> ink(static_cast<size_t>(bw), false);
  const int32_t line_top = std::max(0, bh / 2 - line_h / 2 - cut);
  const int32_t line_bottom = std::min(ph, bh / 2 - line_h / 2 + line_h - cut);
  for (int32_t j = 0; j < bw; ++j)
    for (int32_t k = line_top; k < line_bottom && !ink[j]; ++k) ink[j] = Sum(band.at(j, k)) <= kInkSum;
  const int32_t gap = std::max(20, 2 * line_h);
  std::vector<std::pair<int32_t, int32_t>> segments;  // inclusive column ranges
  int32_t segment_start = 0, blank_start = -1;
  for (int32_t j = 0; j < bw; ++j) {
    if (!ink[j]) {
      if (blank_start < 0) blank_start = j;
      continue;
    }
    if (blank_start >= 0) {
      if (j - blank_start >= gap && blank_start > segment_start) {
        segments.push_back({segment_start, blank_start - 1});
        segment_start = j;
      }
      blank_start = -1;
    }
  }
  if (segment_start < bw) segments.push_back({segment_start, bw - 1});

  bool gave = false;
  for (const auto& [from, to] : segments) {
    int32_t first = -1, last = -1;
    for (int32_t j = from; j <= to; ++j)
      if (ink[j]) {
        if (first < 0) first = j;
        last = j;
      }
    if (first < 0) continue;
    const int32_t left = std::max(0, first - 4);
    const int32_t right = std::min(last + 5, bw);
    std::string text = recognize_(CropImage(band, left, 0, right, ph));
    if (text.empty()) continue;
    pieces_.push_back({xs + left, ry0, xs + right, ry1, 0.0f, std::move(text)});
    gave = true;
  }
  if (gave) regions_.push_back(region);
  return gave;
}

void LineReader::ReadFallbackBands(const TextLine& line, int32_t parts, const std::vector<TextLine>& lines) {
  const int32_t H = image_.height;
  const int32_t h = std::max(1, line.y1 - line.y0);
  // A box read this way is often a slanted line's, already as tall as its slope: it grows
  // into no more than half the room to its neighbours, or its letters get too small to read.
  const auto [box_above, box_below] =
      RoomBetweenNeighbours(line, (line.y0 + line.y1) / 2, line.x0, line.x1, lines, H);
  const int32_t above = line.y0 - (line.y0 - box_above) / 2, below = line.y1 + (box_below - line.y1) / 2;
  for (int32_t a = 0; a < parts; ++a) {
    // The band's share of the box, grown about its middle to hold whole letters.
    const int32_t share0 = line.y0 + h * a / parts, share1 = line.y0 + h * (a + 1) / parts;
    const int32_t grow =
        geometry_ == PieceGeometry::kDetectionBoxes ? 0 : LetterRoom(share1 - share0) - (share1 - share0);
    const int32_t top = Clamp(std::max(share0 - grow / 2, std::min(above, share0)), 0, H - 1);
    const int32_t bottom = Clamp(std::min(share1 + (grow - grow / 2), std::max(below, share1)), top + 1, H);
    const Region band{line.x0, top, line.x1, bottom, line.score};
    if (Repeats(band, 7)) continue;
    regions_.push_back(band);
    const OcrImage crop = CropImage(image_, band.x0, band.y0, band.x1, band.y1);
    if (crop.width < 2 || crop.height < 2) continue;
    std::string text = recognize_(crop);
    if (text.empty() || !seen_.insert(text).second) continue;
    pieces_.push_back({band.x0, band.y0, band.x1, band.y1, line.score, std::move(text)});
  }
}

}  // namespace

std::vector<TextLine> GroupLines(const std::vector<TextBox>& boxes) {
  std::vector<TextLine> lines;
  for (const TextBox& box : boxes) {
    const int32_t hb = std::max(1, box.y1 - box.y0);
    const int32_t cb = (box.y0 + box.y1) / 2;
    bool joined = false;
    for (TextLine& line : lines) {
      const int32_t hl = std::max(1, line.y1 - line.y0);
      const int32_t m = 3 * std::max(hb, hl);
      const int32_t cl = (line.y0 + line.y1) / 2;
      const int32_t gap = std::max({0, box.x0 - line.x1, line.x0 - box.x1});
      if (std::abs(cb - cl) <= m / 5 && gap <= m) {
        line.x0 = std::min(line.x0, box.x0);
        line.y0 = std::min(line.y0, box.y0);
        line.x1 = std::max(line.x1, box.x1);
        line.y1 = std::max(line.y1, box.y1);
        line.score = std::max(line.score, box.score);
        joined = true;
        break;
      }
    }
    if (!joined) lines.push_back(box);
  }
  InsertionSort(lines, [](const TextLine& a, const TextLine& b) {
    const int32_t ca = (a.y0 + a.y1) / 2, cb = (b.y0 + b.y1) / 2;
    if (std::abs(ca - cb) <= 10) return a.x0 < b.x0;
    return ca < cb;
  });
  return lines;
}

int32_t NormalLineHeight(const std::vector<TextBox>& boxes) {
  if (boxes.empty()) return 20;
  std::vector<int32_t> heights;
  heights.reserve(boxes.size());
  for (const TextBox& box : boxes) heights.push_back(std::max(1, box.y1 - box.y0));
  std::sort(heights.begin(), heights.end());
  return heights[heights.size() / 2];
}

std::vector<InkRun> ScanInkRuns(const OcrImage& image, int32_t x, int32_t y_start, int32_t y_end) {
  const int32_t c0 = Clamp(x, 0, image.width - 1);
  const int32_t c1 = Clamp(x + kStrip, c0 + 1, image.width);
  const int32_t r0 = Clamp(y_start, 0, image.height - 1);
  const int32_t r1 = Clamp(y_end, r0 + 1, image.height);
  std::vector<InkRun> runs;
  int32_t run_top = -1;
  const auto close = [&](int32_t end) {  // |end| is the first row after the run
    if (run_top >= 0 && end - run_top >= 2) runs.push_back({run_top, end - 1, (run_top + end - 1) / 2});
    run_top = -1;
  };
  for (int32_t r = r0; r < r1; ++r) {
    int dark = 0;
    const uint8_t* p = image.at(c0, r);
    for (int32_t c = c0; c < c1 && dark < 2; ++c, p += 3)
      if (Sum(p) <= kDarkSum) ++dark;
    if (dark >= 2) {
      if (run_top < 0) run_top = r;
    } else {
      close(r);
    }
  }
  close(r1);
  return runs;
}

std::vector<RecognizedPiece> ReadTextLines(const OcrImage& image, const std::vector<TextBox>& boxes,
                                           const TextRecognizer& recognize, const OcrDiagnostics& diagnostics,
                                           PieceGeometry geometry) {
  const std::vector<TextLine> lines = GroupLines(boxes);
  const int32_t b = NormalLineHeight(boxes);
  diagnostics.WriteText("ocr_line_height.txt", "normalLineHeight=" + std::to_string(b) + "\n");
  diagnostics.PrepareLinesFolder();
  LineReader reader(image, b, recognize, diagnostics, geometry);
  for (const TextLine& line : lines) reader.Read(line, lines);
  return reader.TakePieces();
}

std::string LayoutRows(std::vector<RecognizedPiece> pieces, int32_t line_height) {
  // The typical width of one byte of text, to turn positions into columns.
  double cw = 8.0;
  if (!pieces.empty()) {
    std::vector<double> widths;
    for (const RecognizedPiece& piece : pieces)
      widths.push_back(static_cast<double>(std::max(1, piece.x1 - piece.x0)) / static_cast<double>(piece.text.size()));
    std::sort(widths.begin(), widths.end());
    cw = std::max(widths[widths.size() / 2], 1.0);
  }

  std::stable_sort(pieces.begin(), pieces.end(), [](const RecognizedPiece& a, const RecognizedPiece& b) {
    return (a.y0 + a.y1) / 2 < (b.y0 + b.y1) / 2;
  });
  std::vector<ResultRow> rows;
  const double b = std::max(1, line_height);
  for (RecognizedPiece& piece : pieces) {
    const int32_t key = static_cast<int32_t>(std::lround(((piece.y0 + piece.y1) / 2) / b));
    auto row = std::find_if(rows.begin(), rows.end(), [key](const ResultRow& r) { return r.key == key; });
    if (row == rows.end()) {
      rows.push_back({key, {}});
      row = rows.end() - 1;
    }
    row->pieces.push_back(std::move(piece));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) { return a.key < b.key; });

  std::string text;
  for (ResultRow& row : rows) {
    std::stable_sort(row.pieces.begin(), row.pieces.end(),
                     [](const RecognizedPiece& a, const RecognizedPiece& b) { return a.x0 < b.x0; });
    std::string line;
    for (const RecognizedPiece& piece : row.pieces) {
      const int64_t col = std::max<int64_t>(0, std::llround(piece.x0 / cw));
      if (line.empty())
        line.append(static_cast<size_t>(col), ' ');
      else
        line.append(static_cast<size_t>(std::max<int64_t>(1, col - static_cast<int64_t>(line.size()))), ' ');
      line += piece.text;
    }
    if (line.empty()) continue;
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace marrowvane::ocr
