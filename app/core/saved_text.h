#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <QtGlobal>
#include <optional>
#include <utility>

#include "app/core/quon_content_block.h"

namespace marrowvane {

// One File: an immutable value. A change builds a new File from the old one's fields:
//   SavedText renamed = file.with([&](SavedText::Fields& f) { f.name = newName; });
class SavedText {
 public:
  struct Fields {
    std::optional<qint64> id{};             // row id; none until the first insert
    QString quonFileId{};                   // stable id; empty until one is assigned
    qint64 libraryId = 1;
    QString name{};
    QString content{};                      // the texts of the text blocks, joined by a blank line
    QString folder{};                       // Folder 1; empty means Unfiled
    QString folder2{};                      // Folder 2; empty means Unfiled
    QString imagePath{};                    // the first image; empty when none
    QList<QuonContentBlock> blocks{};
    qint64 createdAt = 0;                 // milliseconds since 1970-01-01 UTC
    qint64 updatedAt = 0;
    bool isLocked = false;
    QString fileType = QStringLiteral("normal");  // "normal", "list" or "signed"

    bool operator==(const Fields&) const = default;
  };

  SavedText() = default;
  explicit SavedText(Fields fields) : fields_(std::move(fields)) {}

  const std::optional<qint64>& id() const { return fields_.id; }
  const QString& quonFileId() const { return fields_.quonFileId; }
  qint64 libraryId() const { return fields_.libraryId; }
  const QString& name() const { return fields_.name; }
  const QString& content() const { return fields_.content; }
  const QString& folder() const { return fields_.folder; }
  const QString& folder2() const { return fields_.folder2; }
  const QString& imagePath() const { return fields_.imagePath; }
  const QList<QuonContentBlock>& blocks() const { return fields_.blocks; }
  qint64 createdAt() const { return fields_.createdAt; }
  qint64 updatedAt() const { return fields_.updatedAt; }
  bool isLocked() const { return fields_.isLocked; }
  const QString& fileType() const { return fields_.fileType; }

  const Fields& fields() const { return fields_; }

  // A copy with the changes |change| makes to its fields.
  template <typename Change>
  SavedText with(Change&& change) const {
    Fields fields = fields_;
    std::forward<Change>(change)(fields);
    return SavedText(std::move(fields));
  }

  // |blocks| when there are any, else the blocks of a File stored before blocks
  // existed: an image block for |imagePath|, then a text block for |content| (the
  // text block also when there is no image, so the list is never empty).
  QList<QuonContentBlock> effectiveBlocks() const;
  // The compact JSON array of effectiveBlocks, each block by toMap: column blocks_json.
  QString blocksJson() const;

  // Builds a File from one row of saved_texts (column name to value; a missing or null
  // value takes the column's default). Unusable blocks_json falls back to the legacy
  // rule; nothing is reported.
  static SavedText fromMap(const QVariantMap& row);

  // The same from a row read by column position: |columns| gives each field's column
  // (-1 when the result has none) and |value|(column) its value, null for SQL NULL.
  struct Columns {
    int id = -1, quonFileId = -1, libraryId = -1, name = -1, content = -1, folder = -1, folder2 = -1,
        imagePath = -1, blocksJson = -1, createdAt = -1, updatedAt = -1, isLocked = -1, fileType = -1;
    static Columns of(const QStringList& names);
  };
  static SavedText fromColumns(const Columns& columns, const std::function<QVariant(int column)>& value);

  bool operator==(const SavedText&) const = default;

 private:
  // The thirteen column values in the order of Columns' members.
  static SavedText fromValues(const QVariant (&values)[13]);

  // The blocks of a File stored before blocks existed.
  static QList<QuonContentBlock> legacyBlocks(const QString& content, const QString& imagePath);

  Fields fields_;
};

}  // namespace marrowvane

Q_DECLARE_TYPEINFO(marrowvane::SavedText, Q_RELOCATABLE_TYPE);
