#pragma once

// Method calls and their replies on top of the standard codec.
//
//   call:     text value (the method name), then one value (the arguments)
//   success:  byte 0, then the result value
//   error:    byte 1, then text (code), text or null (message), one value (details)
//   not implemented: an empty reply (no bytes)

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encodable_value.h"

namespace marrowvane {

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

struct MethodReply {
  enum class Kind { kSuccess, kError, kNotImplemented };
  Kind kind = Kind::kNotImplemented;
  EncodableValue value;  // the result on success
  std::string code;
  std::string message;
  EncodableValue details;

  bool ok() const { return kind == Kind::kSuccess; }
};

class MethodCodec {
 public:
  static std::vector<uint8_t> EncodeCall(const MethodCall& call);
  // Never throws: see DecodeReply.
  static std::optional<MethodCall> DecodeCall(std::span<const uint8_t> bytes, std::string* error);

  static std::vector<uint8_t> EncodeSuccess(const EncodableValue& result);
  static std::vector<uint8_t> EncodeError(const std::string& code, const std::string& message,
                                          const EncodableValue& details = {});
  // An empty reply is not-implemented. A malformed one, or one that needs more memory
  // than there is, comes back as nullopt and |error|; decoding never throws.
  static std::optional<MethodReply> DecodeReply(std::span<const uint8_t> bytes, std::string* error);
};

}  // namespace marrowvane
