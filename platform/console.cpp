#include "console.h"

#include <fstream>
#include <string>

namespace marrowvane::platform {

// Standard output and error are already the terminal's, if there is one.
bool AttachToParentConsole() { return true; }

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
  }
  return false;
}

// A debugger on Linux shows the program's output itself; no console is opened.
void OpenDebugConsole() {}

void InitializeComForThread() {}
void UninitializeComForThread() {}

}  // namespace marrowvane::platform
