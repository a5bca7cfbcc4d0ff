#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/core/home/home_features.h"
#include "app/file/editor/text_editor_hooks.h"
#include "app/file/media/video_block_view.h"

namespace marrowvane {

class ClipboardImageSource;
class EditorQuestions;
class ImageTextReader;
class LinkOpener;
class MediaStore;
class PrintQuestions;
class SavedTextViewHooks;
class SavedTextViewPage;

// The pages of one File that the home screen opens: the editor (whose "Read Text" goes
// to the program's OCR service over the home screen's messenger), the viewer (a page
// of its own, or embedded in the preview pane) with its full PDF page, and printing.
// The editor's PDF blocks open the same full PDF page. The viewer's audio blocks play
// through the program's audio library over the same messenger.
class FilePages : public FilePagesFeature, private TextEditorHooks {
 public:
  struct Services {
    EditorQuestions* questions = nullptr;       // null: the real dialogs
    ClipboardImageSource* clipboard = nullptr;  // null: the system clipboard
    TextEditorHooks* hooks = nullptr;           // null: these File pages' own (Read Text, opening a PDF)
    std::shared_ptr<const MediaStore> media;    // null: the user's Documents folder
    QString temporaryFolder;                    // Read Text's picture; empty: the user's
    PrintQuestions* print = nullptr;            // null: the system print dialog
    LinkOpener* links = nullptr;                // null: the system's browser and mail program
    SavedTextViewHooks* viewerHooks = nullptr;  // null: |signing|, else no signing in the viewer
    std::shared_ptr<SavedTextViewHooks> signing = {};  // the viewer's signing, kept for the pages' life
    // Copies a picture file to the clipboard (the viewer's image "Copy"); empty: the
    // system clipboard (copyQuonImageToClipboard).
    std::function<QCoro::Task<>(QString path)> copyImage = {};
    // How the viewer's video blocks play (the engine's textures, libmpv's audio output).
    VideoBlockOptions video = {};
  };

  FilePages();
  explicit FilePages(Services services);
  ~FilePages() override;

  // Reading text and the audio blocks reach the program through |home|'s messenger.
  void attach(HomeContext* home) override;

  // Shows TextEditorPage over the home screen and ends when it closes. Re-reading the
  // Files afterwards is the caller's (the File actions).
  QCoro::Task<> openEditor(QList<SavedText> libraryItems, qint64 libraryId,
                           std::optional<SavedText> existingItem) override;
  // Shows SavedTextViewPage over the home screen; ends with its Edit or Delete, or
  // nothing. Re-reading the Files afterwards is the caller's; ticks stored while it is
  // open re-read them too.
  QCoro::Task<std::optional<SavedTextViewAction>> openViewer(SavedText item) override;
  // The viewer without its app bar, for the preview pane.
  QWidget* createEmbeddedViewer(const SavedText& item, QWidget* parent) override;
  // The home list's Print: a signed File's own PDF, else the print layout. Failures
  // show nothing.
  QCoro::Task<> printSavedTextDocument(SavedText item) override;
  // The ticks of every viewer, also of one already closed (ChecklistSaves).
  QCoro::Task<bool> storeChecklistTicks() override;

 private:
  QCoro::Task<> readTextFromImage(TextEditorPage& page, int index) override;
  QCoro::Task<std::optional<QString>> openPdf(TextEditorPage& page, QString path, QString title) override;
  SavedTextViewPage* makeViewer(const SavedText& item, bool embedded, QWidget* parent);

  Services services_;
  std::unique_ptr<ImageTextReader> readText_;
};

}  // namespace marrowvane
