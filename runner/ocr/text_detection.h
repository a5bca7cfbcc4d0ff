#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ocr_diagnostics.h"
#include "ocr_image.h"
#include "ort_api.h"

namespace marrowvane::ocr {

// One detected box in pixels of the image it was found in; x1 and y1 are exclusive.
struct TextBox {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float score = 0.0f;
  bool operator==(const TextBox&) const = default;
};

struct DetectorSize {
  int32_t width, height;
  bool operator==(const DetectorSize&) const = default;
};

// At most 1280 a side, each side a multiple of 32 and at least 32.
DetectorSize DetectorInputSize(int32_t width, int32_t height);

// The image resized to |width| x |height| as R, G, B planes, normalised by the
// detector's mean and deviation.
std::vector<float> PrepareDetectorInput(const OcrImage& image, int32_t width, int32_t height);

// Cuts a probability map of |map_width| x |map_height| into boxes of an image of
// |image_width| x |image_height|, in reading order.
std::vector<TextBox> BoxesFromProbabilityMap(const float* map, int32_t map_width, int32_t map_height,
                                             int32_t image_width, int32_t image_height);

// Sorts boxes into reading order: rows top to bottom, boxes of one row left to right.
void SortReadingOrder(std::vector<TextBox>& boxes);

// Runs the detection model on |image| and returns its boxes in reading order.
std::vector<TextBox> DetectTextBoxes(const ModelSession& session, const OcrImage& image);

using BoxDetector = std::function<std::vector<TextBox>(const OcrImage&)>;

struct DetectedText {
  OcrImage image;  // the text area with its margin, or the whole image when nothing was found
  std::vector<TextBox> boxes;
};

// Detects on the whole image, cuts out the text area with a margin and detects again on
// it, writing "ocr_text_crop.png", "ocr_text_crop.txt" and "ocr_boxes.txt".
DetectedText DetectInTwoPasses(OcrImage image, const BoxDetector& detect, const OcrDiagnostics& diagnostics);

}  // namespace marrowvane::ocr
