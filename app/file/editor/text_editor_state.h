#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <utility>

#include "app/core/store/saved_text.h"
#include "app/file/editor/editable_content_block.h"

namespace marrowvane {

// Paths in the order they were first added, each once.
class OrderedPathSet {
 public:
  void add(const QString& path) {
    if (!path.isEmpty() && !paths_.contains(path)) paths_.append(path);
  }
  bool isEmpty() const { return paths_.isEmpty(); }
  const QStringList& paths() const { return paths_; }

 private:
  QStringList paths_;
};

// One entry of a Folder field's choices: what it shows and what it puts in the field.
struct FolderChoice {
  QString label;
  QString value;
  bool operator==(const FolderChoice&) const = default;
};

// The editor's state without its widgets: the File as typed so far, its blocks, what
// was removed during this visit and what it was when the editor opened. The page keeps
// its fields in step with it; every rule of the editor is a member here, so that the
// rules are tested without a window. GUI thread only.
class TextEditorState {
 public:
  struct Inputs {
    QList<SavedText> libraryItems;  // every File of the Library on show (folder choices)
    qint64 libraryId = 1;           // a new File is stored in it
    std::optional<SavedText> existingItem;  // none: a new File
  };

  explicit TextEditorState(Inputs inputs);

  const Inputs& inputs() const { return inputs_; }
  bool isNewFile() const { return !inputs_.existingItem.has_value(); }

  // --- as typed ---
  QString name, folder, folder2;
  QString fileType = QStringLiteral("normal");  // "normal" or "list"
  QList<EditableContentBlock> blocks;            // never empty
  OrderedPathSet removedImagePaths, removedPdfPaths, removedAudioPaths, removedVideoPaths;
  // Signed copies made during this visit: nothing names them until a save stores them.
  OrderedPathSet signedCopyPaths;

  // --- what the page is doing ---
  bool saving = false;
  bool addingAudio = false;
  bool maximized = false;
  bool workingShown = false;

  // --- when the page opened ---
  const QString& initialName() const { return initialName_; }
  const QString& initialFolder() const { return initialFolder_; }
  const QString& initialFolder2() const { return initialFolder2_; }
  const QString& initialFileType() const { return initialFileType_; }
  // Made when first asked for, from the blocks as they opened: a long text makes it
  // long, and opening the page must not wait for it.
  const QString& initialBlocksSignature() const;

  // The compact JSON of what each block is and holds; the PDF title is not part of it.
  QString currentBlocksSignature() const { return signatureOf(blocks); }
  bool hasUnsavedChanges() const;

  // The Folder 1 (|second| false) or Folder 2 choices of the Library's Files: their
  // folders trimmed, without empty ones and "unfiled" in any case, first of each kept,
  // sorted by lower case; then "Unfiled" with the value "".
  static QList<FolderChoice> folderChoices(const QList<SavedText>& libraryItems, bool second);

  // The number shown on the text section at |index|: the text blocks up to it.
  int textSectionNumber(int index) const;
  int indexOfKey(quint64 key) const;

  // --- changes (each returns whether it changed anything) ---
  void appendBlock(EditableContentBlock block);
  // Moves the block at |index| by |delta| (-1 up, +1 down) when both ends are inside.
  bool moveBlock(int index, int delta);
  // Removes the block at |index|; its loaded stored file goes into its removal set.
  // The list never becomes empty: an empty text block takes the last one's place.
  bool removeBlock(int index);
  // Replaces the picture of the image block at |index| by pasted |bytes|; the file
  // it was loaded with is to be removed at save.
  bool replaceImage(int index, QByteArray bytes);
  // Gives the image block at |index| rotated |bytes|; its files stay as they were.
  bool setRotatedImage(int index, QByteArray bytes);
  // Puts the signed copy at |signedPath| in place of the PDF block at |index|; the
  // earlier PDF is not queued for removal. The copy joins signedCopyPaths.
  bool replaceWithSignedPdf(int index, const QString& signedPath);

 private:
  Inputs inputs_;
  QString initialName_, initialFolder_, initialFolder2_;
  QString initialFileType_ = QStringLiteral("normal");
  QList<EditableContentBlock> initialBlocks_;  // shares its texts with the blocks
  mutable std::optional<QString> initialBlocksSignature_;

  static QString signatureOf(const QList<EditableContentBlock>& blocks);
};

}  // namespace marrowvane
