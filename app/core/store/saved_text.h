#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>
#include <array>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/core/store/quon_content_block.h"

namespace marrowvane {

// One File: an immutable value. A change builds a new File from the old one's fields:
//   SavedText renamed = file.with([&](SavedText::Fields& f) { f.name = newName; });
//
// A File read from a row keeps its blocks as the stored JSON until blocks() is first
// asked for; the first caller decodes them, once for every copy of the File. Any
// thread may read a File, also while another decodes.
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
  const QList<QuonContentBlock>& blocks() const;
  qint64 createdAt() const { return fields_.createdAt; }
  qint64 updatedAt() const { return fields_.updatedAt; }
  bool isLocked() const { return fields_.isLocked; }
  const QString& fileType() const { return fields_.fileType; }

  // Every field, the blocks included.
  Fields fields() const;

  // A copy with the changes |change| makes to its fields.
  template <typename Change>
  SavedText with(Change&& change) const {
    Fields changed = fields();
    std::forward<Change>(change)(changed);
    return SavedText(std::move(changed));
  }

  // |blocks| when there are any, else the blocks of a File stored before blocks
  // existed: an image block for |imagePath|, then a text block for |content| (the
  // text block also when there is no image, so the list is never empty).
  QList<QuonContentBlock> effectiveBlocks() const;
  // The compact JSON array of effectiveBlocks, each block by toMap: column blocks_json.
  QString blocksJson() const;

  // Builds a File from one row of saved_texts (column name to value; a missing or null
  // value takes the column's default). Unusable blocks_json (blank, not JSON, nested
  // deeper than kMaxJsonDepth, not an array) falls back to the legacy rule; nothing is
  // reported.
  static SavedText fromMap(const QVariantMap& row);

  // The columns a File is read from, in the order of ColumnValues.
  enum Column {
    kId, kQuonFileId, kLibraryId, kName, kContent, kFolder, kFolder2, kImagePath, kBlocksJson, kCreatedAt,
    kUpdatedAt, kIsLocked, kFileType, kColumnCount
  };
  // The column names of saved_texts, indexed by Column.
  static const std::array<const char*, kColumnCount>& columnNames();

  // One column's value as SQLite holds it. Text (UTF-8) and blob bytes are not owned:
  // they need to live only for the call that reads them.
  struct ColumnValue {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes{};
  };
  using ColumnValues = std::array<ColumnValue, kColumnCount>;

  // The texts that repeat from row to row (folders, kinds): one text for all the Files
  // of a read that have it, in place of one each. One per reading thread.
  class RepeatedTexts {
   public:
    const QString& text(QByteArrayView utf8);

   private:
    struct Hash {
      using is_transparent = void;
      size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> texts_;
    QString last_;  // a text past the limit of kept ones
  };

  // The same as fromMap from a row read by column position (Null for a column the row
  // lacks), without building a map or a variant per value. |repeated|, when given,
  // shares the folder and kind texts.
  static SavedText fromColumns(const ColumnValues& values, RepeatedTexts* repeated = nullptr);

  bool operator==(const SavedText& other) const { return fields() == other.fields(); }

 private:
  class StoredBlocks;

  // The blocks of a File stored before blocks existed.
  static QList<QuonContentBlock> legacyBlocks(const QString& content, const QString& imagePath);

  Fields fields_;
  // Set when the blocks are still the stored JSON; fields_.blocks is then empty.
  std::shared_ptr<const StoredBlocks> stored_;
};

}  // namespace marrowvane

Q_DECLARE_TYPEINFO(marrowvane::SavedText, Q_RELOCATABLE_TYPE);
