/*
 * Frames method calls and their replies on top of the standard codec. A call is two back-to-back
 * values, the method name and the arguments, with no envelope byte; a reply starts with envelope
 * byte 0 (success) or 1 (error), and an empty reply means not-implemented. Each decoder reads with
 * one ValueReader, rejects bytes left over after the expected values, and runs inside Guarded, so
 * a failed allocation ends as an error string rather than an exception.
 */
#include "method_codec.h"

#include <new>
#include <stdexcept>

#include "standard_codec.h"

namespace marrowvane {

// Both values are appended to the same vector, so the name's encoding is followed directly by the
// arguments'.
std::vector<uint8_t> MethodCodec::EncodeCall(const MethodCall& call) {
  std::vector<uint8_t> out;
  StandardCodec::Write(EncodableValue(call.method), out);
  StandardCodec::Write(call.arguments, out);
  return out;
}

std::vector<uint8_t> MethodCodec::EncodeSuccess(const EncodableValue& result) {
  std::vector<uint8_t> out{0};
  StandardCodec::Write(result, out);
  return out;
}

// All three values are always written; an empty message travels as empty text, not as null.
std::vector<uint8_t> MethodCodec::EncodeError(const std::string& code, const std::string& message,
                                              const EncodableValue& details) {
  std::vector<uint8_t> out{1};
  StandardCodec::Write(EncodableValue(code), out);
  StandardCodec::Write(EncodableValue(message), out);
  StandardCodec::Write(details, out);
  return out;
}

namespace {

std::optional<MethodCall> ReadCall(std::span<const uint8_t> bytes, std::string* error) {
  ValueReader reader(bytes);
  auto name = reader.Read(error);
  if (!name) return std::nullopt;
  // The name must decode as text; any other kind fails, and KindName names that kind in the error.
  auto* text = name->Get<std::string>();
  if (!text) {
    if (error) *error = std::string("method name is a ") + KindName(*name) + ", not text";
    return std::nullopt;
  }
  auto arguments = reader.Read(error);
  if (!arguments) return std::nullopt;
  if (!reader.AtEnd()) {
    if (error) *error = "unexpected bytes after the method call";
    return std::nullopt;
  }
  return MethodCall{*text, std::move(*arguments)};
}

std::optional<MethodReply> ReadReply(std::span<const uint8_t> bytes, std::string* error) {
  MethodReply reply;
  // No bytes at all is the not-implemented reply, which is what a default MethodReply already
  // holds.
  if (bytes.empty()) return reply;
  // The values start after the envelope byte, which is checked below.
  ValueReader reader(bytes.subspan(1));
  if (bytes[0] == 0) {
    auto value = reader.Read(error);
    if (!value) return std::nullopt;
    reply.kind = MethodReply::Kind::kSuccess;
    reply.value = std::move(*value);
  } else if (bytes[0] == 1) {
    auto code = reader.Read(error);
    if (!code) return std::nullopt;
    auto message = reader.Read(error);
    if (!message) return std::nullopt;
    auto details = reader.Read(error);
    if (!details) return std::nullopt;
    auto* code_text = code->Get<std::string>();
    auto* message_text = message->Get<std::string>();
    // A null message is accepted and leaves reply.message empty, while details may be any kind.
    if (!code_text || (!message_text && !message->IsNull())) {
      if (error) *error = "error reply without a text code and message";
      return std::nullopt;
    }
    reply.kind = MethodReply::Kind::kError;
    reply.code = *code_text;
    if (message_text) reply.message = *message_text;
    reply.details = std::move(*details);
  } else {
    if (error) *error = "reply starts with unknown envelope byte " + std::to_string(bytes[0]);
    return std::nullopt;
  }
  if (!reader.AtEnd()) {
    if (error) *error = "unexpected bytes after the reply";
    return std::nullopt;
  }
  return reply;
}

// Runs a decoding step; memory that cannot be had ends it as a malformed message would.
template <typename Step>
auto Guarded(std::string* error, Step step) -> decltype(step()) {
  // ValueReader::Read already catches its own allocation failures; this also covers those outside
  // it, such as copying the method name into the MethodCall.
  try {
    return step();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (error) *error = "not enough memory to decode the message";
  return std::nullopt;
}

}  // namespace

std::optional<MethodCall> MethodCodec::DecodeCall(std::span<const uint8_t> bytes, std::string* error) {
  return Guarded(error, [&] { return ReadCall(bytes, error); });
}

std::optional<MethodReply> MethodCodec::DecodeReply(std::span<const uint8_t> bytes, std::string* error) {
  return Guarded(error, [&] { return ReadReply(bytes, error); });
}

}  // namespace marrowvane
