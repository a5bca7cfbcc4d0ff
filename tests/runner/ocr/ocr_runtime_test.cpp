/*
 * Checks the ONNX runtime wrapper against the models installed beside the program. A session is
 * built from a runtime, a models folder and a file name, and RunModel feeds a float buffer with a
 * shape and returns the first output's dims, element count and data. Tests that need the runtime
 * or the models skip when the fixtures report them absent. Model preparation is checked two ways:
 * by comparing the outputs of prepared and installed models with the downloaded ones, and by
 * checking that a failed preparation leaves the earlier target file as it was. A library that
 * cannot be loaded, is too old, or lacks the entry point gives an environment that reports not ok
 * with a message instead of ending the process.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "ocr_fixtures.h"
#include "runner/ocr/model_preparation.h"
#include "runner/ocr/ocr_pipeline.h"
#include "runner/ocr/ort_api.h"
#include "runner/ocr/text_detection.h"
#include "runner/ocr/text_recognition.h"

using namespace marrowvane::ocr;

namespace {

TEST(OcrRuntime, DeclarationReachesBothModels) {
  auto runtime = fixture::InstalledRuntime();
  if (!runtime || !fixture::ModelsInstalled()) GTEST_SKIP() << "runtime or models not installed (scripts/bootstrap)";
  EXPECT_EQ(runtime->version(), "1.30.0");
  const auto models = fixture::ProgramOutput() / "ocr_models";
  const ModelSession detector = CreateModelSession(runtime, models, "PP-OCRv6_det_small.onnx");
  const ModelSession recognizer = CreateModelSession(runtime, models, "PP-OCRv6_rec_small.onnx");

  // The input has 48 rows and 240 columns, all ones. The recognizer answers with 30 time steps of
  // 6625 class scores each, that is 240 / 30 = 8 input columns per step.
  std::vector<float> input(3 * 48 * 240, 1.0f);
  const ModelOutput output = RunModel(recognizer, input, {1, 3, 48, 240});
  EXPECT_EQ(output.dims, (std::vector<int64_t>{1, 30, 6625}));
  EXPECT_EQ(output.count, 30u * 6625u);

  // The detector's map keeps the input's height and width, so a 32 x 64 image gives a 32 x 64 map.
  std::vector<float> image(3 * 32 * 64, 0.0f);
  const ModelOutput map = RunModel(detector, image, {1, 3, 32, 64});
  ASSERT_EQ(map.dims.size(), 4u);
  EXPECT_EQ(map.dims[2], 32);
  EXPECT_EQ(map.dims[3], 64);
}

TEST(OcrRuntime, FailedCallsCarryTheRuntimeMessage) {
  auto runtime = fixture::InstalledRuntime();
  if (!runtime || !fixture::ModelsInstalled()) GTEST_SKIP() << "runtime or models not installed (scripts/bootstrap)";
  const ModelSession recognizer =
      CreateModelSession(runtime, fixture::ProgramOutput() / "ocr_models", "PP-OCRv6_rec_small.onnx");
  std::vector<float> input(3 * 20 * 20, 0.0f);  // two channels short of what the model takes
  // The buffer holds 1 x 1 x 20 x 60 = 1200 values, matching the shape given, so the wrapper
  // passes it on and only the runtime can refuse it. The refusal must arrive as an OnnxError
  // carrying the runtime's text.
  try {
    RunModel(recognizer, input, {1, 1, 20, 60});
    FAIL() << "the runtime accepted a wrong input";
  } catch (const OnnxError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }

  // A file with the detector's name but no model in it must fail when the session is created.
  QTemporaryDir folder;
  QFile junk(folder.filePath("PP-OCRv6_det_small.onnx"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a model");
  junk.close();
  EXPECT_THROW(CreateModelSession(runtime, folder.path().toStdString(), "PP-OCRv6_det_small.onnx"), OnnxError);
}

// The first output of |model| in |folder| for |input|, copied out.
std::vector<float> Outputs(const std::filesystem::path& folder, const std::string& model, std::vector<float> input,
                           const std::vector<int64_t>& shape) {
  // Each call builds its own session, so the outputs from different folders never share one.
  const ModelSession session = CreateModelSession(fixture::InstalledRuntime(), folder, model);
  const ModelOutput output = RunModel(session, input, shape);
  return std::vector<float>(output.data, output.data + output.count);
}

// A size mismatch is recorded as a test failure, but the comparison still runs over the common
// length. Two empty vectors give 0.
float LargestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

TEST(OcrModelPreparation, ThePreparedModelsComputeWhatTheDownloadsDo) {
  auto runtime = fixture::InstalledRuntime();
  const auto downloads = fixture::DownloadedModels();
  // The downloaded detector is checked as well, because preparing a model needs the download and
  // not just the installed files.
  if (!runtime || !fixture::ModelsInstalled() || !std::filesystem::exists(downloads / "ch_PP-OCRv4_det_infer.onnx"))
    GTEST_SKIP() << "runtime or models not installed (scripts/bootstrap)";
  const auto installed = fixture::ProgramOutput() / "ocr_models";
  QTemporaryDir folder;
  const std::filesystem::path prepared = folder.path().toStdString();

  // A fresh preparation of the detector, and the recognizer installed beside the program.
  PrepareModel(*runtime, downloads / "ch_PP-OCRv4_det_infer.onnx", prepared / "det.onnx");
  // Preparation writes only the target name: no temporary or side file stays in the folder.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"det.onnx"});  // nothing else left behind
  const OcrImage page = fixture::FromQImage(fixture::RenderText({"Prepared once"}, {128, 64}, 18, {8, 8}));
  // Every run gets the same 128 x 64 page, given to the model as shape {1, 3, 64, 128}.
  const auto map_of = [&](const std::filesystem::path& where, const std::string& name) {
    return Outputs(where, name, PrepareDetectorInput(page, 128, 64), {1, 3, 64, 128});
  };
  const auto downloaded_map = map_of(downloads, "ch_PP-OCRv4_det_infer.onnx");
  EXPECT_LT(LargestDifference(map_of(prepared, "det.onnx"), downloaded_map), 1e-4f);
  // The installed detector must also stay within 1e-4 of the downloaded one on every value of the
  // map.
  EXPECT_LT(LargestDifference(map_of(installed, "PP-OCRv6_det_small.onnx"), downloaded_map), 1e-4f);

  const OcrImage word = fixture::FromQImage(fixture::RenderText({"Marrowvane"}, {160, 40}, 24, {4, 2}));
  RecognizerInput input = PrepareRecognizerInput(word);
  // The recognizer's width follows the word crop's aspect ratio, so the shape is built from
  // input.width instead of a fixed number.
  const std::vector<int64_t> shape{1, 3, 48, input.width};
  EXPECT_LT(LargestDifference(Outputs(installed, "PP-OCRv6_rec_small.onnx", input.planes, shape),
                              Outputs(downloads, "ch_PP-OCRv4_rec_infer.onnx", input.planes, shape)),
            1e-4f);
}

TEST(OcrModelPreparation, AFailureKeepsTheEarlierFile) {
  auto runtime = fixture::InstalledRuntime();
  if (!runtime) GTEST_SKIP() << "runtime not installed (scripts/bootstrap)";
  QTemporaryDir folder;
  const std::filesystem::path here = folder.path().toStdString();
  const auto write = [](const std::filesystem::path& path, const QByteArray& content) {
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  };
  // The target already holds content, and each failing call below must leave it unchanged.
  write(here / "model.onnx", "the earlier preparation");
  write(here / "broken.onnx", "not a model");

  EXPECT_THROW(PrepareModel(*runtime, here / "broken.onnx", here / "model.onnx"), OnnxError);
  try {
    // A source that does not exist is refused before the runtime is used, with a message that
    // names the path.
    PrepareModel(*runtime, here / "missing.onnx", here / "model.onnx");
    ADD_FAILURE() << "prepared a model that does not exist";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "No model to prepare at " + (here / "missing.onnx").string() + ".");
  }
  // An environment whose library did not load also refuses to prepare, with std::runtime_error.
  const auto failed = OcrEnvironment::Create("/nonexistent/libonnxruntime.so.1");
  EXPECT_THROW(PrepareModel(*failed, here / "broken.onnx", here / "model.onnx"), std::runtime_error);

  QFile earlier(folder.filePath("model.onnx"));
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  EXPECT_EQ(earlier.readAll(), "the earlier preparation");
  // Only the two written files remain, so no failed preparation left a partial or temporary file
  // behind.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), (QStringList{"broken.onnx", "model.onnx"}));
}

TEST(OcrRuntime, AMissingLibraryIsReportedNotFatal) {
  auto missing = OcrEnvironment::Create("/nonexistent/libonnxruntime.so.1");
  EXPECT_FALSE(missing->ok());
  EXPECT_NE(missing->error().find("could not be loaded"), std::string::npos) << missing->error();
  // Creating the environment sets ORT_DISABLE_TELEMETRY to "1" even when the library fails to
  // load.
  EXPECT_STREQ(std::getenv("ORT_DISABLE_TELEMETRY"), "1");

  auto old = OcrEnvironment::Create(FAKE_RUNTIME);
  // The library at FAKE_RUNTIME loads but reports a version without API version 30, and the
  // message names both numbers.
  EXPECT_FALSE(old->ok());
  EXPECT_EQ(old->error(), "The OCR runtime (version 1.12.0) offers no API version 30.");

  // A library without the runtime's entry point.
  auto wrong = OcrEnvironment::Create("libm.so.6");
  EXPECT_FALSE(wrong->ok());
  // The library loads but has no OrtGetApiBase symbol, and the error names it.
  EXPECT_NE(wrong->error().find("OrtGetApiBase"), std::string::npos) << wrong->error();
}

}  // namespace
