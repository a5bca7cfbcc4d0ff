#pragma once

#include <memory>

#include "app/core/home_features.h"

namespace marrowvane {

class ClipboardImageSource;
class EditorQuestions;
class MediaStore;
class TextEditorHooks;

// The pages of one File that the home screen opens: for now the editor. The viewer,
// the embedded viewer and printing keep the defaults of FilePagesFeature.
class FilePages : public FilePagesFeature {
 public:
  struct Services {
    EditorQuestions* questions = nullptr;       // null: the real dialogs
    ClipboardImageSource* clipboard = nullptr;  // null: the system clipboard
    TextEditorHooks* hooks = nullptr;           // null: Read Text and opening a PDF do nothing
    std::shared_ptr<const MediaStore> media;    // null: the user's Documents folder
  };

  FilePages();
  explicit FilePages(Services services);
  ~FilePages() override;

  // Shows TextEditorPage over the home screen and ends when it closes. Re-reading the
  // Files afterwards is the caller's (the File actions).
  QCoro::Task<> openEditor(QList<SavedText> libraryItems, qint64 libraryId,
                           std::optional<SavedText> existingItem) override;

 private:
  Services services_;
};

}  // namespace marrowvane
