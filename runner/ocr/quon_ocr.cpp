#include "runner/ocr/quon_ocr.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/engine.h"

namespace marrowvane {

namespace {
constexpr char kChannel[] = "com.marrowvane/ocr";
}

void RecognitionWorker(std::unique_ptr<RecognitionRequest> request, const ocr::OcrSetup& setup) {
  MethodResult& result = *request->result;
  try {
    std::string text = ocr::RunOcrPipeline(request->imagePath, setup);
    result.Success(EncodableMap{{"ok", true}, {"text", std::move(text)}});
  } catch (const ocr::OnnxError& e) {
    result.Error("onnx_error", e.what());
  } catch (const std::exception& e) {
    result.Error("ocr_error", e.what());
  } catch (...) {
    result.Error("ocr_error", "Text recognition failed.");
  }
}

// The recognitions still running.
struct QuonOcr::Running {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};

QuonOcr::QuonOcr(BinaryMessenger* messenger, ocr::OcrSetup setup)
    : channel(messenger, kChannel),
      setup_(std::make_shared<const ocr::OcrSetup>(std::move(setup))),
      running_(std::make_shared<Running>()) {}

QuonOcr::~QuonOcr() {
  // One recognition takes a few seconds at most; its answer then goes nowhere.
  std::unique_lock lock(running_->mutex);
  running_->ended.wait(lock, [this] { return running_->count == 0; });
}

void QuonOcr::Listen() {
  channel.SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    OnMethodCall(call, std::move(result));
  });
}

void QuonOcr::OnMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  if (call.method != "recognizeImage") {
    result->NotImplemented();
    return;
  }
  if (!call.arguments.Is<EncodableMap>()) {
    result->Error("bad_arguments", "OCR arguments missing.");
    return;
  }
  const EncodableValue* path = FindKey(call.arguments, "imagePath");
  if (!path) {
    result->Error("bad_arguments", "imagePath missing.");
    return;
  }
  const std::string* text = path->Get<std::string>();
  if (!text || text->empty()) {
    result->Error("bad_arguments", "Invalid image path.");
    return;
  }

  // Held by a plain pointer until the thread runs, so a thread that cannot start leaves
  // the request here to answer.
  auto* request = new RecognitionRequest{*text, std::move(result)};
  {
    std::lock_guard lock(running_->mutex);
    ++running_->count;
  }
  auto ended = [running = running_] {
    std::lock_guard lock(running->mutex);
    --running->count;
    running->ended.notify_all();
  };
  try {
    // The worker keeps the set-up alive, also past this service's end.
    std::thread([request, setup = setup_, ended] {
      RecognitionWorker(std::unique_ptr<RecognitionRequest>(request), *setup);
      ended();
    }).detach();
  } catch (const std::system_error& e) {
    request->result->Error("ocr_error", e.what());
    delete request;
    ended();
  }
}

void CreateQuonOcr(BinaryMessenger* messenger, ocr::OcrSetup setup) {
  auto service = std::make_unique<QuonOcr>(messenger, std::move(setup));
  QuonOcr* fresh = service.get();
  std::unique_ptr<NativeService> previous = std::move(ServiceSlots().ocr);
  ServiceSlots().ocr = std::move(service);
  // The old channel removes its handler as it goes, so the new one listens after it.
  previous.reset();
  fresh->Listen();
}

void CreateQuonOcr(BinaryMessenger* messenger) {
  if (!ServiceSlots().ocrEnvironment) StartOcrEnvironment();
  auto* slot = dynamic_cast<OcrEnvironmentSlot*>(ServiceSlots().ocrEnvironment.get());
  CreateQuonOcr(messenger, ocr::OcrSetup{slot ? slot->environment : nullptr,
                                          ocr::OcrFolders::BesideProgram(ProgramFolder())});
}

std::unique_ptr<NativeService> CreateOcrEnvironment() {
  auto environment = ocr::OcrEnvironment::Create(std::filesystem::path(ProgramFolder()) / "libonnxruntime.so.1");
  if (!environment->ok()) std::fprintf(stderr, "Marrowvane: OCR is unavailable: %s\n", environment->error().c_str());
  // Kept also when it failed: every recognition then answers with its reason.
  return std::make_unique<OcrEnvironmentSlot>(std::move(environment));
}

}  // namespace marrowvane
