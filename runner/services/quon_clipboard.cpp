#include "runner/services/quon_clipboard.h"

#include <QDir>
#include <QString>
#include <QStringDecoder>

#include "platform/clipboard/clipboard_file_list.h"

namespace marrowvane {

namespace {

// A validation failure, answered as "bad_arguments" with its text.
struct BadArguments {
  const char* message;
};

// The absolute path the "copyFileToClipboard" arguments name.
QString RequestedPath(const EncodableValue& arguments) {
  if (!arguments.Is<EncodableMap>()) throw BadArguments{"Missing arguments."};
  const EncodableValue* entry = FindKey(arguments, "path");
  if (!entry) throw BadArguments{"Missing file path."};
  const std::string* text = entry->Get<std::string>();
  if (!text || text->empty()) throw BadArguments{"Invalid file path."};
  // Text that is not UTF-8, or holds a zero, names no file: it would reach the
  // clipboard as a different path.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString path = utf8(QByteArrayView(text->data(), qsizetype(text->size())));
  if (utf8.hasError() || path.contains(QChar(0))) throw BadArguments{"Invalid file path."};
  // A file URI names an absolute path.
  return QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
}

}  // namespace

EncodableMap ReadClipboardContent() {
  const QStringList files = platform::ReadClipboardFileList();
  // Several files, or a URI that names no local file, read as empty.
  if (files.size() != 1 || files.front().isEmpty()) return EncodableMap{{"type", "empty"}};
  return EncodableMap{{"type", "file"}, {"path", files.front().toStdString()}};
}

QuonClipboardService::QuonClipboardService(BinaryMessenger* messenger) : channel(messenger, kChannel) {}

void QuonClipboardService::Listen() {
  channel.SetMethodCallHandler(
      [](const MethodCall& call, std::unique_ptr<MethodResult> result) { OnMethodCall(call, *result); });
}

void QuonClipboardService::OnMethodCall(const MethodCall& call, MethodResult& result) {
  if (call.method == "getClipboardContent") {
    result.Success(ReadClipboardContent());
    return;
  }
  if (call.method != "copyFileToClipboard") {
    result.NotImplemented();
    return;
  }
  QString path;
  try {
    path = RequestedPath(call.arguments);
  } catch (const BadArguments& bad) {
    result.Error("bad_arguments", bad.message);
    return;
  }
  // The path is not tested for existence: the clipboard names the file, whatever it is.
  if (!platform::WriteClipboardFile(path)) {
    result.Error("clipboard_error", "Could not copy the file to the Windows clipboard.");
    return;
  }
  result.Success();
}

void RegisterQuonClipboard(BinaryMessenger* messenger) {
  auto service = std::make_unique<QuonClipboardService>(messenger);
  QuonClipboardService* fresh = service.get();
  // The earlier channel removes its handler as it goes, so the new one listens after it.
  ServiceSlots().clipboard.reset();
  ServiceSlots().clipboard = std::move(service);
  fresh->Listen();
}

}  // namespace marrowvane
