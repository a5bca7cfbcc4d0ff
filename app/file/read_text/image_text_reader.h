#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace marrowvane {

class BinaryMessenger;
class QuonOcrClient;
class TextEditorPage;

// "Read Text" on an image block of the editor: the picture goes, as a temporary JPEG,
// to the program's OCR service, and the text read from it into the empty text section
// right after the image, or into a new section there. Only a save stores it.
//
// The recognition runs in the program on a worker thread; the picture is decoded and
// written off the GUI thread, behind the editor's "Reading text..." overlay, which
// this action closes again by the page's own handle to it. Every road ends in one
// message and leaves no temporary file behind.
//
// GUI thread only. The reader may go before an action it started ends.
class ImageTextReader {
 public:
  struct Options {
    QString temporaryFolder;             // empty: the user's temporary folder
    std::function<qint64()> nowMicros;   // the clock in the file name; empty: the system's
  };

  // |messenger| null: there is no program, and reading reports a failure.
  explicit ImageTextReader(BinaryMessenger* messenger, Options options = {});
  ~ImageTextReader();

  // The image block at |index| of page.state().blocks; anything else does nothing.
  QCoro::Task<> readTextFromImage(TextEditorPage& page, int index);

 private:
  std::shared_ptr<QuonOcrClient> ocr_;
  Options options_;
};

}  // namespace marrowvane
