#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace marrowvane {

class TextEditorPage;

// What the editor hands to other parts of the File editor and viewer: reading text
// from an image block ("Read Text") and opening a PDF block. The defaults do nothing;
// the features that serve them derive from this class and are handed to FilePages.
//
// Both run on the GUI thread with the page on show. Keep the page in a QPointer and
// stop quietly when it is gone after a wait.
class TextEditorHooks {
 public:
  virtual ~TextEditorHooks() = default;

  // "Read Text" on the image block at |index| of page.state().blocks. The page offers
  // state(), showWorking/hideWorking, showMessage and refreshBlocks.
  virtual QCoro::Task<> readTextFromImage(TextEditorPage& page, int index) { co_return; }

  // A tap on a PDF block whose file exists: shows the PDF with |title|. Ends with the
  // path of a signed copy the user made, which the page then puts in the block's place.
  virtual QCoro::Task<std::optional<QString>> openPdf(TextEditorPage& page, QString path, QString title) {
    co_return std::nullopt;
  }

  static TextEditorHooks& none();
};

inline TextEditorHooks& TextEditorHooks::none() {
  static TextEditorHooks hooks;
  return hooks;
}

}  // namespace marrowvane
