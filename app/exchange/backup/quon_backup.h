#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <utility>

#include "app/core/store/library.h"
#include "app/core/store/quon_ids.h"
#include "app/core/store/saved_text.h"
#include "app/exchange/portable/quon_transfer_writer.h"

namespace SQLite {
class Database;
}

namespace marrowvane {

// The backup document "QUON_BACKUP" (".quonbackup"): every setting, every Library and
// every File of an installation with their media, as one compact JSON object in UTF-8:
//   {"format":"QUON_BACKUP","version":1,"createdUtc":"...","settings":{key: value, ...},
//    "libraries":[{"id":1,"name":"...","quon_library_id":"...","items":[item, ...]}, ...]}
// where each item is the portable item object of a File (quon_transfer_writer.h).
//
// This file holds the format's texts, the writer and the two database jobs (the
// snapshot a backup is written from, the transaction a restore ends with); the reader
// is quon_backup_reader.h, the screens' operations backup_restore.h.

namespace quon_backup {

inline constexpr const char* kFormat = "QUON_BACKUP";
inline constexpr const char* kExtension = "quonbackup";

// The reader's rejections, shown after "Could not restore backup: ".
inline constexpr const char* kEmpty = "The selected backup is empty.";
inline constexpr const char* kNotValid = "This is not a valid QUON backup.";
inline constexpr const char* kNoLibraries = "This backup contains no libraries.";
inline constexpr const char* kChanged = "The backup file changed while it was being read.";

}  // namespace quon_backup

// Setting key and value, in the order the table gave them.
using BackupSetting = std::pair<QString, QString>;

// What a backup is written from: the database at one moment.
struct BackupSnapshot {
  QList<BackupSetting> settings;  // rows with an empty key left out, a null value as ""
  QList<Library> libraries;       // by name, ignoring case
  QList<SavedText> files;         // by name, ignoring case; each with its quonFileId
};

// The store's job for a backup (give it to PlovexDatabase::run): settings, Libraries and
// Files read in one transaction, so the backup is one consistent state even while
// something else writes. A File that has no quonFileId yet gets its permanent one,
// written in the same transaction (as an export would give it).
BackupSnapshot readBackupSnapshot(SQLite::Database& db, const QuonIdSource& ids = QuonIdSource::system());

// Hears how many bytes of about |total| were written; on the writer's thread.
using BackupWriteProgress = std::function<void(qint64 written, qint64 total)>;

// The document of |snapshot| into |sink|, streamed: the text is produced piece by
// piece and media are read and Base64-encoded a chunk at a time, so nothing but one
// chunk is held whatever the size. Each Library carries the Files whose libraryId is
// its id, in the snapshot's order. |afterLibrary| runs after each Library (a flush).
// |createdUtc| empty: now. A media file that exists but cannot be read throws; one
// that is missing is left out of its item.
void writeQuonBackup(const TransferSink& sink, const BackupSnapshot& snapshot, const QString& createdUtc = {},
                     const std::function<void()>& afterLibrary = {});

// About how many bytes the document of |snapshot| has.
qint64 estimateBackupSize(const BackupSnapshot& snapshot);

// Writes the backup to |path| through a save file readable and writable by its owner
// only: the file appears (replacing an earlier one) only when the whole document was
// written; any failure throws and leaves an earlier file at |path| as it was. Blocking.
void saveQuonBackup(const QString& path, const BackupSnapshot& snapshot, const BackupWriteProgress& progress = {});

// What a restore writes, built from a backup before the database is touched.
struct RestoreRows {
  QList<Library> libraries;      // with the ids the backup gives them
  QList<SavedText> files;        // no row id; each with its quonFileId and libraryId
  QList<BackupSetting> settings;
};

// The store's job that ends a restore: in one transaction, every row of saved_texts,
// libraries and app_settings deleted, then |rows| inserted as plain inserts (Libraries,
// Files, settings). Any failure (two Libraries with one id, names equal ignoring case)
// throws SQLite's error and leaves the three tables as they were.
void replaceWithBackup(SQLite::Database& db, const RestoreRows& rows);

}  // namespace marrowvane
