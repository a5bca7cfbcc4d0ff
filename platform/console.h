#pragma once

namespace marrowvane::platform {

// Windows keeps a GUI program apart from its console and its threads need COM; on
// Linux a program shares its parent's terminal and nothing needs COM. These keep the
// start-up sequence in its order and do nothing.
bool AttachToParentConsole();
bool DebuggerAttached();
void OpenDebugConsole();
void InitializeComForThread();
void UninitializeComForThread();

}  // namespace marrowvane::platform
