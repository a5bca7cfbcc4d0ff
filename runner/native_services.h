#pragma once

#include <memory>

namespace marrowvane {

class BinaryMessenger;

// A native service held for the life of the process.
class NativeService {
 public:
  virtual ~NativeService() = default;
};

// The process-wide owners. They hold nothing until the program's start-up fills them
// (nothing runs before main: a binary that links the runner but never starts the
// program loads no runtime), and release what they hold after main returns, in the
// reverse order: keyboard trigger monitor, clipboard service, OCR runtime environment,
// OCR service.
struct NativeServiceSlots {
  std::unique_ptr<NativeService> ocr;
  std::unique_ptr<NativeService> ocrEnvironment;
  std::unique_ptr<NativeService> clipboard;
  std::unique_ptr<NativeService> keyboardTrigger;
};
NativeServiceSlots& ServiceSlots();

// Loads the OCR runtime and makes the environment every recognition shares, into its
// slot. The program calls it as it starts, before its window exists.
void StartOcrEnvironment();

// Each replaces, and so destroys, the service already in its slot. CreateQuonOcr starts
// the OCR environment first if the program has not.
void CreateKeyboardTriggerMonitor(BinaryMessenger* messenger);
void CreateQuonOcr(BinaryMessenger* messenger);
void RegisterQuonClipboard(BinaryMessenger* messenger);

// The OCR runtime environment shared by every recognition (when the runtime is missing
// it keeps the reason, and recognition answers with an error).
std::unique_ptr<NativeService> CreateOcrEnvironment();

}  // namespace marrowvane
