/*
 * Runs one OCR request from an image path to laid-out text. The image and dictionary are loaded,
 * and both models are opened afresh for this request. Detection runs in two passes, the detected
 * lines are traced, each piece is recognised, and the pieces are laid out as rows. The optional
 * timings are filled only when the whole request succeeds, since any failure throws before that
 * point.
 */
#include "ocr_pipeline.h"

#include <chrono>
#include <stdexcept>
#include <system_error>

#include "line_tracing.h"
#include "ocr_diagnostics.h"
#include "ocr_image.h"
#include "text_detection.h"
#include "text_recognition.h"

namespace marrowvane::ocr {

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

ModelSession CreateModelSession(const std::shared_ptr<const OcrEnvironment>& environment,
                                const std::filesystem::path& models, const std::string& name) {
  const std::filesystem::path path = models / name;
  std::error_code error;
  // The error_code overload lets a filesystem failure become a filesystem_error naming the path,
  // kept apart from the plain missing-model case.
  const bool exists = std::filesystem::exists(path, error);
  if (error) throw std::filesystem::filesystem_error(error.message(), path, error);
  if (!exists) throw std::runtime_error("Required OCR model is missing.");
  // The model file is checked before the environment, so a missing model is reported even when the
  // runtime also failed.
  if (!environment || !environment->ok())
    throw std::runtime_error(environment ? environment->error() : "The OCR runtime is not available.");

  const OrtApiTable& api = environment->api();
  SessionOptionsHandle options(api);
  Check(api, api.CreateSessionOptions(options.out()));
  Check(api, api.SetSessionGraphOptimizationLevel(options.get(), kOrtGraphOptimizationAll));
  // The session holds its own copy of the environment's shared pointer, so the environment stays
  // alive as long as the session.
  ModelSession session{environment, SessionHandle(api)};
  Check(api, api.CreateSession(environment->env(), path.c_str(), options.get(), session.session.out()));
  return session;
}

std::string RunOcrPipeline(const std::string& image_path, const OcrSetup& setup, OcrTimings* timings) {
  const auto started = Clock::now();
  OcrImage image = LoadRgbImage(image_path);
  const Vocabulary vocabulary = LoadDictionary(setup.folders.models);
  const auto opening = Clock::now();
  const ModelSession detector = CreateModelSession(setup.environment, setup.folders.models, "PP-OCRv6_det_small.onnx");
  const ModelSession recognizer = CreateModelSession(setup.environment, setup.folders.models, "PP-OCRv6_rec_small.onnx");
  const double opened = Since(opening);

  const OcrDiagnostics diagnostics(setup.folders.diagnostics);
  // The image is moved into detection, and everything afterwards uses detected.image, not |image|.
  const DetectedText detected = DetectInTwoPasses(
      std::move(image), [&](const OcrImage& picture) { return DetectTextBoxes(detector, picture); }, diagnostics);
  const std::vector<RecognizedPiece> pieces = ReadTextLines(
      detected.image, detected.boxes,
      [&](const OcrImage& crop) { return RecognizeText(recognizer, crop, vocabulary); }, diagnostics,
      setup.geometry);
  // With no detected boxes the line height falls back to 20.
  std::string text = LayoutRows(pieces, NormalLineHeight(detected.boxes));

  if (timings) {
    timings->total = Since(started);
    timings->sessions = opened;
    // runSeconds sums the time spent inside every Run call of that session, so opening the
    // sessions and the work around each run are left out.
    timings->detection = detector.runSeconds;
    timings->recognition = recognizer.runSeconds;
  }
  return text;
}

}  // namespace marrowvane::ocr
