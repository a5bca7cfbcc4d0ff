#include "runner/native_services.h"

namespace marrowvane {

// The monitor serves "com.plovex/keyboard_trigger"; until it is built the channel has
// no handler, so every call answers not-implemented.
void CreateKeyboardTriggerMonitor(BinaryMessenger*) { ServiceSlots().keyboardTrigger.reset(); }

}  // namespace marrowvane
