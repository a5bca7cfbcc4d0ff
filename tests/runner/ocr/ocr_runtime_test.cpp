#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ocr_fixtures.h"
#include "runner/ocr/ocr_pipeline.h"
#include "runner/ocr/ort_api.h"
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

  std::vector<float> input(3 * 48 * 240, 1.0f);
  const ModelOutput output = RunModel(recognizer, input, {1, 3, 48, 240});
  EXPECT_EQ(output.dims, (std::vector<int64_t>{1, 30, 6625}));
  EXPECT_EQ(output.count, 30u * 6625u);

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
  try {
    RunModel(recognizer, input, {1, 1, 20, 60});
    FAIL() << "the runtime accepted a wrong input";
  } catch (const OnnxError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }

  QTemporaryDir folder;
  QFile junk(folder.filePath("PP-OCRv6_det_small.onnx"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a model");
  junk.close();
  EXPECT_THROW(CreateModelSession(runtime, folder.path().toStdString(), "PP-OCRv6_det_small.onnx"), OnnxError);
}

TEST(OcrRuntime, AMissingLibraryIsReportedNotFatal) {
  auto missing = OcrEnvironment::Create("/nonexistent/libonnxruntime.so.1");
  EXPECT_FALSE(missing->ok());
  EXPECT_NE(missing->error().find("could not be loaded"), std::string::npos) << missing->error();
  EXPECT_STREQ(std::getenv("ORT_DISABLE_TELEMETRY"), "1");

  auto old = OcrEnvironment::Create(FAKE_RUNTIME);
  EXPECT_FALSE(old->ok());
  EXPECT_EQ(old->error(), "The OCR runtime (version 1.12.0) offers no API version 30.");

  // A library without the runtime's entry point.
  auto wrong = OcrEnvironment::Create("libm.so.6");
  EXPECT_FALSE(wrong->ok());
  EXPECT_NE(wrong->error().find("OrtGetApiBase"), std::string::npos) << wrong->error();
}

}  // namespace
