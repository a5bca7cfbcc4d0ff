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
    // What decodes must encode to bytes that decode and encode to the same bytes
    // (bytes, not values: a NaN never equals itself).
    auto bytes_once = marrowvane::StandardCodec::Encode(*value);
    auto again = marrowvane::StandardCodec::Decode(bytes_once, &error);
    if (!again || marrowvane::StandardCodec::Encode(*again) != bytes_once) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  marrowvane::MethodCodec::DecodeCall(bytes, &error);
  marrowvane::MethodCodec::DecodeReply(bytes, &error);
  return 0;
}
