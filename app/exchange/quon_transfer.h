#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <memory>
#include <stdexcept>

#include "app/core/saved_text.h"

namespace marrowvane {

class ImportMediaFolders;

// The portable document "QUON_TRANSFER": the one reader of it. Every reader of such a
// document (import, append, downloads, received transfers, built-in Libraries, the
// items of a backup) decodes it here and turns its items into Files here; only what
// happens around that differs, and each reader says so with TransferItemRules.

// A document that is not what its reader takes. what() is the text shown after the
// caller's prefix ("Could not import QUON file: ").
class TransferFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace quon_transfer {

inline constexpr const char* kFormat = "QUON_TRANSFER";
inline constexpr const char* kNotValid = "This is not a valid QUON transfer file.";
inline constexpr const char* kSelectLibrary = "Select an exported QUON library.";
inline constexpr const char* kNoFiles = "This transfer file contains no files.";

// The deepest nesting of arrays and objects a document may have. Written documents
// nest four levels; a deeper one is refused before anything recurses over it.
inline constexpr int kMaxDepth = 512;

}  // namespace quon_transfer

// UTF-8 then JSON decoding of a whole document or backup, blocking. Invalid UTF-8
// (strict: no replacement), invalid JSON, or nesting deeper than kMaxDepth throws
// TransferFormatError. Duplicate keys are not an error: the last value counts.
nlohmann::ordered_json decodeQuonBackupBlocking(QByteArray bytes);
// The same on a background worker (_decodeQuonBackup); resumes on the caller's thread.
// |bytes| is released as soon as it is parsed. The value is handed over, not copied.
QCoro::Task<std::shared_ptr<nlohmann::ordered_json>> decodeQuonBackup(QByteArray bytes);

// The text form of a value: a string as it is, null (or missing) as |fallback|,
// anything else as its compact JSON.
QString transferText(const nlohmann::ordered_json& value, const QString& fallback = {});
// The text form of |object|[key], |fallback| when the key is missing or null.
QString transferText(const nlohmann::ordered_json& object, const char* key, const QString& fallback = {});

// The top of a document that passed the reader's checks.
struct TransferDocument {
  nlohmann::ordered_json root;  // the whole document
  QString transferType;         // "library" when missing
  QString libraryName;          // "Imported Library" when missing
  QString label;                // libraryName when missing
  QString sourceFolder1, sourceFolder2;
  QString quonLibraryId;        // empty when missing

  bool isLibrary() const { return transferType == QLatin1String("library"); }
  bool isClipboard() const { return transferType == QLatin1String("clipboard"); }
  const nlohmann::ordered_json& items() const { return root.at("items"); }
};

// The reading steps after decoding: "format" exactly "QUON_TRANSFER", the transfer
// type, refusal of anything but a Library when |appendToOpenLibrary|, and a non-empty
// "items" array. A clipboard payload passes with only its type read. Throws
// TransferFormatError with the reader's message.
TransferDocument readTransferDocument(nlohmann::ordered_json root, bool appendToOpenLibrary);

// What one reader takes from an item object.
struct TransferItemRules {
  QString nameDefault = QStringLiteral("Imported File");
  bool keepQuonFileId = true;   // false: empty, so the store makes a new one
  bool keepTimes = false;       // true: "createdAt" and "updatedAt" as read (0 when no number)
  bool takeImages = true, takePdfs = true, takeAudio = true, takeVideo = true;

  // Import, download and received transfers; |appending| drops the ids.
  static TransferItemRules import(bool appending);
};

// Turns the item object |item|, the |itemIndex|-th object of "items" (0-based, only
// objects counted), into a File of Library |libraryId|. Media go through |media| under
// names made only of the kind, the item index, the block position and an extension
// checked for separators; no path of the document is opened. Invalid Base64 or a
// failed write throws. Blocking: run it off the GUI thread.
SavedText transferItemToFile(const nlohmann::ordered_json& item, int itemIndex, const TransferItemRules& rules,
                             ImportMediaFolders& media, qint64 libraryId = 1);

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
