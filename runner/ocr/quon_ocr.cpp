#include "runner/native_services.h"

namespace marrowvane {

// The OCR service serves "com.marrowvane/ocr"; until it is built the channel has no
// handler, so every call answers not-implemented.
std::unique_ptr<NativeService> CreateOcrEnvironment() { return nullptr; }
void CreateQuonOcr(BinaryMessenger*) { ServiceSlots().ocr.reset(); }

}  // namespace marrowvane
