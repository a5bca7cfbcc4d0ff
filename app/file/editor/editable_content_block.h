#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "app/core/store/quon_content_block.h"

namespace marrowvane {

// One block while the editor is open. A block loaded from the File has its stored path
// equal to its loaded path (originalImagePath and its like) and nothing pending; a
// block added during this visit has both paths empty and something pending. Every
// text field is empty unless set; pdfDisplay is "open".
struct EditableContentBlock {
  QString type;  // "text", "image", "pdf", "audio" or "video"

  // Names the block's card for as long as the editor is open (indexes move).
  quint64 key = 0;

  // Text blocks only: the section's text.
  QString text;

  // Image: the stored file, the stored file the block had when loaded, and bytes to
  // store at save (none when nothing is pending).
  QString imagePath, originalImagePath;
  std::optional<QByteArray> pendingImageBytes;
  // Changes whenever the picture to show changes (new bytes, new path).
  quint64 imageRevision = 0;

  // PDF: a file the user chose is copied into the store at save.
  QString pdfPath, originalPdfPath, pendingPdfSourcePath, pdfTitle;
  QString pdfDisplay = QStringLiteral("open");

  QString audioPath, originalAudioPath, pendingAudioSourcePath;
  QString videoPath, originalVideoPath, pendingVideoSourcePath;

  // A text block holding |text|.
  static EditableContentBlock textBlock(QString text = {});
  // Blocks added during this visit.
  static EditableContentBlock pendingImage(QByteArray bytes);
  static EditableContentBlock pendingPdf(QString sourcePath, QString title, QString display);
  static EditableContentBlock pendingAudio(QString sourcePath);
  static EditableContentBlock pendingVideo(QString sourcePath);
  // A block of the File as loaded: image, PDF, audio and video keep their stored
  // path; every other type ("text", also "signed_source") becomes a text block.
  static EditableContentBlock fromStored(const QuonContentBlock& block);

  bool isText() const { return type == QLatin1String("text"); }
  bool isImage() const { return type == QLatin1String("image"); }

  // PDF, audio and video: the pending source path when there is one, else the stored path.
  QString shownPath() const;
  // The stored file the block had when loaded (empty for text and new blocks).
  QString originalPath() const;
  // What a save keeps: non-blank text, or something pending or stored.
  bool hasContent() const;

  // Sets new pending image bytes and marks the picture as changed.
  void setPendingImage(QByteArray bytes);

 private:
  static quint64 nextKey();
  static EditableContentBlock ofType(QString type);
};

}  // namespace marrowvane
