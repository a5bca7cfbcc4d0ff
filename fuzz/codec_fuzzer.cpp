// libFuzzer target: any bytes given to the decoders end in a value or a clear error.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/method_codec.h"
#include "engine/standard_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  std::string error;
  if (auto value = marrowvane::StandardCodec::Decode(bytes, &error)) {
    // What decodes must encode back to bytes that decode to the same value.
    auto again = marrowvane::StandardCodec::Decode(marrowvane::StandardCodec::Encode(*value), &error);
    if (!again || !(*again == *value)) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  marrowvane::MethodCodec::DecodeCall(bytes, &error);
  marrowvane::MethodCodec::DecodeReply(bytes, &error);
  return 0;
}
