// A program that links the runner as Marrowvane does, with the OCR runtime beside it.
// It prints whether the runtime was in the process when main began, and after the
// start-up step that loads it.
#include <cstdio>
#include <fstream>
#include <string>

#include "runner/native_services.h"

namespace {

bool RuntimeMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("libonnxruntime") != std::string::npos) return true;
  return false;
}

}  // namespace

int main() {
  const bool before = RuntimeMapped();
  const bool slot_before = marrowvane::ServiceSlots().ocrEnvironment != nullptr;
  marrowvane::StartOcrEnvironment();
  std::printf("at main: runtime %d, environment %d; after start-up: runtime %d\n", before, slot_before,
              RuntimeMapped());
  return 0;
}
