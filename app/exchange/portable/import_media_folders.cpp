/*
 * Gives one import its own new sub-folders inside the media folders a MediaStore lays out, writes
 * files into them through that store, and can undo its work. The store supplies each kind's folder
 * path and checks sub-folder names. The constructor records every folder it makes in made_ and
 * removes them if a later step fails. write appends each path to written_, flushWritten sends
 * those files to disk in one call, and removeWritten deletes the files and then the folders,
 * deepest first.
 */
#include "app/exchange/portable/import_media_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/core/store/app_closing.h"

namespace marrowvane {

namespace {

[[noreturn]] void fail(const QString& text) { throw MediaStoreError(text.toStdString()); }

// Only the Documents folder is set; the other MediaStore options keep their defaults.
MediaStore::Options storeOptions(const QString& documentsFolder) {
  MediaStore::Options options;
  options.documentsFolder = documentsFolder;
  return options;
}

// Makes |path| and the parents it lacks, remembering those it made.
void makePath(const QString& path, QStringList& made) {
  QStringList missing;
  QString at = QDir::cleanPath(path);
  // Collects the missing folders parents first and stops at the root, whose parent is itself.
  while (!at.isEmpty() && !QFileInfo::exists(at)) {
    missing.prepend(at);
    const QString parent = QFileInfo(at).path();
    if (parent == at) break;
    at = parent;
  }
  for (const QString& folder : missing) {
    if (!QDir().mkdir(folder)) fail(QStringLiteral("Cannot create the folder \"%1\".").arg(QFileInfo(folder).fileName()));
    made.append(folder);
  }
}

}  // namespace

// The store is built in the initialiser list, before the loop, because folderPath is needed for
// every kind.
ImportMediaFolders::ImportMediaFolders(Options options) : store_(storeOptions(options.documentsFolder)) {
  if (!options.nowMicros) options.nowMicros = [] { return QDateTime::currentMSecsSinceEpoch() * 1000; };
  try {
    for (int kind = 0; kind < kKindCount; ++kind) {
      if (!options.kinds[size_t(kind)]) continue;
      makePath(store_.folderPath(MediaKind(kind)), made_);
      // A folder of that name already there (a second operation in the same
      // microsecond) is never shared: the next microsecond is tried.
      for (qint64 micros = options.nowMicros();; ++micros) {
        const QString name = options.prefix + QString::number(micros);
        const QString folder = store_.folderPath(MediaKind(kind), name);  // checks it is one component
        if (QDir().mkdir(folder)) {
          made_.append(folder);
          // subFolders_ keeps just the name that writeBytes takes; folders_ keeps the full path.
          subFolders_[size_t(kind)] = name;
          folders_[size_t(kind)] = folder;
          break;
        }
        if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink())
          fail(QStringLiteral("Cannot create the folder \"%1\".").arg(name));
      }
    }
  } catch (...) {
    removeWritten();
    throw;
  }
}

QString ImportMediaFolders::write(MediaKind kind, const QString& fileName, const QByteArray& bytes) {
  // Stops before each file once the app is closing. Files written before that stay in written_ for
  // removeWritten.
  app_closing::throwIfStopping();
  const size_t at = size_t(kind);
  if (at >= size_t(kKindCount) || subFolders_[at].isEmpty()) fail(QStringLiteral("No folder for this media."));
  const QString path = store_.writeBytes(kind, bytes, fileName, subFolders_[at], false);
  // Every returned path is appended, so a name written twice appears twice in written_.
  written_.append(path);
  return path;
}

// Flushes every file written so far in one call.
void ImportMediaFolders::flushWritten() const { MediaStore::flushToDisk(written_); }

// Catches everything to stay noexcept. Clearing subFolders_ makes any later write fail with "No
// folder for this media."
void ImportMediaFolders::removeWritten() noexcept {
  try {
    for (const QString& path : written_) MediaStore::deleteIfPresent(path);
    written_.clear();
    // Deepest first; a folder that is not empty (someone else's file) stays.
    for (qsizetype i = made_.size() - 1; i >= 0; --i) QDir().rmdir(made_[i]);
    made_.clear();
    subFolders_ = {};
    folders_ = {};
  } catch (...) {
  }
}

}  // namespace marrowvane
