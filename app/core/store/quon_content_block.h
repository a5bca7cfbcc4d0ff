#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace marrowvane {

// The deepest nesting of arrays and objects that block JSON may have; deeper is not
// valid. Writing a value's JSON text recurses once per level, so an unbounded input
// could overflow the stack. Stored blocks nest two levels.
inline constexpr int kMaxJsonDepth = 512;

// Parses |utf8| as one JSON document. The result is discarded (is_discarded()) when
// it is not JSON or nests deeper than kMaxJsonDepth; parsing itself never recurses.
nlohmann::ordered_json parseBoundedJson(std::string_view utf8);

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
  // A value nested deeper than kMaxJsonDepth throws std::invalid_argument.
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
