#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/encodable_value.h"

namespace slwin {

// The library's one validation error. Its text is what the app is told, so it is
// decided where the check fails and never changed on the way out.
class ArgumentError : public std::runtime_error {
 public:
  explicit ArgumentError(const std::string& message) : std::runtime_error(message) {}
};

// Readers of channel arguments shared by every handler of the library. An integer is a
// 32- or 64-bit one; a double is never taken for an integer, nor an integer for a double.
const marrowvane::EncodableValue* FindArgument(const marrowvane::EncodableMap& map, const std::string& key);
const std::string& RequireString(const marrowvane::EncodableMap& map, const std::string& key);
const marrowvane::EncodableMap& RequireMap(const marrowvane::EncodableMap& map, const std::string& key);
const marrowvane::EncodableList& RequireList(const marrowvane::EncodableMap& map, const std::string& key);
double RequireDouble(const marrowvane::EncodableMap& map, const std::string& key);
bool RequireBool(const marrowvane::EncodableMap& map, const std::string& key);
int64_t RequireInt(const marrowvane::EncodableMap& map, const std::string& key);
// Absent or null gives |fallback|.
int64_t OptionalInt(const marrowvane::EncodableMap& map, const std::string& key, int64_t fallback);

}  // namespace slwin
