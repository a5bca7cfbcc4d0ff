#pragma once

// Xlib's display type, without Xlib's macros.
struct _XDisplay;

namespace marrowvane::platform {

// A connection of our own to the X server (|name| null: the one DISPLAY names). Errors
// on it (a grab another client holds, a window gone meanwhile) are expected and
// dropped, where Xlib's default handler would end the process. Any thread may open
// one; each is used by one thread at a time.
_XDisplay* OpenOwnDisplay(const char* name);
void CloseOwnDisplay(_XDisplay* display);

}  // namespace marrowvane::platform
