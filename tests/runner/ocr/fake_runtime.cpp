// A runtime library that offers no API version 30, as an older or newer build might.
#include <cstdint>

namespace {
struct ApiBase {
  const void* (*GetApi)(uint32_t);
  const char* (*GetVersionString)();
};
const void* NoApi(uint32_t) { return nullptr; }
const char* Version() { return "1.12.0"; }
const ApiBase base{NoApi, Version};
}  // namespace

extern "C" __attribute__((visibility("default"))) const ApiBase* OrtGetApiBase() { return &base; }
