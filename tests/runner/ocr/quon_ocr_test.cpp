#include "runner/ocr/quon_ocr.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/binary_messenger.h"
#include "ocr_fixtures.h"
#include "test_support.h"

using namespace marrowvane;
using namespace marrowvane::ocr;
using marrowvane::test::RunUntil;

namespace {

// The service on one side of a link, and the app's side to call it from.
class OcrChannel {
 public:
  explicit OcrChannel(OcrSetup setup)
      : service_(&link_.host(), std::move(setup)), app_(&link_.app(), "com.marrowvane/ocr") {
    service_.Listen();
  }

  // Sends the calls at once and waits for every reply.
  std::vector<MethodReply> CallAll(const std::vector<std::pair<std::string, EncodableValue>>& calls) {
    std::vector<std::optional<MethodReply>> replies(calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
      app_.InvokeMethod(calls[i].first, calls[i].second, [&replies, i](MethodReply r) { replies[i] = std::move(r); });
    const bool all = RunUntil(
        [&] { return std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r.has_value(); }); },
        std::chrono::seconds(60));
    EXPECT_TRUE(all) << "replies missing";
    std::vector<MethodReply> out;
    for (auto& r : replies) out.push_back(r.value_or(MethodReply{}));
    return out;
  }
  MethodReply Call(const std::string& method, EncodableValue arguments) { return CallAll({{method, arguments}})[0]; }
  MethodReply Recognize(const std::string& path) { return Call("recognizeImage", EncodableMap{{"imagePath", path}}); }

 private:
  MessengerLink link_;
  QuonOcr service_;
  MethodChannel app_;
};

std::string Describe(const MethodReply& reply) {
  return reply.code + ": " + reply.message;
}

void ExpectError(const MethodReply& reply, const std::string& code, const std::string& message) {
  EXPECT_EQ(reply.kind, MethodReply::Kind::kError) << Describe(reply);
  EXPECT_EQ(reply.code, code);
  EXPECT_EQ(reply.message, message);
  EXPECT_TRUE(reply.details.IsNull());
}

std::string RecognizedText(const MethodReply& reply) {
  EXPECT_TRUE(reply.ok()) << Describe(reply);
  const auto* ok = FindKey(reply.value, "ok");
  EXPECT_TRUE(ok && ok->Get<bool>() && *ok->Get<bool>());
  const auto* text = FindKey(reply.value, "text");
  return text && text->Get<std::string>() ? *text->Get<std::string>() : "<no text>";
}

void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
}

TEST(QuonOcrChannel, ArgumentsAreCheckedBeforeAnyWork) {
  OcrChannel ocr(OcrSetup{});
  const struct {
    std::string method;
    EncodableValue arguments;
    std::string code, message;
  } cases[] = {
      {"recognizeImage", EncodableList{EncodableValue("a.png")}, "bad_arguments", "OCR arguments missing."},
      {"recognizeImage", EncodableValue("a.png"), "bad_arguments", "OCR arguments missing."},
      {"recognizeImage", EncodableValue(), "bad_arguments", "OCR arguments missing."},
      {"recognizeImage", EncodableMap{{"path", "a.png"}}, "bad_arguments", "imagePath missing."},
      {"recognizeImage", EncodableMap{{"imagePath", ""}}, "bad_arguments", "Invalid image path."},
      {"recognizeImage", EncodableMap{{"imagePath", int32_t{7}}}, "bad_arguments", "Invalid image path."},
  };
  for (const auto& c : cases) ExpectError(ocr.Call(c.method, c.arguments), c.code, c.message);
  for (const char* other : {"RecognizeImage", "recognise", ""})
    EXPECT_EQ(ocr.Call(other, EncodableMap{{"imagePath", "a.png"}}).kind, MethodReply::Kind::kNotImplemented) << other;
}

TEST(QuonOcrChannel, FailuresOfTheStagesInOrder) {
  QTemporaryDir folder;
  const std::string image = fixture::Save(fixture::RenderText({"x"}, {64, 48}, 20), folder, "image.png");
  WriteFile(folder.filePath("text.jpg"), "not an image");
  const QString models = folder.filePath("models");
  ASSERT_TRUE(QDir().mkpath(models));
  OcrChannel ocr(OcrSetup{fixture::InstalledRuntime(), {models.toStdString(), folder.path().toStdString()}});

  ExpectError(ocr.Recognize(folder.filePath("missing.jpg").toStdString()), "ocr_error",
              "Could not decode image: can't fopen");
  ExpectError(ocr.Recognize(folder.filePath("text.jpg").toStdString()), "ocr_error",
              "Could not decode image: unknown image type");
  // The dictionary is loaded before the models.
  ExpectError(ocr.Recognize(image), "ocr_error", "ppocrv6_dict.txt is missing.");
  WriteFile(models + "/ppocrv6_dict.txt", "a\nb\n");
  ExpectError(ocr.Recognize(image), "ocr_error", "Required OCR model is missing.");

  // A model file that the runtime cannot read is the runtime's failure.
  if (!fixture::InstalledRuntime()) GTEST_SKIP() << "runtime not installed";
  WriteFile(models + "/PP-OCRv6_det_small.onnx", "garbage");
  WriteFile(models + "/PP-OCRv6_rec_small.onnx", "garbage");
  const MethodReply broken = ocr.Recognize(image);
  EXPECT_EQ(broken.code, "onnx_error") << Describe(broken);
  EXPECT_FALSE(broken.message.empty());
}

TEST(QuonOcrChannel, AMissingRuntimeIsReportedPerRequest) {
  QTemporaryDir folder;
  const std::string image = fixture::Save(fixture::RenderText({"x"}, {64, 48}, 20), folder, "image.png");
  OcrFolders folders{fixture::ProgramOutput() / "ocr_models", folder.path().toStdString()};
  if (!fixture::ModelsInstalled()) {
    folders.models = folder.path().toStdString();
    WriteFile(folder.filePath("ppocrv6_dict.txt"), "a");
    WriteFile(folder.filePath("PP-OCRv6_det_small.onnx"), "");
    WriteFile(folder.filePath("PP-OCRv6_rec_small.onnx"), "");
  }
  OcrChannel ocr(OcrSetup{OcrEnvironment::Create("/nonexistent/libonnxruntime.so.1"), folders});
  const MethodReply reply = ocr.Recognize(image);
  EXPECT_EQ(reply.code, "ocr_error");
  EXPECT_EQ(reply.message.rfind("The OCR runtime could not be loaded: /nonexistent/libonnxruntime.so.1", 0), 0u)
      << reply.message;
}

TEST(QuonOcrChannel, CreateQuonOcrFillsTheSlotAndReplacesItsService) {
  MessengerLink link;
  MethodChannel app(&link.app(), "com.marrowvane/ocr");
  const auto call = [&] {
    std::optional<MethodReply> reply;
    app.InvokeMethod("recognizeImage", EncodableValue(), [&](MethodReply r) { reply = std::move(r); });
    EXPECT_TRUE(RunUntil([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply{});
  };
  CreateQuonOcr(&link.host());
  ASSERT_NE(ServiceSlots().ocr, nullptr);
  NativeService* first = ServiceSlots().ocr.get();
  EXPECT_EQ(call().code, "bad_arguments");
  // The replaced service's channel going away leaves the new one listening.
  CreateQuonOcr(&link.host());
  EXPECT_NE(ServiceSlots().ocr.get(), first);
  EXPECT_EQ(call().code, "bad_arguments");
  // This binary has no runtime beside it: the process-wide environment kept the reason.
  auto* environment = dynamic_cast<OcrEnvironmentSlot*>(ServiceSlots().ocrEnvironment.get());
  ASSERT_NE(environment, nullptr);
  ASSERT_NE(environment->environment, nullptr);
  EXPECT_FALSE(environment->environment->ok());
  ServiceSlots().ocr.reset();
}

TEST(QuonOcrChannel, TheServiceMayOutliveTheEngine) {
  // As at process exit: the engine's messenger goes first, the service after it.
  auto link = std::make_unique<MessengerLink>();
  auto service = std::make_unique<QuonOcr>(&link->host(), OcrSetup{});
  service->Listen();
  link.reset();
  service.reset();

  // While the messenger lives, a service that goes away takes its handler along.
  MessengerLink alive;
  auto gone = std::make_unique<QuonOcr>(&alive.host(), OcrSetup{});
  gone->Listen();
  gone.reset();
  std::optional<MethodReply> reply;
  MethodChannel(&alive.app(), "com.marrowvane/ocr").InvokeMethod("recognizeImage", EncodableValue(), [&](MethodReply r) {
    reply = std::move(r);
  });
  ASSERT_TRUE(RunUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->kind, MethodReply::Kind::kNotImplemented);
}

TEST(QuonOcrReal, ThreeLinesComeBackAsThreeRowsInOrder) {
  if (!fixture::InstalledRuntime() || !fixture::ModelsInstalled()) GTEST_SKIP() << "runtime or models not installed";
  const QStringList lines{"The quick brown fox jumps", "over the lazy dog 12345", "Marrowvane reads text"};
  QTemporaryDir folder;
  const std::string path = fixture::Save(fixture::RenderText(lines, {640, 200}, 20), folder, "three.jpg");
  const QString diagnostics = folder.filePath("program");
  ASSERT_TRUE(QDir().mkpath(diagnostics));
  OcrChannel ocr(fixture::InstalledSetup(diagnostics.toStdString()));

  const QString text = QString::fromStdString(RecognizedText(ocr.Recognize(path)));
  // Whole rows, spaces included: pieces that hold whole letters are read word by word.
  EXPECT_EQ(fixture::NormalizeRows(text).toStdString(), lines.join(QChar(10)).toStdString());

  // The diagnostics went to the folder given, band images included.
  for (const char* name : {"ocr_text_crop.png", "ocr_text_crop.txt", "ocr_boxes.txt", "ocr_line_height.txt",
                           "ocr_lines/ocr_line_001.png", "ocr_lines/ocr_line_003.png"})
    EXPECT_TRUE(QFile::exists(diagnostics + "/" + name)) << name;
}

// Large and small text alike: a piece that cut the tops of capitals and the tails of
// descenders read "I he auick brown fox iumps over the lazv doa" at 64 px, and lost
// nearly every space at 16 px.
TEST(QuonOcrReal, WholeLinesWithTheirSpacesFromSmallToLargeText) {
  if (!fixture::InstalledRuntime() || !fixture::ModelsInstalled()) GTEST_SKIP() << "runtime or models not installed";
  const struct {
    int pixels;
    QStringList lines;
    QSize size;
  } cases[] = {
      {64, {"The quick brown fox jumps over the lazy dog"}, {1500, 200}},
      {104, {"Quiet hours begin at ten"}, {1500, 260}},
      {16, {"Please review the attached contract before Friday", "Call the front desk at 555-0142 for a new badge"},
       {600, 130}},
  };
  QTemporaryDir folder;
  OcrChannel ocr(fixture::InstalledSetup({}));
  for (const auto& c : cases) {
    const std::string path =
        fixture::Save(fixture::RenderText(c.lines, c.size, c.pixels), folder, QString("%1px.jpg").arg(c.pixels));
    const QString text = QString::fromStdString(RecognizedText(ocr.Recognize(path)));
    EXPECT_EQ(fixture::NormalizeRows(text).toStdString(), c.lines.join(QChar(10)).toStdString()) << c.pixels << " px";
  }
}

TEST(QuonOcrReal, ConcurrentRequestsEachGetTheirReplyWithoutDiagnostics) {
  if (!fixture::InstalledRuntime() || !fixture::ModelsInstalled()) GTEST_SKIP() << "runtime or models not installed";
  QTemporaryDir folder;
  QImage blank(320, 240, QImage::Format_RGB888);
  blank.fill(Qt::white);
  const std::string blank_path = fixture::Save(blank, folder, "blank.png");
  const std::string word_path = fixture::Save(fixture::RenderText({"Hello"}, {320, 240}, 24), folder, "word.png");
  // Diagnostics into a folder that cannot exist (below a regular file): requests still succeed.
  WriteFile(folder.filePath("file"), "");
  OcrChannel ocr(fixture::InstalledSetup(folder.filePath("file/program").toStdString()));

  const auto replies = ocr.CallAll({{"recognizeImage", EncodableMap{{"imagePath", blank_path}}},
                                    {"recognizeImage", EncodableMap{{"imagePath", word_path}}},
                                    {"recognizeImage", EncodableMap{{"imagePath", blank_path}}}});
  EXPECT_EQ(RecognizedText(replies[0]), "");
  EXPECT_EQ(QString::fromStdString(RecognizedText(replies[1])).trimmed(), "Hello");
  EXPECT_EQ(RecognizedText(replies[2]), "");
}

// As the process ends, the service goes while recognitions still run: it waits for their
// threads, so that none is inside the runtime while the process takes it down. Their
// answers are on their way when it returns.
TEST(QuonOcrReal, ConcurrentRecognitionsStillRunningAreWaitedForWhenTheServiceGoes) {
  if (!fixture::InstalledRuntime() || !fixture::ModelsInstalled()) GTEST_SKIP() << "runtime or models not installed";
  QTemporaryDir folder;
  const QStringList lines{"Reading takes a moment", "long enough to close", "the window meanwhile"};
  const std::string page = fixture::Save(fixture::RenderText(lines, {640, 200}, 20), folder, "page.png");
  MessengerLink link;
  auto service = std::make_unique<QuonOcr>(&link.host(), fixture::InstalledSetup({}));
  service->Listen();
  MethodChannel app(&link.app(), "com.marrowvane/ocr");
  int answered = 0;
  for (int i = 0; i < 2; ++i)
    app.InvokeMethod("recognizeImage", EncodableMap{{"imagePath", page}}, [&](MethodReply) { ++answered; });
  // The calls reach the service and their threads start.
  marrowvane::test::RunFor(std::chrono::milliseconds(50));
  ASSERT_EQ(answered, 0) << "the page was read too fast to show anything";

  service.reset();
  // Both threads are done: their answers only wait for the event loop.
  EXPECT_TRUE(RunUntil([&] { return answered == 2; }, std::chrono::milliseconds(200)));
}

}  // namespace
