#pragma once

// The standard binary codec: how an EncodableValue travels as bytes.
//
// Every value is a one-byte type tag followed by its payload. Multi-byte numbers are
// little-endian; there is no padding.
//
//   tag  kind          payload
//   0    null          -
//   1    true          -
//   2    false         -
//   3    int32         4 bytes, two's complement
//   4    int64         8 bytes, two's complement
//   6    double        8 bytes, IEEE 754 binary64
//   7    text          size, then that many bytes of UTF-8
//   8    byte list     size, then the bytes
//   9    int32 list    size (elements), then 4 bytes each
//   10   int64 list    size (elements), then 8 bytes each
//   11   float list    size (elements), then 4 bytes each (IEEE 754 binary32)
//   12   double list   size (elements), then 8 bytes each
//   13   list          size (elements), then each value
//   14   map           size (entries), then key and value of each entry, keys ascending
//
// A size is one byte when below 254; 254 is followed by a 2-byte size, 255 by a
// 4-byte size. The shortest form is not required when reading.
//
// The reader never trusts a size: a payload must fit in the bytes that are left, a
// list or map cannot have more entries than bytes left (counting the entries that the
// lists and maps around it still owe), nesting stops at kMaxNestingDepth, and a map may
// not hold one key twice or a NaN in a key. Reading costs time in proportion to the
// bytes; memory that cannot be had ends in an error, not an exception.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encodable_value.h"

namespace marrowvane {

inline constexpr int kMaxNestingDepth = 512;

class StandardCodec {
 public:
  // Appends the encoding of |value| to |out|. Throws std::length_error for a value
  // whose size does not fit the format (4 GiB and more), std::bad_alloc when the
  // bytes cannot be had.
  static void Write(const EncodableValue& value, std::vector<uint8_t>& out);
  static std::vector<uint8_t> Encode(const EncodableValue& value);

  // Decodes exactly one value that fills |bytes|. On failure returns nullopt and a
  // sentence in |error|.
  static std::optional<EncodableValue> Decode(std::span<const uint8_t> bytes, std::string* error);

  // How many elements (values, characters, numbers) value comparisons have looked at
  // on the calling thread so far; tests measure the decoder's work with it.
  static uint64_t ComparedElementsOnThisThread();
};

// Reads consecutive values from one buffer.
class ValueReader {
 public:
  explicit ValueReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Reads the next value; nullopt and |error| on malformed input.
  std::optional<EncodableValue> Read(std::string* error);
  bool AtEnd() const { return pos_ == bytes_.size(); }
  size_t Remaining() const { return bytes_.size() - pos_; }

 private:
  bool ReadValue(EncodableValue& out, int depth);
  bool ReadSize(uint32_t& size);
  bool Take(size_t count, const uint8_t*& data);
  bool Fail(std::string message);
  // The bytes the value being read may take: those left, less one for each value the
  // enclosing lists and maps still have to read.
  size_t Available() const { return Remaining() - owed_; }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  size_t owed_ = 0;
  size_t nans_ = 0;  // NaNs read so far, so a key's are counted without a second walk
  std::string error_;
};

}  // namespace marrowvane
