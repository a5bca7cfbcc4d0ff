/*
 * Carries out the viewer's signing actions. Each action first awaits the home screen's unlock gate
 * and works on the File as the viewer held it when the action began. After every await it
 * rechecks, through QPointers, that the viewer and the home screen still exist. Sign File prints
 * the File to a letter-size PDF, lets the person sign it on the signing page and stores the File
 * as signed. Sign PDF only opens the signing page for a PDF. signing_ keeps either of these from
 * starting twice.
 */
#include "app/file/signing/file_signing.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QStringList>
#include <utility>

#include "app/core/store/plovex_database.h"
#include "app/file/signing/file_signing_rules.h"
#include "app/file/print/print_questions.h"
#include "app/file/signing/quon_pdf_sign_page.h"
#include "app/file/pdf/quon_pdf_viewer_page.h"
#include "app/file/print/saved_text_print.h"
#include "app/file/viewer/saved_text_view_page.h"
#include "app/core/store/background.h"

namespace marrowvane {

namespace {

const QLatin1String kSigned("signed");

qint64 nowMillis() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

FileSigning::FileSigning() : FileSigning(Services{}) {}

FileSigning::FileSigning(Services services) : services_(std::move(services)) {
  // Every later use of services_.media can dereference it without a check.
  if (!services_.media) services_.media = std::make_shared<const MediaStore>();
}

QCoro::Task<std::optional<QString>> FileSigning::showSignPage(QuonPdfSignPage* page) {
  QVariant result;
  if (services_.showPage) {
    // The function is copied into the coroutine frame before the await.
    auto show = services_.showPage;
    result = co_await show(page);
  } else {
    // home_ is copied into a local QPointer. Without a home screen nothing takes the page, so it
    // is deleted here.
    QPointer<HomeContext> home(home_);
    if (!home) {
      delete page;
      co_return std::nullopt;
    }
    result = co_await home->showPage(page);
  }
  // Only a non-empty string counts as a result; a closed page or any other value gives none.
  if (result.typeId() != QMetaType::QString || result.toString().isEmpty()) co_return std::nullopt;
  co_return result.toString();
}

QCoro::Task<> FileSigning::signFile(SavedTextViewPage& page) {
  // A second Sign File while one runs returns at once.
  if (signing_) co_return;
  signing_ = true;
  QPointer<SavedTextViewPage> view(&page);
  const SavedText item = page.item();
  // signing_ is cleared on the normal and the throwing path alike, so a failed signing does not
  // block later ones.
  try {
    co_await signFileOnce(view, item);
  } catch (...) {
    signing_ = false;
    throw;
  }
  signing_ = false;
}

QCoro::Task<> FileSigning::signFileOnce(QPointer<SavedTextViewPage> view, SavedText item) {
  QPointer<HomeContext> home(home_);
  // A locked File is signed like any other; a signed File is locked anyway.
  if (item.fileType() == kSigned || !item.id() || !home) co_return;
  const bool unlocked = co_await home->requestUnlock();
  // The viewer or the home screen may have gone during the unlock prompt. A refused unlock ends
  // quietly.
  if (!view || !home || !unlocked) co_return;
  PlovexDatabase& store = home->store();

  std::shared_ptr<const MediaStore> media = services_.media;
  QString base;
  QString failure;
  try {
    // The base document is the File's print layout on letter pages. Its name carries the media
    // clock in microseconds.
    const QByteArray layout = co_await saved_text_print::_buildSavedTextPrintPdf(item, PdfPageFormat::letter());
    const QString name = file_signing::signingBaseName(media->clock().nowMicros());
    auto write = [media, layout, name] { return media->writeBytes(MediaKind::Pdf, layout, name); };
    // The write blocks on the disk, so it runs off the GUI thread. The lambda holds its own media
    // pointer, layout and name.
    base = co_await runInBackgroundAs<std::runtime_error>(std::move(write));
    if (view) {
      // The page opens on the base document under the File's name.
      auto* signing = new QuonPdfSignPage(base, item.name(), QStringLiteral("Finalize"), QStringLiteral("Sign File"),
                                          true, QuonPdfSignPage::Services{media});
      const std::optional<QString> copy = co_await showSignPage(signing);
      // A copy that was made is stored, also when the viewer went meanwhile (the
      // window was closed): it is the File the person finalized.
      if (copy) {
        // Becomes a locked signed File: the copy inline and the old blocks kept as a record.
        const SavedText signedFile = file_signing::signedFileOf(item, *copy, nowMillis());
        co_await store.updateSavedText(signedFile);
        if (view) {
          view->showSavedItem(signedFile);
          view->showMessage(QStringLiteral("File signed."));
        }
      }
    }
  } catch (const std::exception& e) {
    // The failure is kept as text, so the base document is still removed below.
    failure = QString::fromUtf8(e.what());
  }
  // The base document lives only while the File is signed.
  MediaStore::deleteIfPresent(base);
  if (view && !failure.isEmpty()) view->showMessage(QStringLiteral("Could not sign this File: ") + failure);
}

QCoro::Task<> FileSigning::createEditableCopy(SavedTextViewPage& page) {
  QPointer<SavedTextViewPage> view(&page);
  QPointer<HomeContext> home(home_);
  const SavedText item = page.item();
  // Only a signed File has a record to copy; for any other File the action does nothing.
  if (item.fileType() != kSigned || !home) co_return;
  const bool unlocked = co_await home->requestUnlock();
  if (!view || !home || !unlocked) co_return;
  PlovexDatabase& store = home->store();
  std::shared_ptr<const MediaStore> media = services_.media;
  try {
    // Building the copy copies pictures and PDFs on the disk, so it runs on a worker thread.
    auto build = [item, media] { return file_signing::editableCopyOf(item, *media, file_signing::copyRandom); };
    SavedText copy = co_await runInBackgroundAs<std::runtime_error>(std::move(build));
    // The stored File's name is the one shown in the message.
    const SavedText stored = co_await store.addSavedText(std::move(copy));
    if (view) view->showMessage(stored.name() + QStringLiteral(" created as an unsigned editable File."));
  } catch (const std::exception& e) {
    if (view) view->showMessage(QStringLiteral("Could not create editable copy: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<std::optional<QString>> FileSigning::signPdf(QuonPdfViewerPage& page) {
  QPointer<QuonPdfViewerPage> pdf(&page);
  QPointer<HomeContext> home(home_);
  // signing_ also covers the unlock prompt, so a second Sign PDF during it returns none.
  if (!home || signing_) co_return std::nullopt;
  signing_ = true;
  std::optional<QString> copy;
  try {
    const bool unlocked = co_await home->requestUnlock();
    if (pdf && unlocked) {
      auto* signing = new QuonPdfSignPage(pdf->pdfPath(), pdf->title(), QStringLiteral("Save Signed Copy"),
                                          QStringLiteral("Sign PDF"), false, QuonPdfSignPage::Services{services_.media});
      copy = co_await showSignPage(signing);
    }
  } catch (...) {
    signing_ = false;
    throw;
  }
  signing_ = false;
  co_return copy;
}

QCoro::Task<> FileSigning::handleSignedPdf(SavedTextViewPage& page, int blockIndex, QString path) {
  QPointer<SavedTextViewPage> view(&page);
  QPointer<HomeContext> home(home_);
  const SavedText item = page.item();
  // These are the blocks of the File as the viewer held it when the action began.
  QList<QuonContentBlock> blocks = item.effectiveBlocks();
  // A copy that no File will name is not left in the media store.
  if (!home || blockIndex < 0 || blockIndex >= blocks.size()) {
    MediaStore::deleteIfPresent(path);
    co_return;
  }
  // Locked and signed Files alike take the copy and keep their lock.
  const bool signedFile = item.fileType() == kSigned;
  const QuonContentBlock& before = blocks[blockIndex];
  // Only the path changes; the block keeps its title and display.
  blocks[blockIndex] = QuonContentBlock::pdfBlock(path, before.pdfTitle(), before.pdfDisplay());
  QStringList texts;
  for (const QuonContentBlock& block : blocks)
    if (block.type() == QLatin1String("text")) texts.append(block.text());
  const SavedText updated = item.with([&](SavedText::Fields& f) {
    f.blocks = blocks;
    // A signed File keeps the text it had before signing.
    if (!signedFile) f.content = texts.join(QStringLiteral("\n\n"));
    f.updatedAt = nowMillis();
  });
  try {
    co_await home->store().updateSavedText(updated);
  } catch (...) {
    // A failed swap shows nothing; the viewer keeps the File as it was.
    MediaStore::deleteIfPresent(path);
    co_return;
  }
  if (!view) co_return;
  view->showSavedItem(updated);
  view->showMessage(QStringLiteral("The PDF in this File is now the signed copy."));
}

}  // namespace marrowvane
