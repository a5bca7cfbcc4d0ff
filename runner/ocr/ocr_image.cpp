/*
 * Holds the RGB image helpers, with every image stored as packed rows of width * height * 3 bytes
 * and addressed through OcrImage::at. Files are decoded through stb_image and forced to three
 * channels. Resizing is bilinear, with source taps computed once per axis. Cropping forces its
 * rectangle into the image, and PNG encoding goes into memory for the diagnostic files.
 */
#include "ocr_image.h"

#include <cmath>
#include <stb_image.h>
#include <stb_image_write.h>
#include <stdexcept>

namespace marrowvane::ocr {

OcrImage OcrImage::Filled(int32_t width, int32_t height, uint8_t value) {
  OcrImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height * 3, value);
  return image;
}

OcrImage LoadRgbImage(const std::string& path) {
  int width = 0, height = 0, channels = 0;
  // stb opens the path as given: on Linux the UTF-8 bytes are the file name.
  stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
  if (!data) {
    const char* reason = stbi_failure_reason();
    throw std::runtime_error(std::string("Could not decode image: ") + (reason ? reason : "unknown error"));
  }
  OcrImage image;
  image.width = width;
  image.height = height;
  // The copy can throw on allocation, so the stb buffer is freed on that path too before
  // rethrowing.
  try {
    image.pixels.assign(data, data + static_cast<size_t>(width) * height * 3);
  } catch (...) {
    stbi_image_free(data);
    throw;
  }
  stbi_image_free(data);
  return image;
}

namespace {

// Source positions of one axis: the weight comes from the unclamped position, so the
// first target of an enlargement weighs against floor(f) = -1 while its index is 0.
struct Tap {
  int32_t i0, i1;
  float weight;
};

std::vector<Tap> Taps(int32_t source, int32_t target) {
  std::vector<Tap> taps(static_cast<size_t>(target));
  for (int32_t t = 0; t < target; ++t) {
    // Centre-aligned mapping from target to source. For source 2 and target 4, t=1 gives f=0.25,
    // so taps 0 and 1 with weight 0.25. t=3 gives f=1.25, so taps 1 and 1 (i1 clamped to
    // source-1), and the last target repeats the last source pixel.
    const float f = (static_cast<float>(t) + 0.5f) * static_cast<float>(source) / static_cast<float>(target) - 0.5f;
    const float fl = std::floor(f);
    const int32_t i0 = std::max(0, static_cast<int32_t>(fl));
    taps[t] = {i0, std::min(i0 + 1, source - 1), f - fl};
  }
  return taps;
}

}  // namespace

OcrImage ResizeBilinear(const OcrImage& source, int32_t width, int32_t height) {
  OcrImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height * 3);
  const std::vector<Tap> rows = Taps(source.height, height);
  const std::vector<Tap> columns = Taps(source.width, width);
  uint8_t* target = out.pixels.data();
  for (int32_t y = 0; y < height; ++y) {
    // Row taps are read once per output row and the column taps are reused for every row, so each
    // output pixel mixes four source pixels.
    const Tap& ry = rows[y];
    const uint8_t* top_row = source.at(0, ry.i0);
    const uint8_t* bottom_row = source.at(0, ry.i1);
    for (int32_t x = 0; x < width; ++x) {
      const Tap& cx = columns[x];
      const uint8_t* p00 = top_row + cx.i0 * 3;
      const uint8_t* p01 = top_row + cx.i1 * 3;
      const uint8_t* p10 = bottom_row + cx.i0 * 3;
      const uint8_t* p11 = bottom_row + cx.i1 * 3;
      for (int c = 0; c < 3; ++c) {
        const float top = p00[c] + (static_cast<float>(p01[c]) - p00[c]) * cx.weight;
        const float bottom = p10[c] + (static_cast<float>(p11[c]) - p10[c]) * cx.weight;
        float value = top + (bottom - top) * ry.weight;
        // Clamping before the cast keeps values in 0..255, and the cast then truncates, e.g. 127.9
        // becomes 127.
        value = value < 0.0f ? 0.0f : (value > 255.0f ? 255.0f : value);
        *target++ = static_cast<uint8_t>(value);
      }
    }
  }
  return out;
}

OcrImage CropImage(const OcrImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = Clamp(x0, 0, image.width - 1);
  y0 = Clamp(y0, 0, image.height - 1);
  // The end is clamped against the already clamped start, so the crop is at least one pixel wide.
  // In a 100-wide image, x0=120 and x1=130 become 99..100, one column.
  x1 = Clamp(x1, x0 + 1, image.width);
  y1 = Clamp(y1, y0 + 1, image.height);
  OcrImage out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  const size_t row_bytes = static_cast<size_t>(out.width) * 3;
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t* from = image.at(x0, y0 + y);
    std::copy(from, from + row_bytes, out.pixels.data() + y * row_bytes);
  }
  return out;
}

std::string EncodePng(const OcrImage& image) {
  std::string png;
  if (image.width <= 0 || image.height <= 0) return png;
  const auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  // stb may call append several times, and the stride is width * 3 because rows are packed. On
  // failure the partial bytes are cleared, so callers see an empty string.
  if (!stbi_write_png_to_func(append, &png, image.width, image.height, 3, image.pixels.data(), image.width * 3))
    png.clear();
  return png;
}

}  // namespace marrowvane::ocr
