#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/encodable_value.h"

namespace marrowvane {

class BinaryMessenger;
class MethodChannel;

// A failed call of the clipboard file service: its error reply (code and message, for
// example "bad_arguments" / "Invalid file path."), or no service on the channel (an
// empty code).
class QuonClipboardError : public std::runtime_error {
 public:
  QuonClipboardError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

// The app's client of the program's clipboard file service
// ("com.marrowvane/clipboard"): the one file the user copied in a file manager, and
// putting a file on the clipboard for pasting elsewhere. It catches nothing: every
// failure reaches the caller as QuonClipboardError.
//
//   QuonClipboard clipboard(home->messenger());
//   const QuonClipboard::Content content = co_await clipboard.getContent();
//   if (content.value("type") == EncodableValue("file")) ... content.value("path") ...
//   co_await clipboard.copyFile(path);
//
// GUI thread only. The client may be destroyed while a call is out; the call then
// still ends.
class QuonClipboard {
 public:
  static constexpr const char* kChannel = "com.marrowvane/clipboard";

  // The service's answer, its keys as text and its values as they came.
  using Content = QMap<QString, EncodableValue>;

  // |messenger| null: no program, every call fails.
  explicit QuonClipboard(BinaryMessenger* messenger);
  ~QuonClipboard();

  // "getClipboardContent": a map reply as Content; any other value (null among them)
  // gives {"type": "empty"}.
  QCoro::Task<Content> getContent();
  // "copyFileToClipboard" with {"path": |path|}; ends once the service has answered.
  QCoro::Task<> copyFile(QString path);

 private:
  std::shared_ptr<MethodChannel> channel_;
};

}  // namespace marrowvane
