// libFuzzer target over the portable-document reader: both passes, the reader's checks
// and every item turned into a File with its media written into a temporary Documents
// folder. Any input ends in Files or a clear error; nothing is written outside the
// operation's own sub-folders, and removing them leaves nothing behind.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "app/exchange/portable/import_media_folders.h"
#include "app/exchange/portable/quon_transfer.h"

using namespace marrowvane;

namespace {

// In memory where there is such a folder: every media file is flushed to the disk.
const QString& documentsFolder() {
  static QTemporaryDir folder(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/quon-fuzz-XXXXXX") : QString());
  static const QString path = folder.path();
  return path;
}

bool isEmptyBelow(const QString& root) {
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  return !it.hasNext();
}

// Every written file sits directly in the sub-folder of its kind.
void requireInsideOperationFolders(const ImportMediaFolders& media) {
  for (const QString& path : media.written()) {
    bool inside = false;
    for (int kind = 0; kind < ImportMediaFolders::kKindCount; ++kind) {
      const QString& folder = media.folder(MediaKind(kind));
      if (!folder.isEmpty() && path.startsWith(folder + u'/') && !path.mid(folder.size() + 1).contains(u'/')) inside = true;
    }
    if (!inside) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  ImportMediaFolders::Options options;
  options.documentsFolder = documentsFolder();
  std::optional<TransferDocument> document;
  try {
    document = readTransferDocument(QuonSource::bytes(bytes), size % 2 == 1);
  } catch (const TransferFormatError&) {
    return 0;
  }
  // What the first pass accepted, the second reads: only invalid Base64, which the
  // first pass notes, may still stop it.
  if (document->isClipboard()) {
    try {
      (void)readClipboardPayload(*document);
    } catch (const TransferFormatError&) {
      __builtin_trap();
    }
    return 0;
  }
  std::optional<ImportMediaFolders> media;
  try {
    media.emplace(options);
    for (const SavedText& file : readTransferFiles(*document, TransferItemRules::import(false), *media)) {
      if (file.blocks().isEmpty()) __builtin_trap();  // never without a block
      (void)file.blocksJson();
    }
  } catch (const TransferFormatError&) {
    if (!document->invalidMedia()) __builtin_trap();
  } catch (const MediaStoreError&) {
  }
  if (media) {
    requireInsideOperationFolders(*media);
    media->removeWritten();
  }
  if (!isEmptyBelow(documentsFolder())) __builtin_trap();
  return 0;
}
