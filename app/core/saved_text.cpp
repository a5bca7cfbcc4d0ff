#include "app/core/saved_text.h"

#include <QMetaType>
#include <exception>
#include <nlohmann/json.hpp>

namespace marrowvane {

namespace {

// The blocks of a blocks_json text; empty when it is blank, not JSON or not an array.
// Elements that are not objects are skipped.
QList<QuonContentBlock> decodeBlocks(const QString& json) {
  QList<QuonContentBlock> blocks;
  if (json.trimmed().isEmpty()) return blocks;
  const QByteArray utf8 = json.toUtf8();
  const auto parsed = nlohmann::ordered_json::parse(utf8.cbegin(), utf8.cend(), nullptr, /*allow_exceptions=*/false);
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

QString textOr(const QVariantMap& row, const QString& key, const QString& fallback = {}) {
  const QVariant value = row.value(key);
  return value.isNull() ? fallback : value.toString();
}

qint64 integerOr(const QVariantMap& row, const QString& key, qint64 fallback) {
  const QVariant value = row.value(key);
  return value.isNull() ? fallback : value.toLongLong();
}

// True exactly when the value is the number 1 (a text "1" is not).
bool isOne(const QVariant& value) {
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
  const std::string text = array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

SavedText SavedText::fromMap(const QVariantMap& row) {
  static const QString kId = QStringLiteral("id"), kQuonFileId = QStringLiteral("quon_file_id"),
                       kLibraryId = QStringLiteral("library_id"), kName = QStringLiteral("name"),
                       kContent = QStringLiteral("content"), kFolder = QStringLiteral("folder"),
                       kFolder2 = QStringLiteral("folder2"), kImagePath = QStringLiteral("image_path"),
                       kBlocksJson = QStringLiteral("blocks_json"), kCreatedAt = QStringLiteral("created_at"),
                       kUpdatedAt = QStringLiteral("updated_at"), kIsLocked = QStringLiteral("is_locked"),
                       kFileType = QStringLiteral("file_type");
  Fields f;
  f.content = textOr(row, kContent);
  f.imagePath = textOr(row, kImagePath);
  f.blocks = decodeBlocks(textOr(row, kBlocksJson));
  if (f.blocks.isEmpty()) f.blocks = legacyBlocks(f.content, f.imagePath);
  const QVariant id = row.value(kId);
  if (!id.isNull()) f.id = id.toLongLong();
  f.quonFileId = textOr(row, kQuonFileId);
  f.libraryId = integerOr(row, kLibraryId, 1);
  f.name = textOr(row, kName);
  f.folder = textOr(row, kFolder);
  f.folder2 = textOr(row, kFolder2);
  f.createdAt = integerOr(row, kCreatedAt, 0);
  f.updatedAt = integerOr(row, kUpdatedAt, 0);
  f.isLocked = isOne(row.value(kIsLocked));
  f.fileType = textOr(row, kFileType, QStringLiteral("normal"));
  return SavedText(std::move(f));
}

}  // namespace marrowvane
