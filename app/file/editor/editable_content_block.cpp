/*
 * Builds and inspects the editor's blocks. Every block is made through ofType, which takes a fresh
 * key and a fresh image revision from one process-wide counter; the typed factories then fill the
 * fields for their kind. fromStored copies each stored path into both the current and the original
 * path. The pending factories leave the stored paths empty and set something pending instead. The
 * path and content queries choose their field by the type string.
 */
#include "app/file/editor/editable_content_block.h"

#include <atomic>

namespace marrowvane {

quint64 EditableContentBlock::nextKey() {
  // The counter is atomic, so blocks may be made on any thread. Pre-increment starts numbering at
  // 1, so 0, the default key and revision, is never handed out.
  static std::atomic<quint64> last{0};
  return ++last;
}

EditableContentBlock EditableContentBlock::ofType(QString type) {
  EditableContentBlock block;
  block.type = std::move(type);
  block.key = nextKey();
  // The revision is never 0, so a new ImageCard, whose wanted_ starts at 0, reports that it needs
  // the picture.
  block.imageRevision = nextKey();
  return block;
}

EditableContentBlock EditableContentBlock::textBlock(QString text) {
  EditableContentBlock block = ofType(QStringLiteral("text"));
  block.text = std::move(text);
  return block;
}

EditableContentBlock EditableContentBlock::pendingImage(QByteArray bytes) {
  EditableContentBlock block = ofType(QStringLiteral("image"));
  block.pendingImageBytes = std::move(bytes);
  return block;
}

EditableContentBlock EditableContentBlock::pendingPdf(QString sourcePath, QString title, QString display) {
  EditableContentBlock block = ofType(QStringLiteral("pdf"));
  block.pendingPdfSourcePath = std::move(sourcePath);
  block.pdfTitle = std::move(title);
  // Any value but "inline", the empty string included, is stored as "open".
  block.pdfDisplay = display == QLatin1String("inline") ? QStringLiteral("inline") : QStringLiteral("open");
  return block;
}

EditableContentBlock EditableContentBlock::pendingAudio(QString sourcePath) {
  EditableContentBlock block = ofType(QStringLiteral("audio"));
  block.pendingAudioSourcePath = std::move(sourcePath);
  return block;
}

EditableContentBlock EditableContentBlock::pendingVideo(QString sourcePath) {
  EditableContentBlock block = ofType(QStringLiteral("video"));
  block.pendingVideoSourcePath = std::move(sourcePath);
  return block;
}

EditableContentBlock EditableContentBlock::fromStored(const QuonContentBlock& stored) {
  const QString& type = stored.type();
  if (type == QLatin1String("image")) {
    EditableContentBlock block = ofType(type);
    block.imagePath = block.originalImagePath = stored.imagePath();
    return block;
  }
  if (type == QLatin1String("pdf")) {
    EditableContentBlock block = ofType(type);
    block.pdfPath = block.originalPdfPath = stored.pdfPath();
    block.pdfTitle = stored.pdfTitle();
    block.pdfDisplay = stored.pdfDisplay();
    return block;
  }
  if (type == QLatin1String("audio")) {
    EditableContentBlock block = ofType(type);
    block.audioPath = block.originalAudioPath = stored.audioPath();
    return block;
  }
  if (type == QLatin1String("video")) {
    EditableContentBlock block = ofType(type);
    block.videoPath = block.originalVideoPath = stored.videoPath();
    return block;
  }
  // "text" and every type not matched above become a new text block that holds the stored text.
  return textBlock(stored.text());
}

QString EditableContentBlock::shownPath() const {
  // The pending source wins over the stored path; image and text blocks fall through to an empty
  // path.
  if (type == QLatin1String("pdf")) return pendingPdfSourcePath.isEmpty() ? pdfPath : pendingPdfSourcePath;
  if (type == QLatin1String("audio")) return pendingAudioSourcePath.isEmpty() ? audioPath : pendingAudioSourcePath;
  if (type == QLatin1String("video")) return pendingVideoSourcePath.isEmpty() ? videoPath : pendingVideoSourcePath;
  return {};
}

QString EditableContentBlock::originalPath() const {
  if (type == QLatin1String("image")) return originalImagePath;
  if (type == QLatin1String("pdf")) return originalPdfPath;
  if (type == QLatin1String("audio")) return originalAudioPath;
  if (type == QLatin1String("video")) return originalVideoPath;
  return {};
}

bool EditableContentBlock::hasContent() const {
  // Text made only of whitespace, such as "  \n", counts as no content.
  if (isText()) return !text.trimmed().isEmpty();
  // Pending bytes count even when the array is empty, because only has_value is tested.
  if (isImage()) return pendingImageBytes.has_value() || !imagePath.isEmpty();
  return !shownPath().isEmpty();
}

void EditableContentBlock::setPendingImage(QByteArray bytes) {
  pendingImageBytes = std::move(bytes);
  // The new revision makes ImageCard::needsPicture true again, so the editor decodes the new bytes
  // rather than keeping the old picture.
  imageRevision = nextKey();
}

}  // namespace marrowvane
