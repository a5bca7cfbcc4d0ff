/*
 * Reads the text of one cropped line: LoadDictionary builds the vocabulary, PrepareRecognizerInput
 * scales the crop to a height of 48 and a width rounded to a multiple of 8, RunModel runs the
 * recogniser, and DecodeRecognizerOutput checks the output shape before greedy CTC decoding. The
 * model's class count must equal the vocabulary's size.
 */
#include "text_recognition.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace marrowvane::ocr {

namespace {
constexpr int32_t kInputHeight = 48;
}

Vocabulary ParseDictionary(const std::string& content) {
  // Entry 0 is the CTC blank, then one entry per line, then a space. Example: "a\nb\n" gives {"",
  // "a", "b", " "}, four classes; a final newline adds no empty entry.
  Vocabulary vocabulary{""};
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    vocabulary.push_back(std::move(line));
    start = last ? content.size() : end + 1;
  }
  vocabulary.push_back(" ");
  return vocabulary;
}

Vocabulary LoadDictionary(const std::filesystem::path& models) {
  std::ifstream file(models / "ppocrv6_dict.txt", std::ios::binary);
  if (!file) throw std::runtime_error("ppocrv6_dict.txt is missing.");
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A read failure after opening reports the same message as a missing file.
  if (file.bad()) throw std::runtime_error("ppocrv6_dict.txt is missing.");
  return ParseDictionary(content);
}

int32_t RecognizerInputWidth(int32_t width, int32_t height) {
  // Width follows the aspect ratio at height 48, and a height of 0 counts as 1. Example: 101 x 30
  // gives ceil(161.6) = 162, rounded up to 168.
  const double scaled = std::ceil(static_cast<double>(width) / std::max(1, height) * 48.0);
  const int32_t w = std::max(1, static_cast<int32_t>(scaled));
  return (w + 7) / 8 * 8;
}

RecognizerInput PrepareRecognizerInput(const OcrImage& crop) {
  RecognizerInput input;
  input.width = RecognizerInputWidth(crop.width, crop.height);
  const OcrImage resized = ResizeBilinear(crop, input.width, kInputHeight);
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = (static_cast<float>(v) / 255.0f - 0.5f) * 2.0f;
    return t;
  }();
  const size_t plane = static_cast<size_t>(input.width) * kInputHeight;
  input.planes.resize(plane * 3);
  const uint8_t* p = resized.pixels.data();
  for (size_t i = 0; i < plane; ++i, p += 3) {
    // Planes are filled in reverse channel order, byte 2 first, with values mapped from 0 to 255
    // onto -1 to 1.
    input.planes[i] = table[p[2]];
    input.planes[plane + i] = table[p[1]];
    input.planes[2 * plane + i] = table[p[0]];
  }
  return input;
}

std::string DecodeCtc(const float* scores, int64_t steps, int64_t classes, const Vocabulary& vocabulary) {
  std::string text;
  int64_t previous = -1;
  for (int64_t t = 0; t < steps; ++t) {
    // Takes the best class of each step, skipping the blank and any repeat of the previous step,
    // so a blank between repeats keeps both: classes 1, 1, 0, 1 give "aa". Indexes past the
    // vocabulary add nothing.
    const float* step = scores + t * classes;
    int64_t best = 0;
    for (int64_t c = 1; c < classes; ++c)
      if (step[c] > step[best]) best = c;  // the lowest index wins a tie
    if (best != 0 && best != previous && best < static_cast<int64_t>(vocabulary.size())) text += vocabulary[best];
    previous = best;
  }
  return text;
}

std::string DecodeRecognizerOutput(const std::vector<int64_t>& dims, const float* data, size_t count,
                                   const Vocabulary& vocabulary) {
  if (dims.size() != 3) throw std::runtime_error("Unexpected recognition output shape.");
  const int64_t steps = dims[1], classes = dims[2];
  if (classes != static_cast<int64_t>(vocabulary.size()))
    throw std::runtime_error("OCR model/dictionary mismatch: model classes=" + std::to_string(classes) +
                             ", dictionary entries=" + std::to_string(vocabulary.size()));
  // Scores must be there for every step we read.
  if (steps < 0 || classes <= 0 || (steps > 0 && (!data || static_cast<size_t>(steps) > count / classes)))
    throw std::runtime_error("Unexpected recognition output shape.");
  return DecodeCtc(data, steps, classes, vocabulary);
}

std::string RecognizeText(const ModelSession& session, const OcrImage& crop, const Vocabulary& vocabulary) {
  RecognizerInput input = PrepareRecognizerInput(crop);
  const ModelOutput output = RunModel(session, input.planes, {1, 3, kInputHeight, input.width});
  return DecodeRecognizerOutput(output.dims, output.data, output.count, vocabulary);
}

}  // namespace marrowvane::ocr
