#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "line_tracing.h"
#include "ort_api.h"

namespace marrowvane::ocr {

// Where a request finds its models and writes its diagnostic files. The program uses
// the folder of its executable; tests point elsewhere.
struct OcrFolders {
  std::filesystem::path models;       // holds the two models and the dictionary
  std::filesystem::path diagnostics;  // empty: no diagnostic files

  static OcrFolders BesideProgram(const std::filesystem::path& program_folder) {
    return {program_folder / "ocr_models", program_folder};
  }
};

struct OcrSetup {
  std::shared_ptr<const OcrEnvironment> environment;  // null or failed: every request fails
  OcrFolders folders;
  PieceGeometry geometry = PieceGeometry::kWholeLetters;  // the benchmark compares the other
};

// Opens |name| in |models|; fails with "Required OCR model is missing." when nothing is
// there, and with the runtime's set-up failure when it has none.
ModelSession CreateModelSession(const std::shared_ptr<const OcrEnvironment>& environment,
                                const std::filesystem::path& models, const std::string& name);

// Seconds spent in the stages of one request, for the benchmark.
struct OcrTimings {
  double total = 0.0;
  double sessions = 0.0;   // opening the two models
  double detection = 0.0;  // inside the detector's runs
  double recognition = 0.0;
};

// Reads the text of the image at |image_path| (UTF-8). Failures throw: OnnxError for a
// failed runtime call, std::exception for everything else, with the reply's message.
std::string RunOcrPipeline(const std::string& image_path, const OcrSetup& setup, OcrTimings* timings = nullptr);

}  // namespace marrowvane::ocr
