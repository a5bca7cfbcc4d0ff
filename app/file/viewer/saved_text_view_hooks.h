#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace marrowvane {

class HomeContext;
class QuonPdfViewerPage;
class SavedTextViewPage;

// What the signing of Files adds to the viewer, and where it goes: the menu items
// "Sign File" (a File that is not signed) and "Create Editable Copy" (a signed File),
// "Sign PDF" on the full PDF page, and putting a signed copy in a PDF block's place.
// The defaults offer none of them; the feature that signs derives from this class and
// is handed to FilePages.
//
// Everything runs on the GUI thread with the page on show. Keep the page in a
// QPointer and stop quietly when it is gone after a wait. A hook that changed the
// stored File hands it to page.showSavedItem().
class SavedTextViewHooks {
 public:
  virtual ~SavedTextViewHooks() = default;

  // The home screen the File pages serve (the gate, its pages); null when it goes.
  virtual void attach(HomeContext* /*home*/) {}

  // Whether the menu offers "Sign File" and "Create Editable Copy".
  virtual bool offersSigning() const { return false; }
  virtual QCoro::Task<> signFile(SavedTextViewPage& page) { co_return; }
  virtual QCoro::Task<> createEditableCopy(SavedTextViewPage& page) { co_return; }

  // Whether the full PDF page offers "Sign PDF"; signPdf ends with the path of the
  // signed copy, or none when the user gave up.
  virtual bool offersPdfSigning() const { return false; }
  virtual QCoro::Task<std::optional<QString>> signPdf(QuonPdfViewerPage& page) { co_return std::nullopt; }

  // A signed copy of the PDF block at |blockIndex| (of the File's effective blocks)
  // made on the full PDF page: put it in the block's place and store the File.
  virtual QCoro::Task<> handleSignedPdf(SavedTextViewPage& page, int blockIndex, QString path) { co_return; }

  static SavedTextViewHooks& none() {
    static SavedTextViewHooks hooks;
    return hooks;
  }
};

}  // namespace marrowvane
