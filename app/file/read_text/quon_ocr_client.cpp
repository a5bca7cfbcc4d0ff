/*
 * Calls the program's OCR method over a method channel and turns the reply into text or an
 * OcrFailure. A null messenger leaves no channel, so every call fails before anything is sent. A
 * success yields the reply's text entry, trimmed. An error reply or an unimplemented method
 * throws.
 */
#include "app/file/read_text/quon_ocr_client.h"

#include "app/core/services/method_call.h"
#include "engine/method_channel.h"

namespace marrowvane {

namespace {

// The reply's "text" entry as text; a missing or null entry is empty.
QString textEntry(const EncodableValue& reply) {
  const EncodableValue* text = FindKey(reply, "text");
  if (!text) return {};
  // A text entry of another scalar kind is spelled out: an integer 7 gives "7" and a flag gives
  // "true" or "false". A list or map gives empty text.
  if (const auto* utf8 = text->Get<std::string>()) return QString::fromStdString(*utf8);
  if (const std::optional<int64_t> number = text->AsInteger()) return QString::number(*number);
  if (const auto* real = text->Get<double>()) return QString::number(*real);
  if (const auto* flag = text->Get<bool>()) return *flag ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

}  // namespace

QuonOcrClient::QuonOcrClient(BinaryMessenger* messenger)
    : channel_(messenger ? std::make_shared<MethodChannel>(messenger, kChannel) : nullptr) {}

QuonOcrClient::~QuonOcrClient() = default;

QCoro::Task<QString> QuonOcrClient::recognizeImage(QString imagePath) {
  // The frame keeps the channel, not this client.
  std::shared_ptr<MethodChannel> channel = channel_;
  if (!channel) throw OcrFailure("No program serves " + std::string(kChannel) + ".");
  auto call = invokeMethod(*channel, "recognizeImage", EncodableMap{{"imagePath", imagePath.toStdString()}});
  const MethodReply reply = co_await call;
  switch (reply.kind) {
    case MethodReply::Kind::kSuccess:
      co_return textEntry(reply.value).trimmed();
    case MethodReply::Kind::kError:
      throw OcrFailure(reply.code + ": " + reply.message);
    case MethodReply::Kind::kNotImplemented:
      // Leaves the switch for the same failure as a missing channel.
      break;
  }
  throw OcrFailure("No program serves " + std::string(kChannel) + ".");
}

}  // namespace marrowvane
