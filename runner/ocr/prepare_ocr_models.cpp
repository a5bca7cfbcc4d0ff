// prepare_ocr_models LIBRARY SOURCE TARGET [SOURCE TARGET ...]
// Prepares each downloaded model for this machine (see model_preparation.h).
// scripts/bootstrap builds and runs it before the first build.
#include <cstdio>
#include <exception>

#include "model_preparation.h"

int main(int argc, char** argv) {
  using namespace marrowvane::ocr;
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: %s LIBRARY SOURCE TARGET [SOURCE TARGET ...]\n", argv[0]);
    return 2;
  }
  // The runtime warns that an optimised file suits only this machine: that is the point.
  const auto environment = OcrEnvironment::Create(argv[1], kOrtLoggingLevelError);
  if (!environment->ok()) {
    std::fprintf(stderr, "%s\n", environment->error().c_str());
    return 1;
  }
  for (int i = 2; i < argc; i += 2) {
    try {
      PrepareModel(*environment, argv[i], argv[i + 1]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
      return 1;
    }
  }
  return 0;
}
