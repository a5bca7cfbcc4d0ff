/*
 * Reads portable QUON transfer documents held in memory and turns their items into saved Files.
 * requireUtf8 and decodeQuonBackupBlocking check the encoding, parse with simdjson and rebuild the
 * tree as nlohmann::ordered_json. readTransferDocument checks the format and takes the header
 * texts. transferItemToFile then turns one item into a SavedText, writing its media through
 * ImportMediaFolders. Every text value is read through transferText, so a value of any JSON type
 * yields a string. Faults in the document are thrown as TransferFormatError with a message meant
 * for the user.
 */
#include "app/exchange/quon_transfer.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <simdjson.h>
#include <string>
#include <utility>

#include "app/exchange/import_media_folders.h"

namespace marrowvane {

namespace {

using Json = nlohmann::ordered_json;

// The explicit length keeps any embedded NUL bytes in the QString instead of ending it there.
QString fromStd(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

[[noreturn]] void reject(const char* text) { throw TransferFormatError(text); }

// Strict UTF-8 over the whole input, without keeping the decoded text: a document is
// mostly Base64, so its UTF-16 form would double the memory for nothing.
void requireUtf8(const QByteArray& bytes) {
  // Only one 1 MiB chunk's decoded text is held at a time. The buffer is resized to requiredSpace
  // on each round and overwritten from the front; what it holds is never read.
  constexpr qsizetype kChunk = 1 << 20;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString buffer;
  buffer.reserve(kChunk + 4);
  // The loop ends at the first invalid sequence, since the decoder's error state stays set.
  for (qsizetype at = 0; at < bytes.size() && !decoder.hasError(); at += kChunk) {
    const QByteArrayView piece(bytes.constData() + at, std::min(kChunk, bytes.size() - at));
    buffer.resize(decoder.requiredSpace(piece.size()));
    decoder.appendToBuffer(buffer.data(), piece);
  }
  // A sequence cut off at the end is held back, not reported: one more byte shows it.
  if (!decoder.hasError()) {
    QChar tail[4];
    // A complete document decodes the newline to a single character, which |tail> has room for. A
    // multi-byte sequence still pending is cut off by it and sets the error.
    decoder.appendToBuffer(tail, QByteArrayView("\n", 1));
  }
  if (decoder.hasError()) throw TransferFormatError("The file is not valid UTF-8 text.");
}

}  // namespace

namespace {

// The text after the colon is simdjson's error message for the failure.
[[noreturn]] void invalidJson(const std::string& what) {
  throw TransferFormatError("The file is not valid JSON: " + what);
}

[[noreturn]] void tooDeep() { throw TransferFormatError("The file nests too deeply to be read."); }

// The parser's values as the JSON library keeps them: unsigned numbers when not
// negative, a key given twice keeping its first place and its last value. (The parser
// itself refuses what is no JSON, unescaped control characters in strings included.)
void convert(simdjson::dom::element element, Json& out, int depth) {
  // The root comes in at depth 1, and each nested object or array adds one. The check throws
  // before recursing deeper, which bounds the stack for any input.
  if (depth > quon_transfer::kMaxDepth) tooDeep();
  switch (element.type()) {
    case simdjson::dom::element_type::OBJECT: {
      out = Json::object();
      // out[key] finds an existing entry for a repeated key, so the later value's convert
      // overwrites the earlier value in its original place.
      for (const simdjson::dom::key_value_pair field : simdjson::dom::object(element))
        convert(field.value, out[std::string(field.key)], depth + 1);
      break;
    }
    case simdjson::dom::element_type::ARRAY: {
      out = Json::array();
      for (const simdjson::dom::element inner : simdjson::dom::array(element)) {
        out.push_back(Json());
        convert(inner, out.back(), depth + 1);
      }
      break;
    }
    case simdjson::dom::element_type::STRING: {
      // value_unsafe is used only after the switch has confirmed the element's type.
      out = std::string(element.get_string().value_unsafe());
      break;
    }
    case simdjson::dom::element_type::INT64: {
      const int64_t integer = element.get_int64().value_unsafe();
      // For example, 5 is stored as unsigned 5, while -5 stays a signed integer.
      out = integer >= 0 ? Json(uint64_t(integer)) : Json(integer);
      break;
    }
    case simdjson::dom::element_type::UINT64:
      out = element.get_uint64().value_unsafe();
      break;
    case simdjson::dom::element_type::DOUBLE:
      out = element.get_double().value_unsafe();
      break;
    case simdjson::dom::element_type::BOOL:
      out = element.get_bool().value_unsafe();
      break;
    case simdjson::dom::element_type::NULL_VALUE:
      out = nullptr;
      break;
  }
}

}  // namespace

// |bytes| is taken by value so that it can be padded in place and released before the tree is
// built.
nlohmann::ordered_json decodeQuonBackupBlocking(QByteArray bytes) {
  requireUtf8(bytes);
  // The parser reads a little past the end: room for it, grown in place where the
  // allocator can, since |bytes| is ours alone by now.
  const qsizetype size = bytes.size();
  // reserve leaves size() unchanged; the memset zeroes the reserved bytes just past the content,
  // which simdjson may read.
  bytes.reserve(size + qsizetype(simdjson::SIMDJSON_PADDING));
  std::memset(bytes.data() + size, 0, simdjson::SIMDJSON_PADDING);
  // A byte-order mark is no content.
  const size_t start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  simdjson::dom::parser parser;
  simdjson::dom::element top;
  // Passing false tells simdjson that the padding is already present, so it parses the buffer
  // where it is instead of copying it.
  const simdjson::error_code error = parser.parse(bytes.constData() + start, size_t(size) - start, false).get(top);
  // Depth overflow in the parser gets the same message as overflow in convert.
  if (error == simdjson::DEPTH_ERROR) tooDeep();
  if (error) invalidJson(simdjson::error_message(error));
  // The parser holds its own copy of every string: the input can go before the values
  // are built, so the two never both sit beside the parser's.
  bytes = QByteArray();
  // The tree is built only after the input has been released, so at most the parser's copy and the
  // tree are held together.
  Json root;
  convert(top, root, 1);
  return root;
}

// Null gives |fallback|. A string is read as UTF-8. Numbers, booleans, arrays and objects give
// their compact JSON text, with invalid UTF-8 replaced: 42 gives "42" and true gives "true".
QString transferText(const nlohmann::ordered_json& value, const QString& fallback) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return fallback;
    case Json::value_t::string:
      return fromStd(value.get_ref<const std::string&>());
    default:
      return fromStd(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

// A non-object, a missing key and a null value all give |fallback|.
QString transferText(const nlohmann::ordered_json& object, const char* key, const QString& fallback) {
  if (!object.is_object()) return fallback;
  const auto found = object.find(key);
  return found == object.end() ? fallback : transferText(*found, fallback);
}

// A clipboard document returns before the append check and the items check, carrying only its type
// and root. Otherwise "items" must be a non-empty array. The label defaults to the library name,
// which itself defaults to "Imported Library".
TransferDocument readTransferDocument(nlohmann::ordered_json root, bool appendToOpenLibrary) {
  if (!root.is_object()) reject(quon_transfer::kNotValid);
  const auto format = root.find("format");
  if (format == root.end() || !format->is_string() || format->get_ref<const std::string&>() != quon_transfer::kFormat)
    reject(quon_transfer::kNotValid);
  TransferDocument document;
  document.transferType = transferText(root, "transferType", QStringLiteral("library"));
  if (document.isClipboard()) {
    document.root = std::move(root);
    return document;
  }
  if (appendToOpenLibrary && !document.isLibrary()) reject(quon_transfer::kSelectLibrary);
  const auto items = root.find("items");
  if (items == root.end() || !items->is_array() || items->empty()) reject(quon_transfer::kNoFiles);
  document.libraryName = transferText(root, "libraryName", QStringLiteral("Imported Library"));
  document.label = transferText(root, "label", document.libraryName);
  document.sourceFolder1 = transferText(root, "sourceFolder1");
  document.sourceFolder2 = transferText(root, "sourceFolder2");
  document.quonLibraryId = transferText(root, "quonLibraryId");
  document.root = std::move(root);
  return document;
}

// Appending to the open library drops each item's quon_file_id; every other rule keeps its
// default.
TransferItemRules TransferItemRules::import(bool appending) {
  TransferItemRules rules;
  rules.keepQuonFileId = !appending;
  return rules;
}

// The extension runs from the last dot, dot included: "photo.png" gives ".png". A name without a
// dot, or one whose extension holds a path separator, a colon, "..", a control or format character
// or a NUL, gives |fallback|, for example "a.b/c".
QString transferExtension(const QString& name, const QString& fallback) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return fallback;
  const QString extension = name.mid(dot);
  if (extension.contains(u'/') || extension.contains(u'\\') || extension.contains(u':') ||
      extension.contains(QLatin1String("..")))
    return fallback;
  for (const QChar c : extension)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar(0)) return fallback;
  return extension;
}

QByteArray decodeTransferBase64(const std::string& text) {
  // Padded: four characters for every three bytes, always.
  if (text.size() % 4 != 0) throw TransferFormatError("A media block holds invalid Base64 data.");
  // AbortOnBase64DecodingErrors refuses characters outside the alphabet and misplaced padding
  // instead of skipping them.
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
    throw TransferFormatError("A media block holds invalid Base64 data.");
  // fromRawData shares the caller's text; a decoded copy never points into it.
  return std::move(decoded.decoded);
}

namespace {

// Binds a block type to its MediaKind, the prefix of its written file name, the name assumed when
// "name" is missing, and the extension used when the name has none that is usable.
struct MediaKindRule {
  MediaKind kind;
  const char* filePrefix;     // "image_"
  const char* nameDefault;    // "image.jpg"
  const char* extensionDefault;
};

const MediaKindRule kImageRule{MediaKind::Image, "image_", "image.jpg", ".jpg"};
const MediaKindRule kAudioRule{MediaKind::Audio, "audio_", "audio.mp3", ".mp3"};
const MediaKindRule kVideoRule{MediaKind::Video, "video_", "video.mp4", ".mp4"};

// The Base64 of "data" decoded, or nothing when it is empty or missing. A value that is
// not a string is taken by its text form like every other text of the document.
std::optional<QByteArray> mediaBytes(const Json& block) {
  // A missing, null or empty "data" gives nullopt, so the caller drops the block without writing
  // anything. A number such as 1234 is decoded from its text "1234".
  const auto data = block.find("data");
  if (data == block.end() || data->is_null()) return std::nullopt;
  if (data->is_string()) {
    const std::string& text = data->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return decodeTransferBase64(text);
  }
  const QString text = transferText(*data);
  if (text.isEmpty()) return std::nullopt;
  return decodeTransferBase64(text.toStdString());
}

// For example, ("image_", 3, 1, ".png") gives "image_3_1.png". |blockIndex> counts every block of
// the item, skipped ones included, so names stay unique within an item.
QString mediaFileName(const char* prefix, int itemIndex, qsizetype blockIndex, const QString& extension) {
  return QLatin1String(prefix) + QString::number(itemIndex) + u'_' + QString::number(blockIndex) + extension;
}

}  // namespace

SavedText transferItemToFile(const nlohmann::ordered_json& item, int itemIndex, const TransferItemRules& rules,
                             ImportMediaFolders& media, qint64 libraryId) {
  QList<QuonContentBlock> blocks;
  const auto blocksValue = item.find("blocks");
  if (blocksValue != item.end() && blocksValue->is_array()) {
    for (qsizetype j = 0; j < qsizetype(blocksValue->size()); ++j) {
      const Json& block = (*blocksValue)[size_t(j)];
      // A block that is not an object is skipped, but |j> still advances, which keeps the file
      // names tied to block positions.
      if (!block.is_object()) continue;
      const QString type = transferText(block, "type");
      if (type == u"text") {
        blocks.append(QuonContentBlock::textBlock(transferText(block, "text")));
        continue;
      }
      const MediaKindRule* rule = nullptr;
      // A media kind turned off by |rules| matches no rule here, fails the pdf test below and is
      // dropped.
      if (type == u"image" && rules.takeImages) rule = &kImageRule;
      else if (type == u"audio" && rules.takeAudio) rule = &kAudioRule;
      else if (type == u"video" && rules.takeVideo) rule = &kVideoRule;
      if (rule) {
        const std::optional<QByteArray> bytes = mediaBytes(block);
        if (!bytes) continue;
        const QString extension =
            transferExtension(transferText(block, "name", QLatin1String(rule->nameDefault)), QLatin1String(rule->extensionDefault));
        // The media is written before the File exists; the returned path is what the block stores.
        const QString path = media.write(rule->kind, mediaFileName(rule->filePrefix, itemIndex, j, extension), *bytes);
        if (rule->kind == MediaKind::Image) blocks.append(QuonContentBlock::imageBlock(path));
        else if (rule->kind == MediaKind::Audio) blocks.append(QuonContentBlock::audioBlock(path));
        else blocks.append(QuonContentBlock::videoBlock(path));
        continue;
      }
      if (type == u"pdf" && rules.takePdfs) {
        const std::optional<QByteArray> bytes = mediaBytes(block);
        if (!bytes) continue;
        const QString path = media.write(MediaKind::Pdf, mediaFileName("document_", itemIndex, j, QStringLiteral(".pdf")), *bytes);
        // An empty title stays empty; only a missing one falls back to the name.
        const QString title = transferText(block, "title", transferText(block, "name", QStringLiteral("PDF document")));
        const QString display = transferText(block, "display", QStringLiteral("open"));
        // "display" is kept only when it is "inline"; any other value becomes "open".
        blocks.append(QuonContentBlock::pdfBlock(path, title, display == u"inline" ? display : QStringLiteral("open")));
      }
      // Any other kind is left out.
    }
  }
  // Every File keeps at least one block: an empty text block when nothing was taken.
  if (blocks.isEmpty()) blocks.append(QuonContentBlock::textBlock({}));

  // The content is the text blocks joined by a blank line ("A" and "B" give "A\n\nB"), and the
  // image path is that of the first image block.
  QStringList texts;
  QString imagePath;
  for (const QuonContentBlock& block : blocks) {
    if (block.type() == u"text") texts.append(block.text());
    if (block.type() == u"image" && imagePath.isEmpty()) imagePath = block.imagePath();
  }

  SavedText::Fields fields;
  fields.libraryId = libraryId;
  fields.quonFileId = rules.keepQuonFileId ? transferText(item, "quon_file_id") : QString();
  fields.name = transferText(item, "name", rules.nameDefault);
  fields.content = texts.join(QStringLiteral("\n\n"));
  fields.folder = transferText(item, "folder");
  fields.folder2 = transferText(item, "folder2");
  fields.imagePath = imagePath;
  fields.blocks = std::move(blocks);
  const auto locked = item.find("isLocked");
  // Only a JSON true locks the File; the string "true" does not.
  fields.isLocked = locked != item.end() && locked->is_boolean() && locked->get<bool>();
  fields.fileType = transferText(item, "fileType", QStringLiteral("normal"));
  if (rules.keepTimes) {
    // toLongLong gives 0 for missing or non-numeric text: "abc" gives 0, while the number 1700
    // passes as "1700" and gives 1700.
    fields.createdAt = transferText(item, "createdAt").toLongLong();
    fields.updatedAt = transferText(item, "updatedAt").toLongLong();
  }
  return SavedText(std::move(fields));
}

// Keeps only ASCII letters, digits, spaces, underscores and hyphens of the trimmed label, then
// turns each space into an underscore: " My Läbel! " gives "My_Lbel". A label with nothing kept
// gives "QUON_Transfer".
QString safeTransferName(const QString& label) {
  QString stem;
  for (const QChar c : label.trimmed()) {
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ' || u == '_' || u == '-')
      stem += c;
  }
  if (stem.isEmpty()) return QStringLiteral("QUON_Transfer");
  return stem.replace(u' ', u'_');
}

}  // namespace marrowvane
