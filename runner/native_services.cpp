#include "native_services.h"

namespace marrowvane {

namespace {
// Holds only empty slots until main fills them, so its set-up before main does nothing;
// destroyed after main, the member order gives the release order.
NativeServiceSlots owners;
}  // namespace

NativeServiceSlots& ServiceSlots() { return owners; }

void StartOcrEnvironment() { owners.ocrEnvironment = CreateOcrEnvironment(); }

}  // namespace marrowvane
