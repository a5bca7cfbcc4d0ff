#pragma once

#include <memory>

namespace marrowvane {

class BinaryMessenger;

// A native service held for the life of the process.
class NativeService {
 public:
  virtual ~NativeService() = default;
};

// The process-wide owners, made before the entry point runs and released after it
// returns in the reverse order: keyboard trigger monitor, clipboard service, OCR
// runtime environment, OCR service.
struct NativeServiceSlots {
  NativeServiceSlots();  // makes the OCR runtime environment at once
  std::unique_ptr<NativeService> ocr;
  std::unique_ptr<NativeService> ocrEnvironment;
  std::unique_ptr<NativeService> clipboard;
  std::unique_ptr<NativeService> keyboardTrigger;
};
NativeServiceSlots& ServiceSlots();

// Each replaces, and so destroys, the service already in its slot.
void CreateKeyboardTriggerMonitor(BinaryMessenger* messenger);
void CreateQuonOcr(BinaryMessenger* messenger);
void RegisterQuonClipboard(BinaryMessenger* messenger);

// The OCR runtime environment shared by every recognition (when the runtime is missing
// it keeps the reason, and recognition answers with an error).
std::unique_ptr<NativeService> CreateOcrEnvironment();

}  // namespace marrowvane
