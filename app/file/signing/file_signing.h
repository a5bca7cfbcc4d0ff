#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include "app/core/store/saved_text.h"
#include <functional>
#include <memory>
#include <optional>

#include "app/core/home/home_context.h"
#include "app/file/media/media_store.h"
#include "app/file/viewer/saved_text_view_hooks.h"

namespace marrowvane {

class QuonPdfSignPage;

// Signing in the File viewer: "Sign File" (the File's print layout signed and the File
// turned into a locked, signed File), "Create Editable Copy" of a signed File, "Sign
// PDF" on the full PDF page and putting a signed copy in a PDF block's place.
//
// Every change asks the home screen's Security Protection gate first. Locked and signed
// Files are treated alike: both can be signed and stay locked. Messages go to the
// viewer's message bar. GUI thread only; the File pages attach the home screen.
class FileSigning : public SavedTextViewHooks {
 public:
  struct Services {
    std::shared_ptr<const MediaStore> media;  // null: the user's Documents folder
    // Shows the signing page over the screen; empty: on the home screen. Tests drive
    // the page through this.
    std::function<QCoro::Task<QVariant>(AppPage* page)> showPage;
  };

  FileSigning();
  explicit FileSigning(Services services);

  void attach(HomeContext* home) override { home_ = home; }

  bool offersSigning() const override { return true; }
  QCoro::Task<> signFile(SavedTextViewPage& page) override;
  QCoro::Task<> createEditableCopy(SavedTextViewPage& page) override;
  bool offersPdfSigning() const override { return true; }
  QCoro::Task<std::optional<QString>> signPdf(QuonPdfViewerPage& page) override;
  QCoro::Task<> handleSignedPdf(SavedTextViewPage& page, int blockIndex, QString path) override;

 private:
  // The signing page's result: a path, or none.
  QCoro::Task<std::optional<QString>> showSignPage(QuonPdfSignPage* page);
  QCoro::Task<> signFileOnce(QPointer<SavedTextViewPage> view, SavedText item);

  Services services_;
  QPointer<HomeContext> home_;
  // A signing is being prepared or its page is open: a second choice of "Sign File"
  // or "Sign PDF" meanwhile opens nothing.
  bool signing_ = false;
};

}  // namespace marrowvane
