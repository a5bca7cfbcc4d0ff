// libFuzzer target over the backup reader: the input as a backup file, its first pass
// (the checks and the counts) and, when that passes, the second (media written into a
// temporary Documents folder, every row built), with buffers of a size picked from the
// input so that chunk seams and the spill of large media are crossed. Any input ends in
// rows or a clear error; the second pass never meets what the first refused, writes
// nothing outside the restore's own sub-folders and leaves no temporary file behind.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "app/exchange/portable/import_media_folders.h"
#include "app/exchange/backup/quon_backup_reader.h"
#include "app/exchange/portable/quon_transfer.h"

using namespace marrowvane;

namespace {

// In memory where there is such a folder: every media file is flushed to the disk.
const QString& workFolder() {
  static QTemporaryDir folder(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/quon-backup-fuzz-XXXXXX") : QString());
  static const QString path = folder.path();
  return path;
}

// Every file below |documents| sits directly in one of the restore's sub-folders.
void requireInsideRestoreFolders(const QString& documents, const ImportMediaFolders& media) {
  QDirIterator it(documents, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    bool inside = false;
    for (int kind = 0; kind < ImportMediaFolders::kKindCount; ++kind) {
      const QString& folder = media.folder(MediaKind(kind));
      if (!folder.isEmpty() && path.startsWith(folder + u'/') && !path.mid(folder.size() + 1).contains(u'/')) inside = true;
    }
    if (!inside) __builtin_trap();
  }
}

BackupReadOptions optionsFor(size_t size) {
  switch (size % 3) {
    case 0: return BackupReadOptions{};
    case 1: return BackupReadOptions{16, 4, 8, 2, 16};
    default: return BackupReadOptions{97, 64, 300};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString input = workFolder() + QStringLiteral("/input.quonbackup");
  const QString documents = workFolder() + QStringLiteral("/documents");
  {
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) __builtin_trap();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  const BackupReadOptions options = optionsFor(size);
  BackupSummary summary;
  try {
    summary = readBackupSummary(input, {}, options);
  } catch (const TransferFormatError&) {
    return 0;
  }
  if (summary.libraryCount <= 0) __builtin_trap();  // a passed file has Libraries

  ImportMediaFolders::Options folders;
  folders.documentsFolder = documents;
  folders.prefix = QStringLiteral("restore_");
  {
    ImportMediaFolders media(folders);
    try {
      const RestoreRows rows = readBackupRows(input, summary, media, {}, options);
      if (rows.libraries.size() > summary.libraryCount || rows.files.size() > summary.fileCount) __builtin_trap();
      for (const SavedText& file : rows.files) {
        if (file.blocks().isEmpty() || file.quonFileId().isEmpty()) __builtin_trap();
        (void)file.blocksJson();
      }
    } catch (const MediaStoreError&) {
      // Two media of one name cannot happen; anything else of the disk may.
    }
    // The first pass checked everything the second reads: no TransferFormatError here.
    requireInsideRestoreFolders(documents, media);
  }
  QDir(documents).removeRecursively();
  return 0;
}
