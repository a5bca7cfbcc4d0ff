/*
 * Turns rows of the saved_texts table into SavedText values and writes a File's blocks back as
 * blocks_json text. A row comes either as a name-to-value map or by column position. Both paths
 * gather the thirteen values in Columns' member order and pass them to fromValues, which applies
 * each column's default. blocks_json is first read in one SAX pass; only when that pass meets a
 * value it cannot turn into text is the whole text re-read through a JSON tree and
 * QuonContentBlock::fromMap.
 */
#include "app/core/saved_text.h"

#include <array>

#include <QMetaType>
#include <exception>
#include <nlohmann/json.hpp>

namespace marrowvane {

namespace {

using Json = nlohmann::ordered_json;

// Reads a blocks_json array in one pass, building blocks without a JSON tree. A block
// value that is an object, an array or a fraction is left to the tree reader, which
// knows its text form; the reader then stops with `unsupported` set.
class BlocksReader : public nlohmann::json_sax<Json> {
 public:
  // Finished blocks, in array order.
  QList<QuonContentBlock> blocks;
  // Set only by nested(); it tells decodeBlocks that a tree re-read can still succeed.
  bool unsupported = false;

  bool null() override { return scalar(QString()); }
  bool boolean(bool value) override { return scalar(value ? QStringLiteral("true") : QStringLiteral("false")); }
  bool number_integer(number_integer_t value) override { return scalar(QString::number(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(QString::number(value)); }
  // Outside a block value a fraction acts like any scalar: at the top level it ends the parse, and
  // as an array element it is skipped.
  bool number_float(number_float_t, const string_t&) override { return inBlockValue() ? nested() : scalar({}); }
  bool string(string_t& value) override { return scalar(QString::fromUtf8(value.data(), qsizetype(value.size()))); }
  bool binary(binary_t&) override { return nested(); }

  // Depth 0 to 1 enters the top-level array. A nested array that is itself an element also raises
  // the depth, so its contents never count as block keys and it is skipped.
  bool start_array(std::size_t) override {
    if (inBlockValue()) return nested();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) return false;  // not an array: no blocks
    if (inBlockValue()) return nested();
    // Depth 1 means an element of the top-level array, so a block starts here. Clearing the texts
    // stops keys of the previous block from carrying over.
    if (depth_ == 1) {
      inBlock_ = true;
      texts_ = {};
    }
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    // Returning to depth 1 closes the block. Keys it never had stay empty, as fromMap treats
    // missing or null keys.
    if (inBlock_ && depth_ == 1) {
      blocks.append(QuonContentBlock::fromMapTexts(std::move(texts_)));
      inBlock_ = false;
    }
    return true;
  }
  bool key(string_t& name) override {
    // Only keys directly inside a block are tracked. An unknown key gives nullptr, so its value is
    // dropped.
    if (inBlock_ && depth_ == 2) field_ = fieldOf(name);
    return true;
  }
  // Stops the pass with unsupported still false, so decodeBlocks returns no blocks.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool inBlockValue() const { return inBlock_ && depth_ == 2; }
  bool nested() {
    unsupported = true;
    return false;
  }
  bool scalar(QString text) {
    // Depth 0 means the whole text is one scalar rather than an array. A null arrives as an empty
    // QString.
    if (depth_ == 0) return false;  // not an array: no blocks
    if (inBlockValue() && field_) *field_ = std::move(text);
    return true;
  }
  QString* fieldOf(const std::string& name) {
    if (name == "type") return &texts_.type;
    if (name == "text") return &texts_.text;
    if (name == "imagePath") return &texts_.imagePath;
    if (name == "pdfPath") return &texts_.pdfPath;
    if (name == "pdfTitle") return &texts_.pdfTitle;
    if (name == "pdfDisplay") return &texts_.pdfDisplay;
    if (name == "audioPath") return &texts_.audioPath;
    if (name == "videoPath") return &texts_.videoPath;
    return nullptr;
  }

  int depth_ = 0;
  bool inBlock_ = false;
  QString* field_ = nullptr;
  QuonContentBlock::MapTexts texts_;
};

// The blocks of a blocks_json text through a JSON tree.
QList<QuonContentBlock> decodeBlockTree(const QByteArray& utf8) {
  QList<QuonContentBlock> blocks;
  // Without exceptions, bad JSON yields a discarded value, which is_array rejects.
  const auto parsed = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return blocks;
  try {
    for (const auto& element : parsed) {
      if (element.is_object()) blocks.append(QuonContentBlock::fromMap(element));
    }
  } catch (const std::exception&) {
    // A failure while walking keeps what was read so far.
  }
  return blocks;
}

// The blocks of a blocks_json text; empty when it is blank, not JSON or not an array.
// Elements that are not objects are skipped.
QList<QuonContentBlock> decodeBlocks(const QString& json) {
  if (json.trimmed().isEmpty()) return {};
  const QByteArray utf8 = json.toUtf8();
  BlocksReader reader;
  // One pass serves what the store writes; anything else goes through the tree.
  if (Json::sax_parse(utf8.cbegin(), utf8.cend(), &reader)) return std::move(reader.blocks);
  // A failed pass that never set unsupported was bad JSON or not an array, so the tree would find
  // nothing either.
  return reader.unsupported ? decodeBlockTree(utf8) : QList<QuonContentBlock>();
}

// True exactly when the value is the number 1 (a text "1" is not).
bool isOne(const QVariant& value) {
  // Bool and text types fall to default. An is_locked of 1 or 1.0 gives true; "1" or true gives
  // false.
  switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::Double:
      return value.toDouble() == 1.0;
    default:
      return false;
  }
}

}  // namespace

QList<QuonContentBlock> SavedText::legacyBlocks(const QString& content, const QString& imagePath) {
  QList<QuonContentBlock> blocks;
  // Image first, then text. For example, ("hi", "a.png") gives [image, text], and ("", "") gives
  // one empty text block.
  if (!imagePath.isEmpty()) blocks.append(QuonContentBlock::imageBlock(imagePath));
  if (!content.isEmpty() || blocks.isEmpty()) blocks.append(QuonContentBlock::textBlock(content));
  return blocks;
}

QList<QuonContentBlock> SavedText::effectiveBlocks() const {
  if (!fields_.blocks.isEmpty()) return fields_.blocks;
  return legacyBlocks(fields_.content, fields_.imagePath);
}

QString SavedText::blocksJson() const {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const QuonContentBlock& block : effectiveBlocks()) array.push_back(block.toMap());
  // Compact output with ensure_ascii off; invalid UTF-8 becomes U+FFFD instead of throwing.
  const std::string text = array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

namespace {
// The column names in the order of SavedText::Columns' members.
const std::array<QString, 13>& columnNames() {
  // The order must match Columns' members, because the loops below walk those ints by position.
  static const std::array<QString, 13> names = {
      QStringLiteral("id"),          QStringLiteral("quon_file_id"), QStringLiteral("library_id"),
      QStringLiteral("name"),        QStringLiteral("content"),      QStringLiteral("folder"),
      QStringLiteral("folder2"),     QStringLiteral("image_path"),   QStringLiteral("blocks_json"),
      QStringLiteral("created_at"),  QStringLiteral("updated_at"),   QStringLiteral("is_locked"),
      QStringLiteral("file_type")};
  return names;
}
static_assert(sizeof(SavedText::Columns) == 13 * sizeof(int), "one index per column name");
}  // namespace

SavedText::Columns SavedText::Columns::of(const QStringList& names) {
  Columns columns;
  // Treats Columns' ints as an array starting at id. indexOf gives -1 for absent names, e.g. names
  // {"id","name"} give id 0, name 1, and every other member -1.
  int* index = &columns.id;
  for (size_t field = 0; field < columnNames().size(); ++field) index[field] = int(names.indexOf(columnNames()[field]));
  return columns;
}

SavedText SavedText::fromMap(const QVariantMap& row) {
  QVariant values[13];
  // A missing key gives an invalid QVariant, which counts as null, so the default applies.
  for (size_t field = 0; field < columnNames().size(); ++field) values[field] = row.value(columnNames()[field]);
  return fromValues(values);
}

SavedText SavedText::fromColumns(const Columns& columns, const std::function<QVariant(int)>& value) {
  QVariant values[13];
  const int* index = &columns.id;
  for (size_t field = 0; field < 13; ++field)
    if (index[field] >= 0) values[field] = value(index[field]);
  return fromValues(values);
}

SavedText SavedText::fromValues(const QVariant (&v)[13]) {
  auto text = [&](int field, const QString& fallback = {}) { return v[field].isNull() ? fallback : v[field].toString(); };
  auto integer = [&](int field, qint64 fallback) { return v[field].isNull() ? fallback : v[field].toLongLong(); };
  enum { kId, kQuonFileId, kLibraryId, kName, kContent, kFolder, kFolder2, kImagePath, kBlocksJson, kCreatedAt,
         kUpdatedAt, kIsLocked, kFileType };
  Fields f;
  f.content = text(kContent);
  f.imagePath = text(kImagePath);
  f.blocks = decodeBlocks(text(kBlocksJson));
  // Empty, bad or non-array blocks_json falls back to the legacy pair.
  if (f.blocks.isEmpty()) f.blocks = legacyBlocks(f.content, f.imagePath);
  if (!v[kId].isNull()) f.id = v[kId].toLongLong();
  f.quonFileId = text(kQuonFileId);
  // A null library_id means library 1.
  f.libraryId = integer(kLibraryId, 1);
  f.name = text(kName);
  f.folder = text(kFolder);
  f.folder2 = text(kFolder2);
  f.createdAt = integer(kCreatedAt, 0);
  f.updatedAt = integer(kUpdatedAt, 0);
  f.isLocked = isOne(v[kIsLocked]);
  f.fileType = text(kFileType, QStringLiteral("normal"));
  return SavedText(std::move(f));
}

}  // namespace marrowvane
