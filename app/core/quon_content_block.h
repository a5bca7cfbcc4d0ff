#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json_fwd.hpp>

namespace marrowvane {

// One content block of a File: text, an image, a PDF, audio, video, or the blocks a
// signed File had before signing. An immutable value: a block only ever carries the
// fields of its own type, every other field keeps its default.
class QuonContentBlock {
 public:
  // An empty text block.
  QuonContentBlock();

  static QuonContentBlock textBlock(QString text);
  static QuonContentBlock imageBlock(QString imagePath);
  // |pdfDisplay| is "inline" (pages shown in the File) or "open" (a card); anything
  // else is taken as "open".
  static QuonContentBlock pdfBlock(QString pdfPath, QString pdfTitle, const QString& pdfDisplay = QStringLiteral("open"));
  static QuonContentBlock audioBlock(QString audioPath);
  static QuonContentBlock videoBlock(QString videoPath);
  // |blocksJson| is the JSON array, as written by toMap, of the blocks before signing.
  static QuonContentBlock signedSourceBlock(QString blocksJson);

  // "text", "image", "pdf", "audio", "video" or "signed_source".
  const QString& type() const { return type_; }
  const QString& text() const { return text_; }
  const QString& imagePath() const { return imagePath_; }
  const QString& pdfPath() const { return pdfPath_; }
  const QString& pdfTitle() const { return pdfTitle_; }
  const QString& pdfDisplay() const { return pdfDisplay_; }
  const QString& audioPath() const { return audioPath_; }
  const QString& videoPath() const { return videoPath_; }

  // All eight keys, always, in the order the stored JSON has them: "type", "text",
  // "imagePath", "pdfPath", "pdfTitle", "pdfDisplay", "audioPath", "videoPath".
  nlohmann::ordered_json toMap() const;
  // Lenient reader of a block map: values of any JSON type are taken by their text
  // form, unknown types become text blocks, keys of other block types are ignored.
  static QuonContentBlock fromMap(const nlohmann::ordered_json& map);

  // The text forms of a block map's keys (empty when missing or null).
  struct MapTexts {
    QString type, text, imagePath, pdfPath, pdfTitle, pdfDisplay, audioPath, videoPath;
  };
  // The block fromMap makes of a map with these text forms.
  static QuonContentBlock fromMapTexts(MapTexts texts);

  bool operator==(const QuonContentBlock&) const = default;

 private:
  explicit QuonContentBlock(QString type);

  QString text_;
  QString type_;
  QString imagePath_;
  QString pdfPath_;
  QString pdfTitle_;
  QString pdfDisplay_;
  QString audioPath_;
  QString videoPath_;
};

}  // namespace marrowvane

Q_DECLARE_TYPEINFO(marrowvane::QuonContentBlock, Q_RELOCATABLE_TYPE);
