/*
 * Reads typed values out of a channel-argument map and throws ArgumentError, naming the key, when
 * a required value is absent or has the wrong type. Every reader looks its key up through
 * FindArgument. The typed readers share the Require template, while the integer readers go through
 * ToInteger so that either integer width is accepted.
 */
#include "argument_error.h"

namespace slwin {

using marrowvane::EncodableList;
using marrowvane::EncodableMap;
using marrowvane::EncodableValue;

namespace {

template <typename T>
const T& Require(const EncodableMap& map, const std::string& key) {
  const EncodableValue* value = FindArgument(map, key);
  // A present value of another type gives null here, so it fails with the same message as an
  // absent key.
  const T* typed = value ? value->Get<T>() : nullptr;
  if (!typed) throw ArgumentError("Missing or invalid " + key);
  return *typed;
}

int64_t ToInteger(const EncodableValue& value) {
  if (auto integer = value.AsInteger()) return *integer;
  throw ArgumentError("Expected an integer");
}

}  // namespace

const EncodableValue* FindArgument(const EncodableMap& map, const std::string& key) {
  return marrowvane::FindKey(map, key);
}

const std::string& RequireString(const EncodableMap& map, const std::string& key) {
  return Require<std::string>(map, key);
}

const EncodableMap& RequireMap(const EncodableMap& map, const std::string& key) {
  return Require<EncodableMap>(map, key);
}

const EncodableList& RequireList(const EncodableMap& map, const std::string& key) {
  return Require<EncodableList>(map, key);
}

double RequireDouble(const EncodableMap& map, const std::string& key) { return Require<double>(map, key); }

bool RequireBool(const EncodableMap& map, const std::string& key) { return Require<bool>(map, key); }

int64_t RequireInt(const EncodableMap& map, const std::string& key) {
  const EncodableValue* value = FindArgument(map, key);
  if (!value) throw ArgumentError("Missing " + key);
  return ToInteger(*value);
}

int64_t OptionalInt(const EncodableMap& map, const std::string& key, int64_t fallback) {
  const EncodableValue* value = FindArgument(map, key);
  // A present value that is not an integer, such as a double or a string, still throws instead of
  // giving the fallback.
  if (!value || value->IsNull()) return fallback;
  return ToInteger(*value);
}

}  // namespace slwin
