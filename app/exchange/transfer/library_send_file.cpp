/*
 * Writes a whole Library's transfer document to a temporary file so it can then be uploaded as a
 * stream. librarySendFilePath builds the name from a microsecond clock in the given or the system
 * temporary folder. writeLibrarySendFile creates that file exclusively, streams the document into
 * it and flushes after each File; on any exception it deletes the file and rethrows.
 */
#include "app/exchange/transfer/library_send_file.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace marrowvane {

QString librarySendFilePath(const QString& folder, qint64 nowMicros) {
  const QString root = folder.isEmpty() ? QDir::tempPath() : folder;
  // Example: nowMicros 1234 with an empty folder gives "quon_send_1234.quon" in QDir::tempPath().
  return QDir(root).filePath(QStringLiteral("quon_send_%1.quon").arg(nowMicros));
}

void writeLibrarySendFile(const QString& path, const TransferHeader& header, const QList<SavedText>& files,
                          const std::function<void(int)>& afterItem) {
  QFile file(path);
  // New only, owner-only from the moment it exists: the temporary folder is shared.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw std::runtime_error(QStringLiteral("Cannot create the temporary file: %1").arg(file.errorString()).toStdString());
  try {
    const TransferSink sink = deviceSink(file);
    writeTransferDocument(sink, header, files, [&](int written) {
      // Flushing inside the per-File callback reports a write error at the File that caused it,
      // before afterItem counts that File as written.
      if (!file.flush())
        throw std::runtime_error(QStringLiteral("Cannot write the temporary file: %1").arg(file.errorString()).toStdString());
      if (afterItem) afterItem(written);
    });
    if (!file.flush())
      throw std::runtime_error(QStringLiteral("Cannot write the temporary file: %1").arg(file.errorString()).toStdString());
    file.close();
  } catch (...) {
    file.close();
    // Only reached once this call has created the file itself, so it never deletes a file that was
    // there before.
    QFile::remove(path);
    throw;
  }
}

}  // namespace marrowvane
