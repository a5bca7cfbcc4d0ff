/*
 * Holds the editor's rules on a state with no widgets. The constructor copies a stored File's
 * name, folders, type and blocks into both the editable fields and their initial copies, so change
 * detection compares the two. Block lists are compared through JSON signatures built per block
 * type; the initial one is built once when first asked for, the current one on every call.
 * Removing or replacing media records the stored paths dropped in ordered sets, and a non-empty
 * set alone counts as an unsaved change.
 */
#include "app/file/editor/text_editor_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace marrowvane {

namespace {

// QString::toStdString encodes as UTF-8, which is what the JSON values hold.
std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

TextEditorState::TextEditorState(Inputs inputs) : inputs_(std::move(inputs)) {
  if (const std::optional<SavedText>& item = inputs_.existingItem) {
    name = initialName_ = item->name();
    folder = initialFolder_ = item->folder();
    folder2 = initialFolder2_ = item->folder2();
    fileType = initialFileType_ = item->fileType();
    for (const QuonContentBlock& block : item->effectiveBlocks()) blocks.append(EditableContentBlock::fromStored(block));
  }
  // A new File, or a stored one with no blocks, gets one empty text block; since this happens
  // before initialBlocks_ is taken, that block does not count as a change.
  if (blocks.isEmpty()) blocks.append(EditableContentBlock::textBlock());
  initialBlocks_ = blocks;
}

const QString& TextEditorState::initialBlocksSignature() const {
  // The cache stays valid because initialBlocks_ is never changed after construction.
  if (!initialBlocksSignature_) initialBlocksSignature_ = signatureOf(initialBlocks_);
  return *initialBlocksSignature_;
}

// ordered_json keeps keys in insertion order, so equal block lists always give equal strings.
QString TextEditorState::signatureOf(const QList<EditableContentBlock>& blocks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const EditableContentBlock& block : blocks) {
    nlohmann::ordered_json entry;
    if (block.isText()) {
      entry["type"] = "text";
      entry["text"] = utf8(block.text);
    } else if (block.isImage()) {
      entry["type"] = "image";
      entry["path"] = utf8(block.imagePath);
      entry["original"] = utf8(block.originalImagePath);
      // Only whether bytes are pending enters the signature, not the bytes themselves.
      entry["pending"] = block.pendingImageBytes.has_value();
    } else if (block.type == QLatin1String("audio")) {
      entry["type"] = "audio";
      entry["path"] = utf8(block.audioPath);
      entry["original"] = utf8(block.originalAudioPath);
      entry["pending"] = utf8(block.pendingAudioSourcePath);
    } else if (block.type == QLatin1String("video")) {
      entry["type"] = "video";
      entry["path"] = utf8(block.videoPath);
      entry["original"] = utf8(block.originalVideoPath);
      entry["pending"] = utf8(block.pendingVideoSourcePath);
    } else {
      entry["type"] = "pdf";
      entry["path"] = utf8(block.pdfPath);
      entry["original"] = utf8(block.originalPdfPath);
      entry["pending"] = utf8(block.pendingPdfSourcePath);
      entry["display"] = utf8(block.pdfDisplay);
    }
    list.push_back(std::move(entry));
  }
  // Text that is not valid UTF-16 is replaced, never refused: the signature only compares.
  return QString::fromStdString(list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

bool TextEditorState::hasUnsavedChanges() const {
  // The plain string comparisons come first, so the signature is built only when they all match.
  return name != initialName_ || folder != initialFolder_ || folder2 != initialFolder2_ ||
         fileType != initialFileType_ || currentBlocksSignature() != initialBlocksSignature() ||
         !removedImagePaths.isEmpty() || !removedPdfPaths.isEmpty() || !removedAudioPaths.isEmpty() ||
         !removedVideoPaths.isEmpty();
}

// Example: folders " Work", "work", "Home", "UNFILED" and "" give "Home", "Work", "work" and then
// "Unfiled". The check for an existing name is case-sensitive, so "Work" and "work" are both kept,
// and stable_sort leaves them in first-seen order.
QList<FolderChoice> TextEditorState::folderChoices(const QList<SavedText>& libraryItems, bool second) {
  QStringList names;
  for (const SavedText& item : libraryItems) {
    const QString value = (second ? item.folder2() : item.folder()).trimmed();
    if (value.isEmpty() || value.compare(QLatin1String("unfiled"), Qt::CaseInsensitive) == 0) continue;
    if (!names.contains(value)) names.append(value);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  QList<FolderChoice> choices;
  choices.reserve(names.size() + 1);
  for (const QString& value : names) choices.append({value, value});
  // The empty value means picking "Unfiled" clears the field.
  choices.append({QStringLiteral("Unfiled"), QString()});
  return choices;
}

// Example: for blocks [text, image, text], index 1 gives 1 and index 2 gives 2. An index past the
// end counts every text block; a negative index gives 0.
int TextEditorState::textSectionNumber(int index) const {
  int number = 0;
  for (int i = 0; i <= index && i < blocks.size(); ++i)
    if (blocks[i].isText()) ++number;
  return number;
}

int TextEditorState::indexOfKey(quint64 key) const {
  for (int i = 0; i < blocks.size(); ++i)
    if (blocks[i].key == key) return i;
  return -1;
}

void TextEditorState::appendBlock(EditableContentBlock block) { blocks.append(std::move(block)); }

// Example: index 0 with delta -1 gives target -1, which is refused. With a delta of ±1,
// take-and-insert swaps the block with its neighbour.
bool TextEditorState::moveBlock(int index, int delta) {
  const int target = index + delta;
  if (index < 0 || index >= blocks.size() || target < 0 || target >= blocks.size()) return false;
  EditableContentBlock block = blocks.takeAt(index);
  blocks.insert(target, std::move(block));
  return true;
}

bool TextEditorState::removeBlock(int index) {
  if (index < 0 || index >= blocks.size()) return false;
  const EditableContentBlock& block = blocks[index];
  // OrderedPathSet::add skips an empty path, so a block with no original path queues nothing. A
  // text block matches no branch below.
  const QString original = block.originalPath();
  if (block.isImage()) removedImagePaths.add(original);
  else if (block.type == QLatin1String("pdf")) removedPdfPaths.add(original);
  else if (block.type == QLatin1String("audio")) removedAudioPaths.add(original);
  else if (block.type == QLatin1String("video")) removedVideoPaths.add(original);
  // Pending bytes and chosen files go with the block: nothing was stored for them.
  blocks.removeAt(index);
  if (blocks.isEmpty()) blocks.append(EditableContentBlock::textBlock());
  return true;
}

bool TextEditorState::replaceImage(int index, QByteArray bytes) {
  if (index < 0 || index >= blocks.size() || !blocks[index].isImage()) return false;
  EditableContentBlock& block = blocks[index];
  // Replacing the same block twice queues its original path once, because the set keeps each path
  // only once.
  removedImagePaths.add(block.originalImagePath);
  block.setPendingImage(std::move(bytes));
  // The block no longer names the stored file; only the pending bytes remain.
  block.imagePath.clear();
  return true;
}

bool TextEditorState::setRotatedImage(int index, QByteArray bytes) {
  if (index < 0 || index >= blocks.size() || !blocks[index].isImage()) return false;
  // The stored file stays: after the save the File names the new one, and the
  // earlier file stays in the store.
  blocks[index].setPendingImage(std::move(bytes));
  return true;
}

bool TextEditorState::replaceWithSignedPdf(int index, const QString& signedPath) {
  if (index < 0 || index >= blocks.size() || blocks[index].type != QLatin1String("pdf")) return false;
  const EditableContentBlock& old = blocks[index];
  // The block is rebuilt through fromStored as a stored PDF at the signed path, keeping the old
  // title and display.
  EditableContentBlock signedCopy = EditableContentBlock::fromStored(
      QuonContentBlock::pdfBlock(signedPath, old.pdfTitle, old.pdfDisplay));
  blocks[index] = std::move(signedCopy);
  signedCopyPaths.add(signedPath);
  return true;
}

}  // namespace marrowvane
