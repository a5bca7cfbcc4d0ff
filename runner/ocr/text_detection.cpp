/*
 * Finds text boxes in an image: DetectorInputSize picks the model's input size,
 * PrepareDetectorInput fills the float planes, RunModel runs the detector, and
 * BoxesFromProbabilityMap groups the pixels of the output map above a threshold into connected
 * areas, scales them back to image pixels and sorts them into reading order. DetectInTwoPasses
 * calls any BoxDetector on the whole image, cuts out the union of the boxes with a margin and
 * detects again on that cut, so its boxes are in pixels of the returned image, not of the
 * original.
 */
#include "text_detection.h"

#include "insertion_sort.h"

#include <array>
#include <cmath>
#include <future>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace marrowvane::ocr {

namespace {

constexpr int32_t kMaxSide = 1280;
constexpr float kPixelThreshold = 0.2f;
constexpr float kBoxThreshold = 0.45f;
constexpr float kUnclip = 0.2f;

// Rounds up to the next multiple of 32, never below 32: 33 gives 64, 0 gives 32.
int32_t UpToMultipleOf32(int32_t v) { return std::max(32, (v + 31) / 32 * 32); }


// The classic locale keeps a dot as the decimal point and no digit grouping, whatever the process
// locale is.
std::string FloatText(float value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// Same locale rule as FloatText, for streams that write several values.
std::ostringstream TextOut() {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  return out;
}

}  // namespace

DetectorSize DetectorInputSize(int32_t width, int32_t height) {
  const int32_t longest = std::max(width, height);
  // Only shrinks. A 2560 x 1920 image gets scale 0.5 and becomes 1280 x 960; a 1000 x 700 image
  // keeps scale 1 and is rounded up to 1024 x 704, so the aspect ratio can shift slightly.
  const double scale = longest <= kMaxSide ? 1.0 : static_cast<double>(kMaxSide) / longest;
  const auto scaled = [scale](int32_t v) { return static_cast<int32_t>(std::lround(v * scale)); };
  return {UpToMultipleOf32(scaled(width)), UpToMultipleOf32(scaled(height))};
}

std::vector<float> PrepareDetectorInput(const OcrImage& image, int32_t width, int32_t height) {
  const OcrImage resized = ResizeBilinear(image, width, height);
  // One table per channel: every pixel value maps to the same float.
  static const auto tables = [] {
    constexpr float mean[3] = {0.485f, 0.456f, 0.406f};
    constexpr float deviation[3] = {0.229f, 0.224f, 0.225f};
    std::array<std::array<float, 256>, 3> t{};
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) t[c][v] = (static_cast<float>(v) / 255.0f - mean[c]) / deviation[c];
    return t;
  }();
  // Planes are channel-major (all R, then all G, then all B), read from interleaved three-byte
  // pixels of the resized image.
  const size_t plane = static_cast<size_t>(width) * height;
  std::vector<float> planes(plane * 3);
  const uint8_t* p = resized.pixels.data();
  for (size_t i = 0; i < plane; ++i, p += 3) {
    planes[i] = tables[0][p[0]];
    planes[plane + i] = tables[1][p[1]];
    planes[2 * plane + i] = tables[2][p[2]];
  }
  return planes;
}

std::vector<TextBox> BoxesFromProbabilityMap(const float* map, int32_t map_width, int32_t map_height,
                                             int32_t image_width, int32_t image_height) {
  std::vector<TextBox> boxes;
  const size_t size = static_cast<size_t>(map_width) * map_height;
  std::vector<uint8_t> visited(size, 0);
  std::vector<int32_t> queue;
  // Factors from map pixels to image pixels, needed because the map follows the resized and
  // rounded detector input rather than the image.
  const float sx = static_cast<float>(image_width) / static_cast<float>(map_width);
  const float sy = static_cast<float>(image_height) / static_cast<float>(map_height);
  for (int32_t y = 0; y < map_height; ++y) {
    for (int32_t x = 0; x < map_width; ++x) {
      const size_t start = static_cast<size_t>(y) * map_width + x;
      // Written as a negated comparison so that NaN scores are skipped too.
      if (visited[start] || !(map[start] >= kPixelThreshold)) continue;
      visited[start] = 1;
      queue.clear();
      // Breadth-first fill over four neighbours; |head| walks the vector instead of popping, and
      // |visited| keeps each pixel in one component only.
      queue.push_back(static_cast<int32_t>(start));
      size_t n = 0;
      double sum = 0.0;
      int32_t min_x = x, max_x = x, min_y = y, max_y = y;
      for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t index = queue[head];
        // Index fits int32_t because DetectTextBoxes rejects maps with more than INT32_MAX cells.
        const int32_t px = index % map_width, py = index / map_width;
        ++n;
        sum += map[index];
        min_x = std::min(min_x, px);
        max_x = std::max(max_x, px);
        min_y = std::min(min_y, py);
        max_y = std::max(max_y, py);
        const auto join = [&](int32_t qx, int32_t qy) {
          const size_t q = static_cast<size_t>(qy) * map_width + qx;
          if (!visited[q] && map[q] >= kPixelThreshold) {
            visited[q] = 1;
            queue.push_back(static_cast<int32_t>(q));
          }
        };
        if (px + 1 < map_width) join(px + 1, py);
        if (px > 0) join(px - 1, py);
        if (py + 1 < map_height) join(px, py + 1);
        if (py > 0) join(px, py - 1);
      }
      const float mean = static_cast<float>(sum / static_cast<double>(n));
      const int32_t component_width = max_x - min_x + 1;
      const int32_t component_height = max_y - min_y + 1;
      // Drops components of fewer than four pixels, of mean probability under 0.45, or narrower or
      // shorter than three map pixels.
      if (n < 4 || mean < kBoxThreshold || component_width < 3 || component_height < 3) continue;
      // Each side grows by a fifth of the component's size.
      const float ux = static_cast<float>(component_width) * kUnclip;
      const float uy = static_cast<float>(component_height) * kUnclip;
      TextBox box;
      // Example: a component over map columns 10 to 29 is 20 wide, so ux is 4; with sx = 2, x0 =
      // (10 - 4) * 2 = 12 and x1 = (29 + 4 + 1) * 2 = 68, exclusive.
      box.x0 = static_cast<int32_t>((static_cast<float>(min_x) - ux) * sx);
      box.y0 = static_cast<int32_t>((static_cast<float>(min_y) - uy) * sy);
      box.x1 = static_cast<int32_t>((static_cast<float>(max_x) + ux + 1.0f) * sx);
      box.y1 = static_cast<int32_t>((static_cast<float>(max_y) + uy + 1.0f) * sy);
      // The clamps keep every box inside the image and at least one pixel wide and high.
      box.x0 = Clamp(box.x0, 0, image_width - 1);
      box.y0 = Clamp(box.y0, 0, image_height - 1);
      box.x1 = Clamp(box.x1, box.x0 + 1, image_width);
      box.y1 = Clamp(box.y1, box.y0 + 1, image_height);
      box.score = mean;
      boxes.push_back(box);
    }
  }
  SortReadingOrder(boxes);
  return boxes;
}

void SortReadingOrder(std::vector<TextBox>& boxes) {
  InsertionSort(boxes, [](const TextBox& a, const TextBox& b) {
    // Rows are compared by vertical centres with a tolerance of half the shorter box's height, at
    // least 10: heights 30 and 40 give 15, so centres 100 and 110 count as one row and x0 decides.
    const int32_t ca = (a.y0 + a.y1) / 2, cb = (b.y0 + b.y1) / 2;
    const int32_t same_row = std::max(10, std::min(a.y1 - a.y0, b.y1 - b.y0) / 2);
    if (std::abs(ca - cb) > same_row) return ca < cb;
    return a.x0 < b.x0;
  });
}

std::vector<TextBox> DetectTextBoxes(const ModelSession& session, const OcrImage& image) {
  const DetectorSize size = DetectorInputSize(image.width, image.height);
  std::vector<float> input = PrepareDetectorInput(image, size.width, size.height);
  // Shape is batch, channel, height, width.
  const ModelOutput output = RunModel(session, input, {1, 3, size.height, size.width});
  if (output.dims.size() < 4) throw std::runtime_error("Unexpected detector output shape.");
  // The map's size is taken from the last two dimensions, whatever comes before them.
  const int64_t map_height = output.dims[output.dims.size() - 2];
  const int64_t map_width = output.dims[output.dims.size() - 1];
  // A map that is empty or larger than the data behind it cannot be read.
  if (map_height <= 0 || map_width <= 0 || map_height > INT32_MAX / map_width ||
      static_cast<size_t>(map_height * map_width) > output.count)
    throw std::runtime_error("Unexpected detector output shape.");
  return BoxesFromProbabilityMap(output.data, static_cast<int32_t>(map_width), static_cast<int32_t>(map_height),
                                 image.width, image.height);
}

DetectedText DetectInTwoPasses(OcrImage image, const BoxDetector& detect, const OcrDiagnostics& diagnostics) {
  DetectedText result;
  result.boxes = detect(image);
  // With no box in the first pass, the whole image is returned and no second pass runs.
  if (!result.boxes.empty()) {
    const int32_t w = image.width, h = image.height;
    TextBox area = result.boxes.front();
    for (const TextBox& box : result.boxes) {
      area.x0 = std::min(area.x0, box.x0);
      area.y0 = std::min(area.y0, box.y0);
      area.x1 = std::max(area.x1, box.x1);
      area.y1 = std::max(area.y1, box.y1);
    }
    // Margin is a fortieth of each side, at least 20 pixels: a 4000 pixel wide image gets 100.
    const int32_t margin_x = std::max(20, w / 40), margin_y = std::max(20, h / 40);
    const int32_t left = Clamp(area.x0 - margin_x, 0, w - 1);
    const int32_t top = Clamp(area.y0 - margin_y, 0, h - 1);
    const int32_t right = Clamp(area.x1 + margin_x, left + 1, w);
    const int32_t bottom = Clamp(area.y1 + margin_y, top + 1, h);
    OcrImage crop = CropImage(image, left, top, right, bottom);

    // Encoding a photo-sized PNG costs about as much as a tenth of the models' time, so it
    // runs beside the second pass; the request still waits for it.
    std::future<void> crop_written;
    if (!diagnostics.folder().empty()) {
      try {
        // The task holds |crop| by reference, which is why the wait below comes before |crop| is
        // moved into the result.
        crop_written = std::async(std::launch::async, [&diagnostics, &crop] {
          diagnostics.WritePng("ocr_text_crop.png", crop);
        });
      } catch (const std::system_error&) {
        // When no thread can be started, the PNG is written on this thread instead.
        diagnostics.WritePng("ocr_text_crop.png", crop);
      }
    }
    std::ostringstream text = TextOut();
    text << "Original: " << w << " x " << h << "\n"
         << "Crop: " << left << "," << top << " - " << right << "," << bottom << "\n"
         << "Size: " << crop.width << " x " << crop.height << "\n";
    diagnostics.WriteText("ocr_text_crop.txt", text.str());

    // These boxes replace the first pass's and are in crop pixels.
    result.boxes = detect(crop);
    if (crop_written.valid()) crop_written.wait();
    result.image = std::move(crop);
  } else {
    result.image = std::move(image);
  }

  // Written after both branches, so the list describes whichever image is returned.
  std::ostringstream boxes = TextOut();
  boxes << "Image: " << result.image.width << " x " << result.image.height << "\n"
        << "Boxes: " << result.boxes.size() << "\n";
  for (size_t i = 0; i < result.boxes.size(); ++i) {
    const TextBox& b = result.boxes[i];
    boxes << i << ": " << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1 << " score=" << FloatText(b.score)
          << "\n";
  }
  diagnostics.WriteText("ocr_boxes.txt", boxes.str());
  return result;
}

}  // namespace marrowvane::ocr
