#pragma once

#include <memory>

#include "app/core/home_features.h"
#include "app/file/text_editor_hooks.h"

namespace marrowvane {

class ClipboardImageSource;
class EditorQuestions;
class ImageTextReader;
class MediaStore;

// The pages of one File that the home screen opens: for now the editor, whose "Read
// Text" goes to the program's OCR service over the home screen's messenger. The
// viewer, the embedded viewer and printing keep the defaults of FilePagesFeature.
class FilePages : public FilePagesFeature, private TextEditorHooks {
 public:
  struct Services {
    EditorQuestions* questions = nullptr;       // null: the real dialogs
    ClipboardImageSource* clipboard = nullptr;  // null: the system clipboard
    TextEditorHooks* hooks = nullptr;           // null: these File pages' own (Read Text)
    std::shared_ptr<const MediaStore> media;    // null: the user's Documents folder
    QString temporaryFolder;                    // Read Text's picture; empty: the user's
  };

  FilePages();
  explicit FilePages(Services services);
  ~FilePages() override;

  // Reading text reaches the program through |home|'s messenger.
  void attach(HomeContext* home) override;

  // Shows TextEditorPage over the home screen and ends when it closes. Re-reading the
  // Files afterwards is the caller's (the File actions).
  QCoro::Task<> openEditor(QList<SavedText> libraryItems, qint64 libraryId,
                           std::optional<SavedText> existingItem) override;

 private:
  QCoro::Task<> readTextFromImage(TextEditorPage& page, int index) override;

  Services services_;
  std::unique_ptr<ImageTextReader> readText_;
};

}  // namespace marrowvane
