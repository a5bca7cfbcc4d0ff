/*
 * Reads a backup file in two calls that share one BackupSummary. readBackupSummary runs the
 * document reader over the file to check it and count its Libraries and Files. readBackupRows then
 * opens the same path again and hands the summary's document back to the reader, which builds the
 * restore rows and writes the media. restoreConfirmationText turns a summary into the text the
 * user confirms between the two passes, so readBackupRows needs a summary made by
 * readBackupSummary for that same path.
 */
#include "app/exchange/backup/quon_backup_reader.h"

#include <QFileInfo>
#include <QStringList>
#include <string>

#include "app/exchange/portable/import_media_folders.h"
#include "app/exchange/portable/quon_transfer.h"

namespace marrowvane {

BackupSummary readBackupSummary(const QString& path, const BackupReadProgress& progress,
                                const BackupReadOptions& options) {
  const QuonSource source = QuonSource::file(path);
  // A zero-byte regular file is rejected before any parsing, so it gets the kEmpty text instead of
  // a parse error; a path that is not a regular file goes on to the reader.
  if (const QFileInfo info(path); info.isFile() && info.size() == 0) throw TransferFormatError(quon_backup::kEmpty);
  BackupSummary summary;
  summary.document = summarizeQuonDocument(QuonFormat::Backup, source, TransferItemRules::restore(), progress, options);
  const QuonDocumentSummary& document = summary.document;
  // The top-level "format" must be a string equal to quon_backup::kFormat. A missing member, a
  // number or any other string gives kNotValid, and so does a document whose root is not an
  // object.
  const auto format = document.top.find("format");
  if (!document.rootObject || format == document.top.end() || !format->is_string() ||
      format->get_ref<const std::string&>() != quon_backup::kFormat)
    throw TransferFormatError(quon_backup::kNotValid);
  // The checks run in order (format, then a non-empty libraries array, then media), so a file that
  // fails several reports only the first.
  if (!document.librariesArray || document.libraryCount == 0) throw TransferFormatError(quon_backup::kNoLibraries);
  if (document.invalidMedia) throw TransferFormatError(quon_transfer::kInvalidBase64);
  // Per BackupSummary, this is empty when the member is missing, and restoreConfirmationText then
  // leaves out its "Created" line.
  summary.createdUtc = transferText(document.top, "createdUtc");
  summary.libraryCount = document.libraryCount;
  summary.fileCount = document.fileCount;
  return summary;
}

RestoreRows readBackupRows(const QString& path, const BackupSummary& summary, ImportMediaFolders& media,
                           const BackupReadProgress& progress, const BackupReadOptions& options,
                           const QuonIdSource& ids) {
  // A new file source is made from |path|, so this pass reads the file from its start;
  // summary.document carries the first pass's findings into it.
  return readQuonDocument(QuonFormat::Backup, QuonSource::file(path), summary.document, TransferItemRules::restore(),
                          media, 0, quon_backup::kChanged, progress, options, ids);
}

QString restoreConfirmationText(const BackupSummary& summary, const QString& fileName) {
  QStringList lines;
  lines << QStringLiteral("Backup: ") + fileName;
  // Example: a summary with no createdUtc, 2 Libraries and 5 Files gives "Backup: <name>",
  // "Libraries: 2", "Files: 5", a blank line and the warning, joined by newlines.
  if (!summary.createdUtc.isEmpty()) lines << QStringLiteral("Created: ") + summary.createdUtc;
  lines << QStringLiteral("Libraries: ") + QString::number(summary.libraryCount);
  lines << QStringLiteral("Files: ") + QString::number(summary.fileCount);
  lines << QString();
  lines << QStringLiteral(
      "Restore will replace all Libraries, Files, pictures, PDFs, and QUON settings currently on this device with the "
      "contents of this backup.");
  return lines.join(u'\n');
}

}  // namespace marrowvane
