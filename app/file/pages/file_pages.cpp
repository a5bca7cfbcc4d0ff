/*
 * Builds the File pages the home screen shows and fills each page's services from
 * FilePages::Services, with defaults set in the constructor. Pages and their callbacks reach the
 * home screen through a QPointer, so once the home is gone they do nothing instead of touching it.
 * As the editor's default hooks, FilePages itself answers Read Text through an ImageTextReader
 * made in attach, and opens PDF blocks on the full PDF page, returning the path of a signed copy
 * when one was made.
 */
#include "app/file/pages/file_pages.h"

#include <QPointer>

#include "app/core/store/start_action.h"
#include "app/file/viewer/checklist_saves.h"
#include "app/file/print/dialog_print_questions.h"
#include "app/file/editor/editor_images.h"
#include "app/file/read_text/image_text_reader.h"
#include "app/file/media/media_store.h"
#include "app/file/clipboard/quon_image_clipboard.h"
#include "app/file/pdf/quon_pdf_viewer_page.h"
#include "app/file/print/saved_text_print.h"
#include "app/file/viewer/saved_text_view_hooks.h"
#include "app/file/viewer/saved_text_view_page.h"
#include "app/file/editor/text_editor_page.h"

namespace marrowvane {

namespace {

// With the home gone the page is deleted here, and the call yields an empty QVariant.
QCoro::Task<QVariant> showOn(QPointer<HomeContext> home, AppPage* page) {
  if (!home) {
    delete page;
    co_return QVariant();
  }
  co_return co_await home->showPage(page);
}

// Records the signed copy's path in the slot openPdf reads after the page closes; there is nothing
// to wait for, so it ends at once.
QCoro::Task<> rememberSignedCopy(std::shared_ptr<std::optional<QString>> copy, QString path) {
  *copy = std::move(path);
  co_return;
}

}  // namespace

FilePages::FilePages() : FilePages(Services{}) {}

FilePages::FilePages(Services services) : services_(std::move(services)) {
  if (!services_.media) services_.media = std::make_shared<const MediaStore>();
  // viewerHooks is a raw pointer; the shared pointer in signing keeps that object alive for the
  // pages' life.
  if (!services_.viewerHooks) services_.viewerHooks = services_.signing.get();
  if (!services_.copyImage) services_.copyImage = copyQuonImageToClipboard;
  editor_images::prepareImageCodecs();
}

FilePages::~FilePages() = default;

void FilePages::attach(HomeContext* home) {
  FilePagesFeature::attach(home);
  if (services_.viewerHooks) services_.viewerHooks->attach(home);
  ImageTextReader::Options options;
  options.temporaryFolder = services_.temporaryFolder;
  // Made again on each attach, with the home's messenger or none when home is null.
  readText_ = std::make_unique<ImageTextReader>(home ? home->messenger() : nullptr, std::move(options));
}

QCoro::Task<> FilePages::readTextFromImage(TextEditorPage& page, int index) {
  // Without an attach the reader is made here with no messenger.
  if (!readText_) readText_ = std::make_unique<ImageTextReader>(nullptr);
  return readText_->readTextFromImage(page, index);
}

QCoro::Task<> FilePages::openEditor(QList<SavedText> libraryItems, qint64 libraryId,
                                    std::optional<SavedText> existingItem) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  TextEditorPage::Services services;
  services.store = &home->store();
  services.media = services_.media;
  services.questions = services_.questions;
  services.clipboard = services_.clipboard;
  // With no hooks given the editor calls back into this object, reaching readTextFromImage and
  // openPdf.
  services.hooks = services_.hooks ? services_.hooks : static_cast<TextEditorHooks*>(this);
  auto* page = new TextEditorPage({std::move(libraryItems), libraryId, std::move(existingItem)}, std::move(services));
  co_await home->showPage(page);
}

SavedTextViewPage* FilePages::makeViewer(const SavedText& item, bool embedded, QWidget* parent) {
  QPointer<HomeContext> home(this->home());
  SavedTextViewPage::Services services;
  // home may be null here: store and messenger then stay null, and each callback below checks the
  // QPointer before using the home.
  services.store = home ? &home->store() : nullptr;
  services.messenger = home ? home->messenger() : nullptr;
  services.video = services_.video;
  // Videos play from the same media store the editor saves them into.
  if (services.video.videoFolder.isEmpty()) services.video.videoFolder = services_.media->folderPath(MediaKind::Video);
  services.showPage = [home](AppPage* page) { return showOn(home, page); };
  services.homeMessage = [home](const QString& text) {
    if (home) home->showMessage(text);
  };
  // The home screen re-reads its Files, so that a later edit starts from the ticks.
  services.saved = [home] {
    if (home) home->start("re-read the Files after a tick", home->loadSavedTexts());
  };
  services.links = services_.links;
  services.print = services_.print;
  services.copyImage = services_.copyImage;
  services.hooks = services_.viewerHooks;
  auto copy = [home](const SavedText& file) {
    if (home) home->start("copy a File", home->copySavedText(file));
  };
  return new SavedTextViewPage(item, std::move(copy), embedded, std::move(services), parent);
}

QCoro::Task<std::optional<SavedTextViewAction>> FilePages::openViewer(SavedText item) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return std::nullopt;
  // A full page, not embedded and without a parent; actionOf turns its closing value into the
  // action.
  SavedTextViewPage* page = makeViewer(item, false, nullptr);
  const QVariant result = co_await home->showPage(page);
  co_return SavedTextViewPage::actionOf(result);
}

QWidget* FilePages::createEmbeddedViewer(const SavedText& item, QWidget* parent) {
  return makeViewer(item, true, parent);
}

QCoro::Task<> FilePages::printSavedTextDocument(SavedText item) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  // A print in services_ takes the place of the shared dialog questions.
  PrintQuestions& print = services_.print ? *services_.print : DialogPrintQuestions::shared();
  try {
    co_await saved_text_print::printSavedText(print, home->window(), std::move(item));
  } catch (...) {
    // The home list's print says nothing when it fails.
  }
}

QCoro::Task<bool> FilePages::storeChecklistTicks() {
  // Ends with false at once when no viewer queued ticks; otherwise waits until every queued save
  // is stored.
  if (!ChecklistSaves::anyQueued()) co_return false;
  co_await ChecklistSaves::allStored();
  co_return true;
}

QCoro::Task<std::optional<QString>> FilePages::openPdf(TextEditorPage&, QString path, QString title) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return std::nullopt;
  // Shared with the handler, so the handler can write it whenever the page signs; it stays empty
  // when no copy is signed.
  auto signedCopy = std::make_shared<std::optional<QString>>();
  PdfSignedHandler onSigned = [signedCopy](QString copy) { return rememberSignedCopy(signedCopy, std::move(copy)); };
  QuonPdfViewerPage::Services services;
  services.print = services_.print;
  // Signing is offered only when the viewer hooks say so; the lambda holds the raw hooks pointer.
  if (SavedTextViewHooks* hooks = services_.viewerHooks; hooks && hooks->offersPdfSigning())
    services.sign = [hooks](QuonPdfViewerPage& page) { return hooks->signPdf(page); };
  co_await home->showPage(new QuonPdfViewerPage(std::move(path), std::move(title), std::move(onSigned), std::move(services)));
  // Read after the page closed: the signed copy's path, or nullopt.
  co_return *signedCopy;
}

}  // namespace marrowvane
