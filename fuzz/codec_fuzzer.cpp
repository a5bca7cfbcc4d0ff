// libFuzzer target: any bytes given to the decoders end in a value or a clear error,
// with memory in proportion to the bytes (fuzz/run sets the size and time limits).
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/method_codec.h"
#include "engine/standard_codec.h"

namespace {

// Bytes held by the allocator, and the most held since the input began. A decoder that
// reserves from the counts a message claims shows here before it fails.
long long held = 0;  // signed: what was allocated before the hooks may be freed after
long long peak = 0;

void OnMalloc(const volatile void*, size_t size) {
  held += size;
  if (held > peak) peak = held;
}

void OnFree(const volatile void* pointer) {
  if (pointer) held -= static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}

// A decoded value takes at most about a hundred times its bytes (a list of nulls: 56
// bytes a value, twice that while the list grows); the input is decoded twice.
long long MemoryAllowed(size_t size) { return 512 * static_cast<long long>(size) + (64ll << 20); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long long base = held;
  peak = held;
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
  if (peak - base > MemoryAllowed(size)) __builtin_trap();
  return 0;
}
