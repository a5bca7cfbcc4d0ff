#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marrowvane::ocr {

// An 8-bit RGB image: rows top to bottom, pixels left to right, R, G, B.
struct OcrImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 3;
  std::vector<uint8_t> pixels;

  static OcrImage Filled(int32_t width, int32_t height, uint8_t value);
  const uint8_t* at(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
  }
  uint8_t* at(int32_t x, int32_t y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// Clamps |v| into lo..hi.
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Decodes any format stb_image reads into RGB. Fails with "Could not decode image: "
// and the decoder's reason ("can't fopen" when the file cannot be opened).
OcrImage LoadRgbImage(const std::string& path);

// Bilinear resize in single precision; values are truncated, not rounded.
OcrImage ResizeBilinear(const OcrImage& source, int32_t width, int32_t height);

// The pixels of the rectangle, clamped into the image (at least 1 x 1).
OcrImage CropImage(const OcrImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Encodes an 8-bit RGB PNG; empty when it could not be encoded.
std::string EncodePng(const OcrImage& image);

}  // namespace marrowvane::ocr
