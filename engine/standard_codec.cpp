#include "standard_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace marrowvane {
namespace {

static_assert(std::endian::native == std::endian::little, "the codec copies numbers as they lie in memory");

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

template <typename T>
void Append(std::vector<uint8_t>& out, T number) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &number, sizeof(T));
  out.insert(out.end(), raw, raw + sizeof(T));
}

void WriteSize(size_t size, std::vector<uint8_t>& out) {
  if (size < 254) {
    out.push_back(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    out.push_back(254);
    Append<uint16_t>(out, static_cast<uint16_t>(size));
  } else if (size <= 0xffffffffu) {
    out.push_back(255);
    Append<uint32_t>(out, static_cast<uint32_t>(size));
  } else {
    throw std::length_error("value too large for the standard codec");
  }
}

template <typename T>
void WriteArray(uint8_t tag, const std::vector<T>& items, std::vector<uint8_t>& out) {
  out.push_back(tag);
  WriteSize(items.size(), out);
  if (items.empty()) return;
  const auto* raw = reinterpret_cast<const uint8_t*>(items.data());
  out.insert(out.end(), raw, raw + items.size() * sizeof(T));
}

bool HasNaN(const EncodableValue& value) {
  if (auto* d = value.Get<double>()) return std::isnan(*d);
  if (auto* v = value.Get<std::vector<double>>()) {
    for (double d : *v)
      if (std::isnan(d)) return true;
  }
  if (auto* v = value.Get<std::vector<float>>()) {
    for (float f : *v)
      if (std::isnan(f)) return true;
  }
  if (auto* list = value.Get<EncodableList>()) {
    for (const auto& item : *list)
      if (HasNaN(item)) return true;
  }
  if (auto* map = value.Get<EncodableMap>()) {
    for (const auto& [k, v] : *map)
      if (HasNaN(k) || HasNaN(v)) return true;
  }
  return false;
}

}  // namespace

void StandardCodec::Write(const EncodableValue& value, std::vector<uint8_t>& out) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out.push_back(kNull);
        } else if constexpr (std::is_same_v<T, bool>) {
          out.push_back(v ? kTrue : kFalse);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          out.push_back(kInt32);
          Append(out, v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out.push_back(kInt64);
          Append(out, v);
        } else if constexpr (std::is_same_v<T, double>) {
          out.push_back(kDouble);
          Append(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.push_back(kText);
          WriteSize(v.size(), out);
          out.insert(out.end(), v.begin(), v.end());
        } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
          WriteArray(kBytes, v, out);
        } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
          WriteArray(kInt32List, v, out);
        } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
          WriteArray(kInt64List, v, out);
        } else if constexpr (std::is_same_v<T, std::vector<float>>) {
          WriteArray(kFloatList, v, out);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          WriteArray(kDoubleList, v, out);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          out.push_back(kList);
          WriteSize(v.size(), out);
          for (const auto& item : v) Write(item, out);
        } else {
          static_assert(std::is_same_v<T, EncodableMap>);
          out.push_back(kMap);
          WriteSize(v.size(), out);
          for (const auto& [key, item] : v) {
            Write(key, out);
            Write(item, out);
          }
        }
      },
      value.variant());
}

std::vector<uint8_t> StandardCodec::Encode(const EncodableValue& value) {
  std::vector<uint8_t> out;
  Write(value, out);
  return out;
}

std::optional<EncodableValue> StandardCodec::Decode(std::span<const uint8_t> bytes, std::string* error) {
  ValueReader reader(bytes);
  auto value = reader.Read(error);
  if (value && !reader.AtEnd()) {
    if (error) *error = std::to_string(reader.Remaining()) + " unexpected bytes after the value";
    return std::nullopt;
  }
  return value;
}

std::optional<EncodableValue> ValueReader::Read(std::string* error) {
  EncodableValue value;
  error_.clear();
  if (!ReadValue(value, 0)) {
    if (error) *error = error_;
    return std::nullopt;
  }
  return value;
}

bool ValueReader::Fail(std::string message) {
  if (error_.empty()) error_ = std::move(message) + " (at byte " + std::to_string(pos_) + ")";
  return false;
}

bool ValueReader::Take(size_t count, const uint8_t*& data) {
  if (count > Remaining()) return Fail("truncated value: needs " + std::to_string(count) + " bytes, " + std::to_string(Remaining()) + " left");
  data = bytes_.data() + pos_;
  pos_ += count;
  return true;
}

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
  if (depth > kMaxNestingDepth) return Fail("values nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
  const uint8_t* p;
  if (!Take(1, p)) return false;
  const uint8_t tag = *p;

  auto read_array = [&](auto element) -> bool {
    using T = decltype(element);
    uint32_t count;
    if (!ReadSize(count)) return false;
    if (count > Remaining() / sizeof(T)) return Fail("truncated list: " + std::to_string(count) + " elements do not fit in the bytes left");
    const uint8_t* data;
    Take(count * sizeof(T), data);
    std::vector<T> items(count);
    if (count) std::memcpy(items.data(), data, count * sizeof(T));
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
      uint32_t count;
      if (!ReadSize(count)) return false;
      if (count > Remaining()) return Fail("truncated list: " + std::to_string(count) + " values do not fit in the bytes left");
      EncodableList list;
      list.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        if (!ReadValue(list.emplace_back(), depth + 1)) return false;
      }
      out = std::move(list);
      return true;
    }
    case kMap: {
      uint32_t count;
      if (!ReadSize(count)) return false;
      if (count > Remaining() / 2) return Fail("truncated map: " + std::to_string(count) + " entries do not fit in the bytes left");
      EncodableMap map;
      for (uint32_t i = 0; i < count; ++i) {
        EncodableValue key, value;
        if (!ReadValue(key, depth + 1) || !ReadValue(value, depth + 1)) return false;
        if (HasNaN(key)) return Fail("map key holds NaN");
        if (!map.emplace(std::move(key), std::move(value)).second) return Fail("map holds one key twice");
      }
      out = std::move(map);
      return true;
    }
    default:
      pos_ -= 1;
      return Fail("unknown type tag " + std::to_string(tag));
  }
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        return left == *b.Get<T>();
      },
      a.variant());
}

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) return a.index() < b.index();
  return std::visit(
      [&b](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        const T& right = *b.Get<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                              [](const auto& x, const auto& y) {
                                                if (x.first < y.first) return true;
                                                if (y.first < x.first) return false;
                                                return x.second < y.second;
                                              });
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                              [](const auto& x, const auto& y) { return x < y; });
        } else {
          return left < right;
        }
      },
      a.variant());
}

const EncodableValue* FindKey(const EncodableMap& map, const std::string& key) {
  auto it = map.find(EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

const EncodableValue* FindKey(const EncodableValue& value, const std::string& key) {
  auto* map = value.Get<EncodableMap>();
  return map ? FindKey(*map, key) : nullptr;
}

const char* KindName(const EncodableValue& value) {
  static const char* const names[] = {"null",       "bool",        "int32",       "int64",      "double",
                                      "text",       "byte list",   "int32 list",  "int64 list", "float list",
                                      "double list", "list",       "map"};
  return names[value.index()];
}

}  // namespace marrowvane
