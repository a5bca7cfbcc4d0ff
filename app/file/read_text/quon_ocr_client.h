#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <stdexcept>

namespace marrowvane {

class BinaryMessenger;
class MethodChannel;

// Reading failed: an error reply, no service on the channel, or a reply that could
// not be delivered. Its text is for the debug output only; the user sees the
// editor's own message.
class OcrFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The app's client of the program's OCR service ("com.marrowvane/ocr"). The
// recognition runs in the program on a worker thread of its own; the GUI thread only
// awaits the reply.
//
//   QuonOcrClient ocr(home->messenger());
//   const QString text = co_await ocr.recognizeImage(jpegPath);  // trimmed
//
// GUI thread only. The client may be destroyed while a call is out; the call then
// still ends.
class QuonOcrClient {
 public:
  static constexpr const char* kChannel = "com.marrowvane/ocr";

  // |messenger| null: no program, every call fails.
  explicit QuonOcrClient(BinaryMessenger* messenger);
  ~QuonOcrClient();

  // "recognizeImage" with {"imagePath": |imagePath|}: the reply's "text", trimmed
  // (empty when nothing readable was found, when the reply is no map or lacks the
  // entry). Throws OcrFailure.
  QCoro::Task<QString> recognizeImage(QString imagePath);

 private:
  std::shared_ptr<MethodChannel> channel_;
};

}  // namespace marrowvane
