#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ocr_image.h"
#include "ort_api.h"

namespace marrowvane::ocr {

// Index 0 is the blank, then the dictionary's lines in order, then a single space.
using Vocabulary = std::vector<std::string>;

// The vocabulary of a dictionary file's content: one entry per line (a carriage return
// before the line feed is dropped; a last line without a line feed counts too).
Vocabulary ParseDictionary(const std::string& content);

// Reads "ppocrv6_dict.txt" from |models|; fails with "ppocrv6_dict.txt is missing.".
Vocabulary LoadDictionary(const std::filesystem::path& models);

// The recognizer input width for a crop: its aspect ratio at height 48, rounded up to
// a multiple of 8.
int32_t RecognizerInputWidth(int32_t width, int32_t height);

struct RecognizerInput {
  std::vector<float> planes;  // B, G, R planes of 48 x width, values -1..1
  int32_t width = 0;
};
RecognizerInput PrepareRecognizerInput(const OcrImage& crop);

// Greedy decoding of |steps| x |classes| scores: the best class of each step, blanks and
// repeats of the previous step dropped.
std::string DecodeCtc(const float* scores, int64_t steps, int64_t classes, const Vocabulary& vocabulary);

// Checks the recognizer's output against the vocabulary, then decodes it.
std::string DecodeRecognizerOutput(const std::vector<int64_t>& dims, const float* data, size_t count,
                                   const Vocabulary& vocabulary);

// Recognises one crop; possibly the empty text.
std::string RecognizeText(const ModelSession& session, const OcrImage& crop, const Vocabulary& vocabulary);

}  // namespace marrowvane::ocr
