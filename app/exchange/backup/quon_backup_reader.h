#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <vector>

#include "app/exchange/backup/quon_backup.h"
#include "app/exchange/portable/quon_document_reader.h"

namespace marrowvane {

class ImportMediaFolders;

// The reader of "QUON_BACKUP" documents: the backup's steps over the one document
// reader (quon_document_reader.h), which streams the file in two passes:
//   1. readBackupSummary checks the whole file (strict UTF-8, JSON, the format, a
//      non-empty "libraries", that the data of every media block has the shape of
//      padded Base64) and counts what the confirmation shows; nothing is written.
//   2. readBackupRows, after the user confirmed, reads it again, writes the media into
//      the restore's own sub-folders and builds every row; the database is not touched.
//
// Both passes block: run them off the GUI thread. Failures throw: TransferFormatError
// with the text shown after "Could not restore backup: " (the rejections of
// quon_backup.h and the document reader's), MediaStoreError for a media write, or
// std::runtime_error for a file that cannot be read.

using BackupReadProgress = QuonReadProgress;
using BackupReadOptions = QuonReadOptions;

// What the first pass found, for the confirmation and the second pass.
struct BackupSummary {
  QString createdUtc;      // text of "createdUtc"; empty when missing
  qint64 libraryCount = 0;  // entries of "libraries"
  qint64 fileCount = 0;     // entries of "items" of the Library objects
  QuonDocumentSummary document;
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
