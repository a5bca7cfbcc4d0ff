/*
 * Reads portable transfer documents on top of the shared two-pass reader. readTransferDocument
 * runs the first pass, checks the top "format" and fills the confirmation fields from the summary.
 * readTransferFiles or readClipboardPayload then run the second pass over the same source, so they
 * need the document it returned. The remaining helpers turn JSON values into text, pick a safe
 * extension, decode padded Base64 and make a file-name stem.
 */
#include "app/exchange/portable/quon_transfer.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>


namespace marrowvane {

namespace {

using Json = nlohmann::ordered_json;


// Every refusal here is a TransferFormatError, so its text follows the caller's prefix.
[[noreturn]] void reject(const char* text) { throw TransferFormatError(text); }

}  // namespace

// A string gives its text, and null or discarded gives |fallback|. Any other value gives its
// compact JSON text: the number 12 gives "12" and true gives "true". Invalid UTF-8 inside it is
// replaced rather than thrown.
QString transferText(const nlohmann::ordered_json& value, const QString& fallback) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return fallback;
    case Json::value_t::string:
      return QString::fromStdString(value.get_ref<const std::string&>());
    default:
      return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

// A non-object or a missing key gives |fallback|, and a null member does too through the overload
// above.
QString transferText(const nlohmann::ordered_json& object, const char* key, const QString& fallback) {
  if (!object.is_object()) return fallback;
  const auto found = object.find(key);
  return found == object.end() ? fallback : transferText(*found, fallback);
}

TransferDocument readTransferDocument(QuonSource source, bool appendToOpenLibrary, const TransferItemRules& rules,
                                      const QuonReadProgress& progress, const QuonReadOptions& options) {
  TransferDocument document;
  // The summary is taken before the source moves into the document, because the second pass
  // rereads that same source.
  document.summary = summarizeQuonDocument(QuonFormat::Transfer, source, rules, progress, options);
  document.source = std::move(source);
  const QuonDocumentSummary& summary = document.summary;
  const Json& top = summary.top;
  if (!summary.rootObject) reject(quon_transfer::kNotValid);
  const auto format = top.find("format");
  if (format == top.end() || !format->is_string() || format->get_ref<const std::string&>() != quon_transfer::kFormat)
    reject(quon_transfer::kNotValid);
  // A missing or null "transferType" counts as "library". Clipboard documents return just after,
  // with no items check.
  document.transferType = transferText(top, "transferType", QStringLiteral("library"));
  if (document.isClipboard()) return document;
  if (appendToOpenLibrary && !document.isLibrary()) reject(quon_transfer::kSelectLibrary);
  // An "items" that is no array, or an empty one, is refused before any other field is read.
  if (!summary.itemsArray || summary.itemEntries == 0) reject(quon_transfer::kNoFiles);
  document.libraryName = transferText(top, "libraryName", QStringLiteral("Imported Library"));
  // With both keys missing, the label takes the Library's own default, "Imported Library".
  document.label = transferText(top, "label", document.libraryName);
  document.sourceFolder1 = transferText(top, "sourceFolder1");
  document.sourceFolder2 = transferText(top, "sourceFolder2");
  document.quonLibraryId = transferText(top, "quonLibraryId");
  // Every entry counts here, objects or not.
  document.itemCount = summary.itemEntries;
  for (const Json& name : summary.previewNames) document.preview.append(transferText(name, QStringLiteral("Unnamed File")));
  if (summary.firstItemIsObject) document.firstItemFolder = transferText(summary.firstItemFolder);
  return document;
}

QList<SavedText> readTransferFiles(const TransferDocument& document, const TransferItemRules& rules,
                                   ImportMediaFolders& media, qint64 libraryId, const QuonReadProgress& progress,
                                   const QuonReadOptions& options) {
  // Invalid Base64 found by the first pass refuses the document before any media is written.
  if (document.invalidMedia()) reject(quon_transfer::kInvalidBase64);
  return readQuonDocument(QuonFormat::Transfer, document.source, document.summary, rules, media, libraryId,
                          quon_transfer::kChanged, progress, options)
      .files;
}

nlohmann::ordered_json readClipboardPayload(const TransferDocument& document, const QuonReadOptions& options) {
  return readWholeQuonDocument(document.source, document.summary, quon_transfer::kChanged, options);
}

// The dot is kept: "photo.tar.gz" gives ".gz", and "name." gives ".". "a.b/c" gives |fallback|,
// since ".b/c" holds a slash.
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
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
    throw TransferFormatError("A media block holds invalid Base64 data.");
  // fromRawData shares the caller's text; a decoded copy never points into it.
  return std::move(decoded.decoded);
}

// Keeps only the ASCII letters, digits, spaces, underscores and hyphens of the trimmed label, then
// turns spaces into underscores. "My Lib: 2" gives "My_Lib_2", and a label with none of these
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
