/*
 * Builds the File editor page over the home screen and serves that page's Read Text hook.
 * Construction fills in a default media store when none is given. attach makes the image text
 * reader with the home screen's messenger and temporary folder, and readTextFromImage falls back
 * to a reader without a messenger when attach has not run. openEditor gives the page the home
 * screen's store plus the injected services, and uses these pages as the hooks when none were
 * supplied.
 */
#include "app/file/file_pages.h"

#include <QPointer>

#include "app/file/editor_images.h"
#include "app/file/image_text_reader.h"
#include "app/file/media_store.h"
#include "app/file/text_editor_page.h"

namespace marrowvane {

FilePages::FilePages() : FilePages(Services{}) {}

FilePages::FilePages(Services services) : services_(std::move(services)) {
  if (!services_.media) services_.media = std::make_shared<const MediaStore>();
  editor_images::prepareImageCodecs();
}

FilePages::~FilePages() = default;

void FilePages::attach(HomeContext* home) {
  FilePagesFeature::attach(home);
  ImageTextReader::Options options;
  options.temporaryFolder = services_.temporaryFolder;
  readText_ = std::make_unique<ImageTextReader>(home ? home->messenger() : nullptr, std::move(options));
}

QCoro::Task<> FilePages::readTextFromImage(TextEditorPage& page, int index) {
  if (!readText_) readText_ = std::make_unique<ImageTextReader>(nullptr);
  return readText_->readTextFromImage(page, index);
}

QCoro::Task<> FilePages::openEditor(QList<SavedText> libraryItems, qint64 libraryId,
                                    std::optional<SavedText> existingItem) {
  QPointer<HomeContext> home(this->home());
  // Ends at once when the feature is not attached to a home screen, so no page is made.
  if (!home) co_return;
  TextEditorPage::Services services;
  services.store = &home->store();
  services.media = services_.media;
  services.questions = services_.questions;
  services.clipboard = services_.clipboard;
  services.hooks = services_.hooks ? services_.hooks : static_cast<TextEditorHooks*>(this);
  auto* page = new TextEditorPage({std::move(libraryItems), libraryId, std::move(existingItem)}, std::move(services));
  co_await home->showPage(page);
}

}  // namespace marrowvane
