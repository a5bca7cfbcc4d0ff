#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "app/core/store/quon_ids.h"
#include "app/exchange/backup/quon_backup.h"

namespace marrowvane {

class ImportMediaFolders;

// The one reader of the two documents that carry Files: portable "QUON_TRANSFER"
// documents (import, append, downloads, received transfers, the built-in Libraries) and
// "QUON_BACKUP" backups, whose Libraries hold the same item objects. Items and blocks
// are read by the same code for both; what a reader takes of them it says with
// TransferItemRules. quon_transfer.h and quon_backup_reader.h give each format's own
// steps on top of this.
//
// A document may hold several GiB of media, so it is read as a stream (nlohmann's SAX
// reader), never held whole, in two passes over the same bytes:
//   1. summarizeQuonDocument checks the whole document (strict UTF-8, JSON, the shape
//      of the Base64 of every media block the reader takes) and notes what the
//      reader's checks and its confirmation need; nothing is written.
//   2. readQuonDocument, once the reader goes on, reads it again, writes the media into
//      the reader's own sub-folders and builds every row; the database is not touched.
// Media data never pass through the JSON parser: the input hands each "data" string of
// a block straight to the reader (JSON escapes of ASCII characters undone), which has a
// few threads of its own decode it (Qt's strict decoder, a chunk at a time) and write
// it while the parser goes on. A media of more than |mediaInMemory| characters is
// decoded into a temporary file beside the media store and moved into place. What
// either pass holds is therefore bounded by the chunk sizes, the work in flight and the
// rows, whatever the size of the document.
//
// Values are taken as the whole document decoded at once would give them: a key that
// appears twice in one object counts with its last value; a number too large for its
// type (an integer beyond 64 bits, an exponent beyond a double) is taken as the text
// it is written as, so it reads like a value of the wrong type rather than making the
// whole document unreadable.
//
// Both passes block: run them off the GUI thread. Failures throw: TransferFormatError
// with the text shown after the caller's prefix ("The file is not valid UTF-8 text.",
// "The file is not valid JSON: ...", "The file nests too deeply to be read.",
// "A media block holds invalid Base64 data."), MediaStoreError for a media write, or
// std::runtime_error for a file that cannot be read.

// A document that is not what its reader takes. what() is the text shown after the
// caller's prefix ("Could not import QUON file: ").
class TransferFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one reader takes from an item object.
struct TransferItemRules {
  QString nameDefault = QStringLiteral("Imported File");
  bool keepQuonFileId = true;   // false: empty, so the store makes a new one
  bool keepTimes = false;       // true: "createdAt" and "updatedAt" as read (0 when no number)
  bool takeImages = true, takePdfs = true, takeAudio = true, takeVideo = true;

  // Import, download and received transfers; |appending| drops the ids.
  static TransferItemRules import(bool appending);
  // Restore: "File", the item's ids and times.
  static TransferItemRules restore();
};

// Where a document is read from: a file (read once for each pass, refused in the second
// when its size or time changed in between) or bytes already in memory (shared, not
// copied).
class QuonSource {
 public:
  static QuonSource file(const QString& path);
  static QuonSource bytes(QByteArray bytes);

  bool isFile() const { return isFile_; }
  const QString& path() const { return path_; }
  const QByteArray& data() const { return bytes_; }
  // The file's size and last change now; for bytes, their size and no time.
  qint64 size() const;
  QDateTime modified() const;

 private:
  bool isFile_ = false;
  QString path_;
  QByteArray bytes_;
};

// Hears how many bytes of the document were read, of |total|; on the reader's thread.
using QuonReadProgress = std::function<void(qint64 done, qint64 total)>;

// Sizes of the reader's buffers and its helpers; tests make them small so that every
// seam is crossed.
struct QuonReadOptions {
  qint64 inputChunk = 1 << 20;         // bytes read at a time
  qint64 base64Chunk = 1 << 20;        // Base64 characters decoded at a time (rounded to 4)
  qint64 mediaInMemory = 16ll << 20;   // Base64 characters of one media kept in memory; beyond, it spills
  int workers = 0;                     // threads that decode and write beside the parser; 0: from the cores
  qint64 workInFlight = 64ll << 20;    // Base64 characters handed to them and not yet done
};

enum class QuonFormat { Transfer, Backup };

// What the first pass found. Counts follow the last member of a key, as the second
// pass does.
struct QuonDocumentSummary {
  bool rootObject = false;
  // The top's members as written (missing: absent): "format" and, for a portable
  // document, "transferType", "libraryName", "label", "sourceFolder1", "sourceFolder2",
  // "quonLibraryId"; for a backup, "createdUtc".
  nlohmann::ordered_json top = nlohmann::ordered_json::object();

  // A portable document's "items": whether it is an array, its entries, its objects,
  // the "name" of its first five objects (null when missing) and, when its first entry
  // is an object, that entry's "folder".
  bool itemsArray = false;
  qint64 itemEntries = 0;
  qint64 itemObjects = 0;
  nlohmann::ordered_json previewNames = nlohmann::ordered_json::array();
  bool firstItemIsObject = false;
  nlohmann::ordered_json firstItemFolder;

  // A backup's "libraries": whether it is an array, its entries, and the entries of the
  // "items" of its objects.
  bool librariesArray = false;
  qint64 libraryCount = 0;
  qint64 fileCount = 0;

  // Of the item objects that count: a media block of a kind the reader takes whose
  // "data" is no valid Base64; a block object of a kind other than "text".
  bool invalidMedia = false;
  bool otherBlocks = false;

  // The document as it was read: the second pass refuses a file that changed since.
  qint64 size = 0;
  QDateTime modified;
  std::vector<std::uint64_t> supersededMembers;  // object members replaced by a later one of the same key
};

// Pass 1. |rules| say which media kinds' Base64 is checked.
QuonDocumentSummary summarizeQuonDocument(QuonFormat format, const QuonSource& source, const TransferItemRules& rules,
                                          const QuonReadProgress& progress = {}, const QuonReadOptions& options = {});

// Pass 2: every item object that counts becomes a File by |rules| (portable documents:
// of Library |libraryId|; backups: of its Library, with its quonFileId or a new one
// from |ids|), its media written into |media| under "image_<i>_<j>.ext" and so on, i
// counting item objects over the whole document, j the block's position in "blocks".
// A backup also gives its Library rows and settings. Every media file written is noted
// in |media| (so that removeWritten() can undo it) and is on the disk when this
// returns. |changed| is thrown when the document is not the one |summary| describes.
RestoreRows readQuonDocument(QuonFormat format, const QuonSource& source, const QuonDocumentSummary& summary,
                             const TransferItemRules& rules, ImportMediaFolders& media, qint64 libraryId,
                             const char* changed, const QuonReadProgress& progress = {},
                             const QuonReadOptions& options = {}, const QuonIdSource& ids = QuonIdSource::system());

// The whole document as one value (for a clipboard payload, which has no items).
nlohmann::ordered_json readWholeQuonDocument(const QuonSource& source, const QuonDocumentSummary& summary,
                                             const char* changed, const QuonReadOptions& options = {});

}  // namespace marrowvane
