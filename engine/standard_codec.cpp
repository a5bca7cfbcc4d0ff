/*
 * Turns an EncodableValue into the tagged byte format and back, and defines the value equality,
 * ordering, key lookup and kind names the rest of the engine uses. Encoding takes two passes:
 * EncodedSize measures the whole value, Write grows the output once, and BufferWriter fills
 * exactly that space. Decoding goes through ValueReader, whose Read resets the per-value budget
 * and turns allocation failures into errors; ReadValue recurses with a depth limit, keeps a count
 * of bytes owed to enclosing containers, and counts NaNs so map keys holding one are refused. Map
 * keys are ordered by Compare, which also counts its work per thread.
 */
#include "standard_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace marrowvane {
namespace {

static_assert(std::endian::native == std::endian::little, "the codec copies numbers as they lie in memory");

// Tag 5 is not assigned, so ReadValue rejects it as an unknown tag.
enum Tag : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kDouble = 6,
  kText = 7,
  kBytes = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloatList = 11,
  kDoubleList = 12,
  kList = 13,
  kMap = 14,
};

// Encoding measures the value first and writes into one buffer of the exact size: a
// buffer that grows as it goes is copied again and again, and each fresh copy of a
// large one costs the kernel its pages anew.
size_t SizeOfSize(size_t size) {
  // This must match the branches of BufferWriter::Sized, or the writer would run past or fall
  // short of the measured buffer; for example 253 takes 1 byte, 254 takes 3 (marker plus 2 bytes)
  // and 70000 takes 5.
  if (size < 254) return 1;
  if (size <= 0xffff) return 3;
  if (size <= 0xffffffffu) return 5;
  throw std::length_error("value too large for the standard codec");
}

size_t EncodedSize(const EncodableValue& value) {
  return std::visit(
      [](const auto& v) -> size_t {
        using T = std::decay_t<decltype(v)>;
        // Bool is tested before is_arithmetic_v because bool is arithmetic too and would otherwise
        // be measured as 2 bytes.
        if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, bool>) {
          return 1;
        } else if constexpr (std::is_arithmetic_v<T>) {
          return 1 + sizeof(T);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return 1 + SizeOfSize(v.size()) + v.size();
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          size_t size = 1 + SizeOfSize(v.size());
          for (const auto& item : v) size += EncodedSize(item);
          return size;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          size_t size = 1 + SizeOfSize(v.size());
          for (const auto& [key, item] : v) size += EncodedSize(key) + EncodedSize(item);
          return size;
        } else {
          // The remaining alternatives are the typed lists, measured as raw element bytes; for
          // example an int32 list of 3 is 1 + 1 + 12 = 18 bytes.
          return 1 + SizeOfSize(v.size()) + v.size() * sizeof(typename T::value_type);
        }
      },
      value.variant());
}

// Writes into a buffer that EncodedSize has measured.
class BufferWriter {
 public:
  // No bounds are checked while writing; the buffer must hold exactly EncodedSize bytes, and Write
  // must visit the value in the same way EncodedSize does.
  explicit BufferWriter(uint8_t* out) : out_(out) {}

  void Write(const EncodableValue& value) {
    std::visit(
        [this](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            Byte(kNull);
          } else if constexpr (std::is_same_v<T, bool>) {
            Byte(v ? kTrue : kFalse);
          } else if constexpr (std::is_same_v<T, int32_t>) {
            Byte(kInt32);
            Raw(&v, sizeof v);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            Byte(kInt64);
            Raw(&v, sizeof v);
          } else if constexpr (std::is_same_v<T, double>) {
            Byte(kDouble);
            Raw(&v, sizeof v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            Sized(kText, v.size());
            Raw(v.data(), v.size());
          } else if constexpr (std::is_same_v<T, EncodableList>) {
            Sized(kList, v.size());
            for (const auto& item : v) Write(item);
          } else if constexpr (std::is_same_v<T, EncodableMap>) {
            Sized(kMap, v.size());
            for (const auto& [key, item] : v) {
              Write(key);
              Write(item);
            }
          } else {
            Sized(ArrayTag<typename T::value_type>(), v.size());
            Raw(v.data(), v.size() * sizeof(typename T::value_type));
          }
        },
        value.variant());
  }

 private:
  template <typename E>
  static constexpr uint8_t ArrayTag() {
    if constexpr (std::is_same_v<E, uint8_t>) return kBytes;
    if constexpr (std::is_same_v<E, int32_t>) return kInt32List;
    if constexpr (std::is_same_v<E, int64_t>) return kInt64List;
    if constexpr (std::is_same_v<E, float>) return kFloatList;
    if constexpr (std::is_same_v<E, double>) return kDoubleList;
  }

  void Byte(uint8_t byte) { *out_++ = byte; }
  void Raw(const void* data, size_t size) {
    if (size) std::memcpy(out_, data, size);
    out_ += size;
  }
  // For example a size of 300 (0x012C) is written as tag, 254, then 0x2C 0x01.
  void Sized(uint8_t tag, size_t size) {
    Byte(tag);
    if (size < 254) {
      Byte(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
      const uint16_t s = static_cast<uint16_t>(size);
      Byte(254);
      Raw(&s, 2);
    } else {
      const uint32_t s = static_cast<uint32_t>(size);
      Byte(255);
      Raw(&s, 4);
    }
  }

  uint8_t* out_;
};

template <typename T>
int Order(const T& a, const T& b) {
  // Only operator< is used, giving -1, 0 or 1; a NaN compares as 0 against anything, which is why
  // the reader refuses NaNs in map keys.
  return a < b ? -1 : b < a ? 1 : 0;
}

// The elements compared on this thread so far (values, characters, numbers of typed
// lists): a measure of the work that does not depend on how busy the machine is.
thread_local uint64_t comparedElements = 0;

// One pass over both values that stops at the first difference. (Asking "a < b" and
// then "b < a" at every level costs four times the work per level of nesting.)
int Compare(const EncodableValue& a, const EncodableValue& b) {
  ++comparedElements;
  // Values of different kinds are ordered by their position in the variant, without looking at
  // their contents.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  return std::visit(
      [&b](const auto& left) -> int {
        using T = std::decay_t<decltype(left)>;
        // The indices are equal here, so b holds the same alternative and Get<T> finds it.
        const T& right = *b.Get<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_arithmetic_v<T>) {
          return Order(left, right);
        } else if constexpr (std::is_same_v<T, std::string>) {
          // The shorter length is counted as the most characters compare may have to look at.
          comparedElements += std::min(left.size(), right.size());
          const int c = left.compare(right);
          return c < 0 ? -1 : c > 0 ? 1 : 0;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          // Maps are compared entry by entry in their own key order, key before value; when one
          // runs out first, the smaller map sorts first.
          auto x = left.begin(), y = right.begin();
          for (; x != left.end() && y != right.end(); ++x, ++y) {
            if (int c = Compare(x->first, y->first)) return c;
            if (int c = Compare(x->second, y->second)) return c;
          }
          return Order(left.size(), right.size());
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          const size_t n = std::min(left.size(), right.size());
          for (size_t i = 0; i < n; ++i)
            if (int c = Compare(left[i], right[i])) return c;
          return Order(left.size(), right.size());
        } else {
          // Typed lists are counted in one step by the number of element pairs compared.
          const size_t n = std::min(left.size(), right.size());
          comparedElements += n;
          for (size_t i = 0; i < n; ++i)
            if (int c = Order(left[i], right[i])) return c;
          return Order(left.size(), right.size());
        }
      },
      a.variant());
}

// Decoded values of any kind are stored in lists as they come; a list reserves room
// for at most this many before it has seen them.
constexpr size_t kListReserveLimit = 1 << 16;

}  // namespace

void StandardCodec::Write(const EncodableValue& value, std::vector<uint8_t>& out) {
  // Appends after whatever |out| already holds; EncodedSize throws before |out| is resized, so an
  // oversized value leaves it untouched.
  const size_t start = out.size();
  out.resize(start + EncodedSize(value));
  BufferWriter(out.data() + start).Write(value);
}

std::vector<uint8_t> StandardCodec::Encode(const EncodableValue& value) {
  std::vector<uint8_t> out;
  Write(value, out);
  return out;
}

std::optional<EncodableValue> StandardCodec::Decode(std::span<const uint8_t> bytes, std::string* error) {
  ValueReader reader(bytes);
  auto value = reader.Read(error);
  // Exactly one value must fill the buffer; for example 5 extra bytes give "5 unexpected bytes
  // after the value".
  if (value && !reader.AtEnd()) {
    if (error) *error = std::to_string(reader.Remaining()) + " unexpected bytes after the value";
    return std::nullopt;
  }
  return value;
}

std::optional<EncodableValue> ValueReader::Read(std::string* error) {
  // Each value starts with no error and no owed bytes, while pos_ and nans_ carry over between
  // consecutive reads.
  error_.clear();
  owed_ = 0;
  try {
    EncodableValue value;
    if (ReadValue(value, 0)) return value;
  } catch (const std::bad_alloc&) {
    error_ = "not enough memory to decode the value (at byte " + std::to_string(pos_) + ")";
  } catch (const std::length_error&) {
    error_ = "not enough memory to decode the value (at byte " + std::to_string(pos_) + ")";
  }
  if (error) *error = error_;
  return std::nullopt;
}

bool ValueReader::Fail(std::string message) {
  // Only the first message is kept, so outer levels that fail after an inner one do not overwrite
  // its cause.
  if (error_.empty()) error_ = std::move(message) + " (at byte " + std::to_string(pos_) + ")";
  return false;
}

bool ValueReader::Take(size_t count, const uint8_t*& data) {
  // The limit is Available, not Remaining, so bytes still owed to enclosing lists and maps cannot
  // be consumed; on failure pos_ does not move.
  if (count > Available())
    return Fail("truncated value: needs " + std::to_string(count) + " bytes, " + std::to_string(Available()) + " left");
  data = bytes_.data() + pos_;
  pos_ += count;
  return true;
}

// Any of the three forms is accepted for any size; the wider ones are copied in native order,
// which the endian assertion ties to little-endian.
bool ValueReader::ReadSize(uint32_t& size) {
  const uint8_t* p;
  if (!Take(1, p)) return false;
  if (*p < 254) {
    size = *p;
  } else if (*p == 254) {
    uint16_t s;
    if (!Take(2, p)) return false;
    std::memcpy(&s, p, 2);
    size = s;
  } else {
    if (!Take(4, p)) return false;
    std::memcpy(&size, p, 4);
  }
  return true;
}

bool ValueReader::ReadValue(EncodableValue& out, int depth) {
  // The top-level value is depth 0, so a value nested 513 levels down fails.
  if (depth > kMaxNestingDepth) return Fail("values nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
  const uint8_t* p;
  if (!Take(1, p)) return false;
  const uint8_t tag = *p;

  auto read_array = [&](auto element) -> bool {
    using T = decltype(element);
    uint32_t count;
    if (!ReadSize(count)) return false;
    // Dividing instead of multiplying keeps count * sizeof(T) from overflowing; for example with
    // 10 bytes available an int64 list of 2 fails because 10 / 8 is 1.
    if (count > Available() / sizeof(T))
      return Fail("truncated list: " + std::to_string(count) + " elements do not fit in the bytes left");
    const uint8_t* data;
    // The check above guarantees the bytes are there, so this Take cannot fail.
    Take(count * sizeof(T), data);
    std::vector<T> items(count);
    // The elements are copied with memcpy because the payload need not be aligned for T.
    if (count) std::memcpy(items.data(), data, count * sizeof(T));
    if constexpr (std::is_floating_point_v<T>) {
      // NaNs inside float and double lists count too, so a key containing such a list is also
      // caught.
      for (T item : items) nans_ += std::isnan(item);
    }
    out = std::move(items);
    return true;
  };

  switch (tag) {
    case kNull:
      out = std::monostate{};
      return true;
    case kTrue:
      out = true;
      return true;
    case kFalse:
      out = false;
      return true;
    case kInt32: {
      int32_t v;
      if (!Take(4, p)) return false;
      std::memcpy(&v, p, 4);
      out = v;
      return true;
    }
    case kInt64: {
      int64_t v;
      if (!Take(8, p)) return false;
      std::memcpy(&v, p, 8);
      out = v;
      return true;
    }
    case kDouble: {
      double v;
      if (!Take(8, p)) return false;
      std::memcpy(&v, p, 8);
      nans_ += std::isnan(v);
      out = v;
      return true;
    }
    case kText: {
      uint32_t size;
      if (!ReadSize(size)) return false;
      const uint8_t* data;
      if (!Take(size, data)) return false;
      out = std::string(reinterpret_cast<const char*>(data), size);
      return true;
    }
    case kBytes:
      return read_array(uint8_t{});
    case kInt32List:
      return read_array(int32_t{});
    case kInt64List:
      return read_array(int64_t{});
    case kFloatList:
      return read_array(float{});
    case kDoubleList:
      return read_array(double{});
    case kList: {
      // Each value takes at least one byte, also those that the enclosing lists and
      // maps still owe: so all lists open at once never claim more than the bytes left.
      uint32_t count;
      if (!ReadSize(count)) return false;
      // Each value takes at least one byte, so a larger count cannot be honest.
      if (count > Available())
        return Fail("truncated list: " + std::to_string(count) + " values do not fit in the bytes left");
      EncodableList list;
      // At most 65536 slots are reserved in advance, so a large claimed count allocates no more
      // than that before the values arrive.
      list.reserve(std::min<size_t>(count, kListReserveLimit));
      const size_t outer = owed_;
      for (uint32_t i = 0; i < count; ++i) {
        // For example with count 3 and nothing owed outside, item 0 is read owing 2 bytes, item 1
        // owing 1 and item 2 owing 0.
        owed_ = outer + (count - 1 - i);
        if (!ReadValue(list.emplace_back(), depth + 1)) return false;
      }
      owed_ = outer;
      out = std::move(list);
      return true;
    }
    case kMap: {
      uint32_t count;
      if (!ReadSize(count)) return false;
      // Each entry takes at least two bytes, one for its key and one for its value.
      if (count > Available() / 2)
        return Fail("truncated map: " + std::to_string(count) + " entries do not fit in the bytes left");
      EncodableMap map;
      const size_t outer = owed_;
      for (uint32_t i = 0; i < count; ++i) {
        const size_t later = 2 * size_t{count - 1 - i};
        EncodableValue key, value;
        const size_t nans_before = nans_;
        // The key also owes a byte for its own value; for example with count 2, the first key owes
        // outer + 3 and its value owes outer + 2.
        owed_ = outer + later + 1;
        if (!ReadValue(key, depth + 1)) return false;
        // Comparing the counter before and after finds a NaN anywhere inside the key, however
        // deeply nested, without walking it again.
        if (nans_ != nans_before) return Fail("map key holds NaN");
        owed_ = outer + later;
        if (!ReadValue(value, depth + 1)) return false;
        // Keys come in ascending order from every writer, so each is compared with the
        // last one only; any other order costs a search.
        const size_t size_before = map.size();
        map.emplace_hint(map.end(), std::move(key), std::move(value));
        // An equal key leaves the map unchanged, so an unchanged size shows a duplicate.
        if (map.size() == size_before) return Fail("map holds one key twice");
      }
      owed_ = outer;
      out = std::move(map);
      return true;
    }
    default:
      // Stepping back makes the error report the position of the tag byte itself.
      pos_ -= 1;
      return Fail("unknown type tag " + std::to_string(tag));
  }
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        // Different kinds are never equal; lists and maps compare their elements with this same
        // operator.
        return left == *b.Get<T>();
      },
      a.variant());
}

bool operator<(const EncodableValue& a, const EncodableValue& b) { return Compare(a, b) < 0; }

uint64_t StandardCodec::ComparedElementsOnThisThread() { return comparedElements; }

// The key is looked up as a text value, so an entry keyed by any other kind is not found.
const EncodableValue* FindKey(const EncodableMap& map, const std::string& key) {
  auto it = map.find(EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

const EncodableValue* FindKey(const EncodableValue& value, const std::string& key) {
  auto* map = value.Get<EncodableMap>();
  // A value that is not a map yields null, just as a missing key does.
  return map ? FindKey(*map, key) : nullptr;
}

const char* KindName(const EncodableValue& value) {
  static const char* const names[] = {"null",       "bool",        "int32",       "int64",      "double",
                                      "text",       "byte list",   "int32 list",  "int64 list", "float list",
                                      "double list", "list",       "map"};
  // The names follow the variant's alternatives in order, so this array must keep that order.
  return names[value.index()];
}

}  // namespace marrowvane
