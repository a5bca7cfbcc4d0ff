#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>
#include <QStringList>
#include <stdexcept>

#include "app/core/store/saved_text.h"
#include "app/exchange/portable/quon_document_reader.h"

namespace marrowvane {

class ImportMediaFolders;

// The portable document "QUON_TRANSFER": its reading steps over the one document
// reader (quon_document_reader.h). Every reader of such a document (import, append,
// downloads, received transfers, built-in Libraries, the items of a backup) reads it
// there and turns its items into Files there; only what happens around that differs,
// and each reader says so with TransferItemRules.

namespace quon_transfer {

inline constexpr const char* kFormat = "QUON_TRANSFER";
inline constexpr const char* kNotValid = "This is not a valid QUON transfer file.";
inline constexpr const char* kSelectLibrary = "Select an exported QUON library.";
inline constexpr const char* kNoFiles = "This transfer file contains no files.";
inline constexpr const char* kInvalidBase64 = "A media block holds invalid Base64 data.";
inline constexpr const char* kChanged = "The QUON file changed while it was being read.";

// The deepest nesting of arrays and objects a document may have. Written documents
// nest four levels; a deeper one is refused before anything recurses over it.
inline constexpr int kMaxDepth = 512;

}  // namespace quon_transfer

// The text form of a value: a string as it is, null (or missing) as |fallback|,
// anything else as its compact JSON.
QString transferText(const nlohmann::ordered_json& value, const QString& fallback = {});
// The text form of |object|[key], |fallback| when the key is missing or null.
QString transferText(const nlohmann::ordered_json& object, const char* key, const QString& fallback = {});

// The top of a document that passed the reader's checks, with what its confirmation
// shows; the items stay in the document until readTransferFiles.
struct TransferDocument {
  QuonSource source;
  QuonDocumentSummary summary;
  QString transferType;         // "library" when missing
  QString libraryName;          // "Imported Library" when missing
  QString label;                // libraryName when missing
  QString sourceFolder1, sourceFolder2;
  QString quonLibraryId;        // empty when missing
  qint64 itemCount = 0;         // entries of "items"
  QStringList preview;          // "name" of the first five item objects ("Unnamed File" when missing)
  std::optional<QString> firstItemFolder;  // "folder" of the first entry of "items", when it is an object

  bool isLibrary() const { return transferType == QLatin1String("library"); }
  bool isClipboard() const { return transferType == QLatin1String("clipboard"); }
  // Some media block the reader takes holds invalid Base64: reading its items fails.
  bool invalidMedia() const { return summary.invalidMedia; }
};

// The reading steps (the first pass of the document reader): strict UTF-8 and JSON,
// "format" exactly "QUON_TRANSFER", the transfer type, refusal of anything but a
// Library when |appendToOpenLibrary|, and a non-empty "items" array. A clipboard
// payload passes with only its type read. Throws TransferFormatError with the
// reader's message. Blocking.
TransferDocument readTransferDocument(QuonSource source, bool appendToOpenLibrary,
                                      const TransferItemRules& rules = TransferItemRules::import(false),
                                      const QuonReadProgress& progress = {}, const QuonReadOptions& options = {});

// Every item object of |document| as a File of Library |libraryId|, by |rules| (the
// second pass). Media go into |media| under names made only of the kind, the item
// index, the block position and an extension checked for separators; no path of the
// document is opened. Invalid Base64 or a failed write throws; the media written are
// noted in |media|, so removeWritten() undoes them. Blocking.
QList<SavedText> readTransferFiles(const TransferDocument& document, const TransferItemRules& rules,
                                   ImportMediaFolders& media, qint64 libraryId = 1,
                                   const QuonReadProgress& progress = {}, const QuonReadOptions& options = {});

// The whole of a clipboard payload, for its receiver. Blocking.
nlohmann::ordered_json readClipboardPayload(const TransferDocument& document, const QuonReadOptions& options = {});

// The extension a media block is stored with: from the last dot of |name| to its end,
// or |fallback| when |name| has no dot or the extension holds "/", "\", ":", "..",
// or a control character.
QString transferExtension(const QString& name, const QString& fallback);

// Standard padded Base64 decoded strictly: any character outside the alphabet, a
// line break, or missing padding throws TransferFormatError.
QByteArray decodeTransferBase64(const std::string& text);

// The file-name stem of a portable file for |label|: trimmed, only ASCII letters,
// digits, blanks, "_" and "-" kept, blanks as "_"; "QUON_Transfer" when nothing is left.
QString safeTransferName(const QString& label);

}  // namespace marrowvane
