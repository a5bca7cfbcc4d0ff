/*
 * Client for the clipboard file service, reached over a method channel. Both public calls go
 * through call(), which returns the reply's value and throws QuonClipboardError for an error
 * reply, a not-implemented reply or a null channel. A null channel comes from a null messenger and
 * fails like a missing service. getContent turns the map reply's keys into text with keyText and
 * keeps the values as they came.
 */
#include "app/file/clipboard/quon_clipboard.h"

#include "app/core/services/method_call.h"
#include "engine/method_channel.h"

namespace marrowvane {

namespace {

// The code is empty, which marks "no service" as opposed to an error reply that carries the
// service's own code.
QuonClipboardError notServed(const char* method) {
  return QuonClipboardError({}, std::string("No program serves ") + method + " on " + QuonClipboard::kChannel + ".");
}

// The call's reply; a failure of any kind is thrown.
QCoro::Task<EncodableValue> call(std::shared_ptr<MethodChannel> channel, const char* method, EncodableValue arguments) {
  // The channel is held here as a shared_ptr copy, so the call keeps it alive even if the client
  // is destroyed while the call is out.
  if (!channel) throw notServed(method);
  auto invoke = invokeMethod(*channel, method, std::move(arguments));
  MethodReply reply = co_await invoke;
  if (reply.kind == MethodReply::Kind::kError) throw QuonClipboardError(reply.code, reply.message);
  if (reply.kind == MethodReply::Kind::kNotImplemented) throw notServed(method);
  co_return std::move(reply.value);
}

// A key as text; a key that is a list or a map has none.
std::optional<QString> keyText(const EncodableValue& key) {
  if (const auto* text = key.Get<std::string>()) return QString::fromStdString(*text);
  // An integer key becomes decimal text, so 42 gives "42"; a double uses QString::number's default
  // form, so 1.5 gives "1.5".
  if (const std::optional<int64_t> number = key.AsInteger()) return QString::number(*number);
  if (const auto* real = key.Get<double>()) return QString::number(*real);
  if (const auto* flag = key.Get<bool>()) return *flag ? QStringLiteral("true") : QStringLiteral("false");
  if (key.IsNull()) return QStringLiteral("null");
  return std::nullopt;
}

}  // namespace

QuonClipboard::QuonClipboard(BinaryMessenger* messenger)
    : channel_(messenger ? std::make_shared<MethodChannel>(messenger, kChannel) : nullptr) {}

QuonClipboard::~QuonClipboard() = default;

QCoro::Task<QuonClipboard::Content> QuonClipboard::getContent() {
  QCoro::Task<EncodableValue> asking = call(channel_, "getClipboardContent", {});
  const EncodableValue reply = co_await asking;
  Content content;
  const auto* map = reply.Get<EncodableMap>();
  // A reply that is not a map, null included, is reported as the "empty" type rather than thrown.
  if (!map) {
    content.insert(QStringLiteral("type"), EncodableValue("empty"));
    co_return content;
  }
  for (const auto& [key, value] : *map)
    if (const std::optional<QString> text = keyText(key)) content.insert(*text, value);
  co_return content;
}

QCoro::Task<> QuonClipboard::copyFile(QString path) {
  QCoro::Task<EncodableValue> copying = call(channel_, "copyFileToClipboard", EncodableMap{{"path", path.toStdString()}});
  co_await copying;
}

}  // namespace marrowvane
