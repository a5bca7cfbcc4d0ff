#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace marrowvane {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant = std::variant<std::monostate,        // null
                                      bool,                  //
                                      int32_t,               //
                                      int64_t,               //
                                      double,                //
                                      std::string,           // UTF-8 text
                                      std::vector<uint8_t>,  // byte list
                                      std::vector<int32_t>,  //
                                      std::vector<int64_t>,  //
                                      std::vector<float>,    //
                                      std::vector<double>,   //
                                      EncodableList,         //
                                      EncodableMap>;

// One value that crosses a channel. Text is kept as the bytes the sender gave;
// whoever needs valid UTF-8 checks it where it is used.
//
// It holds its variant rather than deriving from it: the standard library's
// three-way comparison of a variant that contains itself does not resolve.
class EncodableValue {
 public:
  EncodableValue() = default;
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, EncodableValue> &&
                                                    std::is_constructible_v<EncodableVariant, T&&>>>
  EncodableValue(T&& value) : value_(std::forward<T>(value)) {}
  // Without this a string literal could pick the bool alternative.
  EncodableValue(const char* text) : value_(std::string(text)) {}

  size_t index() const { return value_.index(); }
  const EncodableVariant& variant() const { return value_; }
  EncodableVariant& variant() { return value_; }

  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }

  // An integer of either width; nullopt for anything else.
  std::optional<int64_t> AsInteger() const {
    if (auto* v = std::get_if<int32_t>(&value_)) return *v;
    if (auto* v = std::get_if<int64_t>(&value_)) return *v;
    return std::nullopt;
  }

  template <typename T>
  const T* Get() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* Get() {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(value_);
  }

  // Kinds order first (by index), then values within a kind.
  friend bool operator==(const EncodableValue& a, const EncodableValue& b);
  friend bool operator<(const EncodableValue& a, const EncodableValue& b);

 private:
  EncodableVariant value_;
};

// Looks up a text key in a map value; null when the value is no map or lacks the key.
const EncodableValue* FindKey(const EncodableValue& map, const std::string& key);
const EncodableValue* FindKey(const EncodableMap& map, const std::string& key);

// A short name of the value's kind, for error messages.
const char* KindName(const EncodableValue& value);

}  // namespace marrowvane
