#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/exchange/quon_backup.h"

namespace marrowvane {

class ImportMediaFolders;

// The reader of "QUON_BACKUP" documents. A backup may hold several GiB of media, so it
// is read from its file as a stream (nlohmann's SAX reader), twice:
//   1. readBackupSummary checks the whole file (strict UTF-8, JSON, the format, a
//      non-empty "libraries", that the data of every media block has the shape of
//      padded Base64) and counts what the confirmation shows; nothing is written.
//   2. readBackupRows, after the user confirmed, reads it again, writes the media into
//      the restore's own sub-folders and builds every row; the database is not touched.
// Media data never pass through the JSON parser: the input hands each "data" string of
// a block straight to the reader, which has a few threads of its own decode it (Qt's
// strict decoder, a chunk at a time) and write it while the parser goes on. A media of
// more than |mediaInMemory| characters is decoded into a temporary file beside the
// media store first. What either pass holds is therefore bounded by the chunk sizes,
// the work in flight and the rows, whatever the size of the backup.
//
// A key that appears twice in one object counts with its last value, as when the whole
// document is decoded at once (decodeQuonBackupBlocking).
//
// Both passes block: run them off the GUI thread. Failures throw: TransferFormatError
// with the text shown after "Could not restore backup: " (the rejections of
// quon_backup.h, "The file is not valid UTF-8 text.", "The file is not valid JSON: ...",
// "A media block holds invalid Base64 data."), MediaStoreError for a media write, or
// std::runtime_error for a file that cannot be read.

// Hears how many bytes of the file were read, of |total|; on the reader's thread.
using BackupReadProgress = std::function<void(qint64 done, qint64 total)>;

// Sizes of the reader's buffers and its helpers; tests make them small so that every
// seam is crossed.
struct BackupReadOptions {
  qint64 inputChunk = 1 << 20;         // bytes read from the file at a time
  qint64 base64Chunk = 1 << 20;        // Base64 characters decoded at a time (rounded to 4)
  qint64 mediaInMemory = 16ll << 20;   // Base64 characters of one media kept in memory; beyond, it spills
  int workers = 0;                     // threads that decode and write beside the parser; 0: from the cores
  qint64 workInFlight = 64ll << 20;    // Base64 characters handed to them and not yet done
};

// What the first pass found, for the confirmation and the second pass.
struct BackupSummary {
  QString createdUtc;      // text of "createdUtc"; empty when missing
  qint64 libraryCount = 0;  // entries of "libraries"
  qint64 fileCount = 0;     // entries of "items" of the Library objects
  // The file as it was read: the second pass refuses a file that changed since.
  qint64 size = 0;
  QDateTime modified;
  std::vector<std::uint64_t> supersededMembers;  // object members replaced by a later one of the same key
};

// Pass 1. Throws quon_backup::kEmpty for a file without bytes.
BackupSummary readBackupSummary(const QString& path, const BackupReadProgress& progress = {},
                                const BackupReadOptions& options = {});

// Pass 2: every Library entry that is an object becomes a Library row ("id" read as an
// integer, else the count of Library rows before it plus one; "name" or "Library"; its
// "quon_library_id" unless blank, else a new one), every item object a File by the
// portable format's rules for a restore (name "File" by default, its quonFileId or a
// new one, "createdAt" and "updatedAt" as read, media into |media| under
// "image_<i>_<j>.ext" and so on, i counting item objects over the whole backup), and
// each member of "settings" (when it is an object) a setting of its value's text.
// Media written stay when a later step fails.
RestoreRows readBackupRows(const QString& path, const BackupSummary& summary, ImportMediaFolders& media,
                           const BackupReadProgress& progress = {}, const BackupReadOptions& options = {},
                           const QuonIdSource& ids = QuonIdSource::system());

// The confirmation's text for the backup file |fileName|.
QString restoreConfirmationText(const BackupSummary& summary, const QString& fileName);

}  // namespace marrowvane
