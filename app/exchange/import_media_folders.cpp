/*
 * Gives one import its own new sub-folders, named by a prefix plus a microsecond count, under the
 * per-kind media folders of the Documents folder. It writes media files only into those
 * sub-folders and can undo its work. The constructor records every folder it makes in made_ and
 * removes them before rethrowing when a later step fails. write records each file in written_, and
 * removeWritten deletes those files and then the folders, deepest first. A caller constructs the
 * object, writes any number of files, and calls removeWritten only when the wider operation fails.
 */
#include "app/exchange/import_media_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace marrowvane {

namespace {

[[noreturn]] void fail(const QString& text) { throw ImportMediaError(text.toStdString()); }

// Rejects an empty name, "." and "..", either slash and NUL. Example: "a.png" passes, while
// "../a.png" and "sub/a.png" fail.
bool isOneComponent(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
         !name.contains(u'\\') && !name.contains(QChar(0));
}

// Makes |path| and the parents it lacks, remembering those it made.
void makePath(const QString& path, QStringList& made) {
  QStringList missing;
  QString at = QDir::cleanPath(path);
  // Walks up from the cleaned path and prepends each missing folder, so the list runs parents
  // first. The check against |at| stops at the root, whose parent is itself. Example: if only
  // "/home/u" exists, "/home/u/Documents/quon_images" yields [.../Documents,
  // .../Documents/quon_images].
  while (!at.isEmpty() && !QFileInfo::exists(at)) {
    missing.prepend(at);
    const QString parent = QFileInfo(at).path();
    if (parent == at) break;
    at = parent;
  }
  // Folders are made top-down, so each mkdir finds its parent. Those made before a failure are
  // already in |made| for the caller to remove.
  for (const QString& folder : missing) {
    if (!QDir().mkdir(folder)) fail(QStringLiteral("Cannot create the folder \"%1\".").arg(QFileInfo(folder).fileName()));
    made.append(folder);
  }
}

}  // namespace

// The kKindCount case and the final return keep the switch complete; any other value gets
// "quon_media".
QLatin1String ImportMediaFolders::folderName(Kind kind) {
  switch (kind) {
    case Image: return QLatin1String("quon_images");
    case Pdf: return QLatin1String("quon_pdfs");
    case Audio: return QLatin1String("quon_audio");
    case Video: return QLatin1String("quon_videos");
    case kKindCount: break;
  }
  return QLatin1String("quon_media");
}

ImportMediaFolders::ImportMediaFolders(Options options) : options_(std::move(options)) {
  if (options_.documentsFolder.isEmpty())
    options_.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!options_.nowMicros) options_.nowMicros = [] { return QDateTime::currentMSecsSinceEpoch() * 1000; };
  // Appending a digit tests the prefix as the start of a real folder name. An empty prefix passes
  // as "0"; one holding a slash or NUL fails.
  if (!isOneComponent(options_.prefix + u'0')) fail(QStringLiteral("Not a folder name: \"%1\"").arg(options_.prefix));
  try {
    for (int kind = 0; kind < kKindCount; ++kind) {
      if (!options_.kinds[kind]) continue;
      const QString parent = options_.documentsFolder + u'/' + folderName(Kind(kind));
      makePath(parent, made_);
      // A folder of that name already there (a second operation in the same
      // microsecond) is never shared: the next microsecond is tried.
      for (qint64 micros = options_.nowMicros();; ++micros) {
        const QString folder = parent + u'/' + options_.prefix + QString::number(micros);
        if (QDir().mkdir(folder)) {
          made_.append(folder);
          folders_[kind] = folder;
          break;
        }
        // mkdir failed and nothing is there, not even a dangling symlink. That is not a name
        // clash, so trying the next microsecond would not help.
        if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink())
          fail(QStringLiteral("Cannot create the folder \"%1\".").arg(options_.prefix + QString::number(micros)));
      }
    }
  } catch (...) {
    // Undoes partial work, such as an images sub-folder made before the PDF one failed, then
    // rethrows the original error.
    removeWritten();
    throw;
  }
}

QString ImportMediaFolders::write(Kind kind, const QString& fileName, const QByteArray& bytes) {
  if (kind < 0 || kind >= kKindCount || folders_[kind].isEmpty()) fail(QStringLiteral("No folder for this media."));
  if (!isOneComponent(fileName)) fail(QStringLiteral("Not a file name: \"%1\"").arg(fileName));
  const QString path = folders_[kind] + u'/' + fileName;
  QFile file(path);
  // The folder is this operation's own: a file there was written by it.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    fail(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString()));
  // Recorded right after open, which may have created or truncated the file, so a file whose write
  // fails is still removed. A second write under the same name is not listed twice.
  if (!written_.contains(path)) written_.append(path);
  if (file.write(bytes) != bytes.size() || !file.flush())
    fail(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString()));
  // flush() only hands Qt's buffer to the OS; fsync, run only when options_.flush is set, waits
  // for the disk.
  if (options_.flush && ::fsync(file.handle()) != 0)
    fail(QStringLiteral("Cannot write \"%1\": the disk did not confirm it.").arg(fileName));
  file.close();
  // close() can fail as well, so its error is checked before the path is returned as written.
  if (file.error() != QFileDevice::NoError) fail(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString()));
  return path;
}

// Catches everything to stay noexcept, since it runs inside catch blocks. Afterwards folders_ is
// empty, so write throws "No folder for this media."
void ImportMediaFolders::removeWritten() noexcept {
  try {
    for (const QString& path : written_) QFile::remove(path);
    written_.clear();
    // Deepest first; a folder that is not empty (someone else's file) stays.
    for (qsizetype i = made_.size() - 1; i >= 0; --i) QDir().rmdir(made_[i]);
    made_.clear();
    folders_ = {};
  } catch (...) {
  }
}

}  // namespace marrowvane
