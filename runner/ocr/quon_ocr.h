#pragma once

#include <memory>
#include <string>

#include "engine/method_channel.h"
#include "runner/native_services.h"
#include "runner/ocr/ocr_pipeline.h"

namespace marrowvane {

// What the call handler hands to a worker thread; the worker owns it and replies
// through |result|.
struct RecognitionRequest {
  std::string imagePath;
  std::unique_ptr<MethodResult> result;
};

// Runs one request and replies from the calling thread: the result is thread-safe and
// the messenger delivers the answer on the platform thread.
void RecognitionWorker(std::unique_ptr<RecognitionRequest> request, const ocr::OcrSetup& setup);

// Serves "com.marrowvane/ocr": each "recognizeImage" runs on a detached thread of its own.
// The service waits for its threads as it goes (at the latest as the process ends), so
// that none is still inside the runtime while the process takes it down.
class QuonOcr : public NativeService {
 public:
  QuonOcr(BinaryMessenger* messenger, ocr::OcrSetup setup);
  ~QuonOcr() override;

  // Installs the call handler; apart from the constructor so that a service it replaces
  // can drop its handler first.
  void Listen();

  void OnMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

 private:
  struct Running;

  MethodChannel channel;
  std::shared_ptr<const ocr::OcrSetup> setup_;
  std::shared_ptr<Running> running_;
};

// The runtime environment as the process-wide slot holds it.
class OcrEnvironmentSlot : public NativeService {
 public:
  explicit OcrEnvironmentSlot(std::shared_ptr<const ocr::OcrEnvironment> environment)
      : environment(std::move(environment)) {}
  std::shared_ptr<const ocr::OcrEnvironment> environment;
};

// Puts a service on |messenger| with |setup| into the OCR slot, replacing the one there.
void CreateQuonOcr(BinaryMessenger* messenger, ocr::OcrSetup setup);

}  // namespace marrowvane
