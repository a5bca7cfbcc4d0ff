#include "native_services.h"

namespace marrowvane {

NativeServiceSlots::NativeServiceSlots() : ocrEnvironment(CreateOcrEnvironment()) {}

namespace {
// Built before main and destroyed after it; the member order gives the release order.
NativeServiceSlots owners;
}  // namespace

NativeServiceSlots& ServiceSlots() { return owners; }

}  // namespace marrowvane
