#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/core/store/saved_text.h"
#include "app/file/editor/editable_content_block.h"

namespace marrowvane {

class MediaStore;
class PlovexDatabase;
class TextEditorState;

// A save that failed; what() follows "Could not save item: ".
class EditorSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the editor hands to a save: a copy of everything it needs, so that the save
// goes on safely (and cleans up after itself) when the page is closed meanwhile.
struct EditorSaveJob {
  PlovexDatabase* store = nullptr;
  std::shared_ptr<const MediaStore> media;
  std::optional<SavedText> existingItem;  // none: a new File
  qint64 libraryId = 1;
  QString name, folder, folder2;  // already trimmed, "unfiled" already ""
  QString fileType = QStringLiteral("normal");
  QList<EditableContentBlock> blocks;
  QStringList removedImagePaths, removedPdfPaths, removedAudioPaths, removedVideoPaths;
  // Signed copies made during the visit; those the saved File does not name go.
  QStringList signedCopyPaths;
  // Bytes stored so far of all pending items; called on the GUI thread.
  std::function<void(qint64 done, qint64 total)> progress;
};

// The rules of a save that need no disk.
namespace editor_save {

inline constexpr const char* kCheckFailed = "Bad state: New file did not save correctly. Please try again.";

// A Folder field's text as stored: trimmed, "unfiled" in any case becomes "".
QString storedFolder(const QString& typed);
// A new File with no name, no folders and no block with content: closing it stores nothing.
bool isUntouchedNewFile(const TextEditorState& state);
// The job of a save of |state|, with the values of the fields already in the state.
EditorSaveJob jobFor(const TextEditorState& state);
// A "list" File's text section: every line that is not blank and has no checklist
// prefix gets "[ ] " in front.
QString asChecklist(const QString& text);
// The stored content: the texts of the text blocks, empty ones too, joined by a blank line.
QString contentOf(const QList<QuonContentBlock>& blocks);
// The path of the first image block with one, else "".
QString firstImagePath(const QList<QuonContentBlock>& blocks);
// Bytes a save will store: pending image bytes and the sizes of the chosen files.
qint64 pendingBytes(const QList<EditableContentBlock>& blocks);

}  // namespace editor_save

// The paths among |paths| that a stored File names: in any of its blocks, in the blocks
// kept inside a "signed_source" block, or as its first image. Runs on the store's worker.
QCoro::Task<QSet<QString>> pathsNamedByStoredFiles(PlovexDatabase& store, QStringList paths);

// Stores the File: copies every pending item into the media store (one at a time, off
// the GUI thread), writes the File, checks a new File's row, then deletes the stored
// files of removed or replaced blocks, and the visit's signed copies, that neither the
// saved File nor any other stored File names. Returns the File as written.
//
// On failure, everything this save stored goes (a new row that failed its check
// first, then the copies) and the error is rethrown; nothing of the removal sets is
// touched. Once the store has the File, a failure of the clean-up only keeps files.
QCoro::Task<SavedText> storeEditedFile(EditorSaveJob job);

}  // namespace marrowvane
