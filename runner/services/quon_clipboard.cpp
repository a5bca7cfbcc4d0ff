#include "runner/native_services.h"

namespace marrowvane {

// The clipboard service serves "com.marrowvane/clipboard"; until it is built the
// channel has no handler, so every call answers not-implemented.
void RegisterQuonClipboard(BinaryMessenger*) { ServiceSlots().clipboard.reset(); }

}  // namespace marrowvane
