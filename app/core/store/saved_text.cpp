#include "app/core/store/saved_text.h"

#include <QMetaType>
#include <QVariant>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

namespace marrowvane {

namespace {

using Json = nlohmann::ordered_json;

// Reads a blocks_json array in one pass, building blocks without a JSON tree. A block
// value that is an object, an array or a fraction is left to the tree reader, which
// knows its text form; the reader then stops with `unsupported` set. Nesting deeper
// than kMaxJsonDepth makes the text invalid.
class BlocksReader : public nlohmann::json_sax<Json> {
 public:
  QList<QuonContentBlock> blocks;
  bool unsupported = false;

  bool null() override { return scalar(QString()); }
  bool boolean(bool value) override { return scalar(value ? QStringLiteral("true") : QStringLiteral("false")); }
  bool number_integer(number_integer_t value) override { return scalar(QString::number(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(QString::number(value)); }
  bool number_float(number_float_t, const string_t&) override { return inBlockValue() ? nested() : scalar({}); }
  bool string(string_t& value) override { return scalar(QString::fromUtf8(value.data(), qsizetype(value.size()))); }
  bool binary(binary_t&) override { return nested(); }

  bool start_array(std::size_t) override {
    if (depth_ >= kMaxJsonDepth) return false;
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
    if (depth_ >= kMaxJsonDepth) return false;
    if (inBlockValue()) return nested();
    if (depth_ == 1) {
      inBlock_ = true;
      texts_ = {};
    }
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (inBlock_ && depth_ == 1) {
      blocks.append(QuonContentBlock::fromMapTexts(std::move(texts_)));
      inBlock_ = false;
    }
    return true;
  }
  bool key(string_t& name) override {
    if (inBlock_ && depth_ == 2) field_ = fieldOf(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool inBlockValue() const { return inBlock_ && depth_ == 2; }
  bool nested() {
    unsupported = true;
    return false;
  }
  bool scalar(QString text) {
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
QList<QuonContentBlock> decodeBlockTree(QByteArrayView utf8) {
  QList<QuonContentBlock> blocks;
  const Json parsed = parseBoundedJson(std::string_view(utf8.data(), size_t(utf8.size())));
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

// The blocks of a blocks_json text; empty when it is blank, not JSON, nested too
// deeply or not an array. Elements that are not objects are skipped.
QList<QuonContentBlock> decodeBlocks(QByteArrayView utf8) {
  if (utf8.trimmed().isEmpty()) return {};
  // The column is text: bytes that are not UTF-8 read as replacement characters, as
  // every other text column does.
  QByteArray repaired;
  if (!utf8.isValidUtf8()) {
    repaired = QString::fromUtf8(utf8).toUtf8();
    utf8 = repaired;
  }
  BlocksReader reader;
  // One pass serves what the store writes; anything else goes through the tree.
  if (Json::sax_parse(utf8.cbegin(), utf8.cend(), &reader)) return std::move(reader.blocks);
  return reader.unsupported ? decodeBlockTree(utf8) : QList<QuonContentBlock>();
}

// Stored blocks at least this long are decoded when the row is read, on the reading
// thread, so that no caller (the GUI thread drawing a row) ever waits long for them.
constexpr qsizetype kDecodeAtOnceFrom = 16 * 1024;

using Kind = SavedText::ColumnValue::Kind;

// The text form of a column's value; |fallback| for SQL NULL.
QString columnValueText(const SavedText::ColumnValue& value, const QString& fallback = {}) {
  switch (value.kind) {
    case Kind::Null: return fallback;
    case Kind::Integer: return QString::number(value.integer);
    case Kind::Real: return QVariant(value.real).toString();
    case Kind::Text:
    case Kind::Blob: break;
  }
  return QString::fromUtf8(value.bytes);
}

// The integer form of a column's value; |fallback| for SQL NULL.
qint64 integerOf(const SavedText::ColumnValue& value, qint64 fallback) {
  switch (value.kind) {
    case Kind::Null: return fallback;
    case Kind::Integer: return value.integer;
    case Kind::Real: return QVariant(value.real).toLongLong();
    case Kind::Text:
    case Kind::Blob: break;
  }
  return QVariant(QString::fromUtf8(value.bytes)).toLongLong();
}

// True exactly when the value is the number 1 (a text "1" is not).
bool isOne(const SavedText::ColumnValue& value) {
  return (value.kind == Kind::Integer && value.integer == 1) || (value.kind == Kind::Real && value.real == 1.0);
}

// A variant as the column value it stands for. |utf8| keeps the bytes of a text alive.
SavedText::ColumnValue columnValueOf(const QVariant& variant, QByteArray& utf8) {
  SavedText::ColumnValue value;
  if (variant.isNull()) return value;
  switch (variant.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
      value.kind = Kind::Integer;
      value.integer = variant.toLongLong();
      return value;
    case QMetaType::Double:
    case QMetaType::Float:
      value.kind = Kind::Real;
      value.real = variant.toDouble();
      return value;
    case QMetaType::QByteArray:
      value.kind = Kind::Blob;
      utf8 = variant.toByteArray();
      break;
    default:
      value.kind = Kind::Text;
      utf8 = variant.toString().toUtf8();
      break;
  }
  value.bytes = utf8;
  return value;
}

}  // namespace

// Blocks still in their stored JSON, decoded once by whichever thread asks first.
class SavedText::StoredBlocks {
 public:
  explicit StoredBlocks(QByteArray json) : json_(std::move(json)) {}

  // |content| and |imagePath| are those of the File that holds this, which never change.
  const QList<QuonContentBlock>& blocks(const QString& content, const QString& imagePath) const {
    std::call_once(decoded_, [&] {
      blocks_ = decodeBlocks(json_);
      json_ = QByteArray();
      if (blocks_.isEmpty()) {
        blocks_ = legacyBlocks(content, imagePath);
      } else if (blocks_.size() == 1 && blocks_[0].type() == u"text" && blocks_[0].text() == content) {
        blocks_[0] = QuonContentBlock::textBlock(content);  // one text for both, not two equal ones
      }
    });
    return blocks_;
  }

 private:
  mutable std::once_flag decoded_;
  mutable QByteArray json_;
  mutable QList<QuonContentBlock> blocks_;
};

QList<QuonContentBlock> SavedText::legacyBlocks(const QString& content, const QString& imagePath) {
  QList<QuonContentBlock> blocks;
  if (!imagePath.isEmpty()) blocks.append(QuonContentBlock::imageBlock(imagePath));
  if (!content.isEmpty() || blocks.isEmpty()) blocks.append(QuonContentBlock::textBlock(content));
  return blocks;
}

const QList<QuonContentBlock>& SavedText::blocks() const {
  return stored_ ? stored_->blocks(fields_.content, fields_.imagePath) : fields_.blocks;
}

SavedText::Fields SavedText::fields() const {
  Fields all = fields_;
  if (stored_) all.blocks = blocks();
  return all;
}

QList<QuonContentBlock> SavedText::effectiveBlocks() const {
  const QList<QuonContentBlock>& own = blocks();
  if (!own.isEmpty()) return own;
  return legacyBlocks(fields_.content, fields_.imagePath);
}

QString SavedText::blocksJson() const {
  Json array = Json::array();
  for (const QuonContentBlock& block : effectiveBlocks()) array.push_back(block.toMap());
  const std::string text = array.dump(-1, ' ', false, Json::error_handler_t::replace);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const std::array<const char*, SavedText::kColumnCount>& SavedText::columnNames() {
  static const std::array<const char*, kColumnCount> names = {
      "id",        "quon_file_id", "library_id", "name",       "content",   "folder",   "folder2",
      "image_path", "blocks_json", "created_at", "updated_at", "is_locked", "file_type"};
  return names;
}

SavedText SavedText::fromMap(const QVariantMap& row) {
  ColumnValues values;
  std::array<QByteArray, kColumnCount> texts;
  for (size_t column = 0; column < values.size(); ++column)
    values[column] = columnValueOf(row.value(QLatin1String(columnNames()[column])), texts[column]);
  return fromColumns(values);
}

const QString& SavedText::RepeatedTexts::text(QByteArrayView utf8) {
  // Folders are few; a read whose folders all differ stops keeping them.
  constexpr size_t kKeptAtMost = 4096;
  const std::string_view key(utf8.data(), size_t(utf8.size()));
  if (const auto found = texts_.find(key); found != texts_.end()) return found->second;
  if (texts_.size() >= kKeptAtMost) return last_ = QString::fromUtf8(utf8);
  return texts_.emplace(std::string(key), QString::fromUtf8(utf8)).first->second;
}

SavedText SavedText::fromColumns(const ColumnValues& v, RepeatedTexts* repeated) {
  static const QString kNormal = QStringLiteral("normal");
  auto repeatedText = [repeated](const ColumnValue& value) {
    return repeated && value.kind == Kind::Text ? repeated->text(value.bytes) : columnValueText(value);
  };
  Fields f;
  if (v[kId].kind != Kind::Null) f.id = integerOf(v[kId], 0);
  f.quonFileId = columnValueText(v[kQuonFileId]);
  f.libraryId = integerOf(v[kLibraryId], 1);
  f.name = columnValueText(v[kName]);
  f.content = columnValueText(v[kContent]);
  f.folder = repeatedText(v[kFolder]);
  f.folder2 = repeatedText(v[kFolder2]);
  f.imagePath = columnValueText(v[kImagePath]);
  f.createdAt = integerOf(v[kCreatedAt], 0);
  f.updatedAt = integerOf(v[kUpdatedAt], 0);
  f.isLocked = isOne(v[kIsLocked]);
  // Nearly every File is "normal": they share one text.
  const ColumnValue& type = v[kFileType];
  f.fileType = type.kind == Kind::Null || (type.kind == Kind::Text && type.bytes == "normal") ? kNormal : repeatedText(type);

  const ColumnValue& json = v[kBlocksJson];
  QByteArray stored;
  if (json.kind == Kind::Text || json.kind == Kind::Blob)
    stored = json.bytes.toByteArray();
  else if (json.kind != Kind::Null)
    stored = columnValueText(json).toUtf8();
  if (stored.isEmpty()) {
    f.blocks = legacyBlocks(f.content, f.imagePath);
    return SavedText(std::move(f));
  }
  SavedText file(std::move(f));
  file.stored_ = std::make_shared<const StoredBlocks>(std::move(stored));
  if (json.bytes.size() >= kDecodeAtOnceFrom) (void)file.blocks();
  return file;
}

}  // namespace marrowvane
