/*
 * Places media files into one folder per kind under a documents folder, and refuses any file or
 * sub-folder name that is not a single path component. writeBytes, copyFile, storeImage and
 * storeCopy all go through the private write(). It creates the folder, opens the target with
 * NewOnly and runs a fill callback that supplies the bytes. It can then fsync, and it removes the
 * partial file if anything throws after the open. writeBytes and copyFile fail when their given
 * name is taken, while storeImage and storeCopy keep making clock-based names until one is free.
 * The only shared state is the atomic copy chunk size.
 */
#include "app/file/media/media_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <unistd.h>

#include "app/core/store/app_closing.h"

namespace marrowvane {

namespace {

// Read once per copy to size the buffer. It is atomic because setCopyChunkSize may run while other
// threads copy.
std::atomic<qint64> copyChunkSize{4 * 1024 * 1024};

// A name that stays one entry of its folder: no separator, not "." or "..".
bool isOneComponent(const QString& name) {
  // An empty name, "." or ".." would stand for the folder itself or its parent, and a separator
  // would reach into another folder. E.g. "a/b.png" and ".." fail, while "..png" passes.
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

// Throws MediaStoreError quoting the refused name. Callers run it before a name or sub-folder is
// joined onto a path.
void requireOneComponent(const QString& name) {
  if (!isOneComponent(name)) throw MediaStoreError(QStringLiteral("Not a file name: \"%1\"").arg(name).toStdString());
}

// Checks code points, so any character outside this ASCII set, accented letters included, is
// replaced by the caller.
bool isKeptCharacter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == ' ' || c == '-';
}

// The message reads: what "name": reason, e.g. Cannot write "photo.png": a file of that name
// exists. Being noreturn lets storeImage and storeCopy end without a return.
[[noreturn]] void fail(const char* what, const QString& name, const QString& reason) {
  throw MediaStoreError(QStringLiteral("%1 \"%2\": %3").arg(QLatin1String(what), name, reason).toStdString());
}

}  // namespace

MediaStore::MediaStore() : MediaStore(Options{}) {}

MediaStore::MediaStore(Options options) : documents_(std::move(options.documentsFolder)), clock_(std::move(options.clock)) {
  // An empty folder in Options selects the platform's writable Documents location.
  if (documents_.isEmpty()) documents_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QLatin1String MediaStore::folderName(MediaKind kind) {
  switch (kind) {
    case MediaKind::Image: return QLatin1String("quon_images");
    case MediaKind::Pdf: return QLatin1String("quon_pdfs");
    case MediaKind::Audio: return QLatin1String("quon_audio");
    case MediaKind::Video: return QLatin1String("quon_videos");
  }
  // Reached only by a value outside the four enumerators, since each case returns.
  return QLatin1String("quon_media");
}

QString MediaStore::folderPath(MediaKind kind, const QString& subFolder) const {
  QString path = documents_ + u'/' + folderName(kind);
  if (!subFolder.isEmpty()) {
    requireOneComponent(subFolder);
    path += u'/' + subFolder;
  }
  return path;
}

QString MediaStore::baseName(const QString& path) {
  // Whichever separator comes last wins. lastIndexOf gives -1 when there is none, so cut + 1 is 0
  // and the whole string comes back. E.g. "a/b\c.pdf" gives "c.pdf", and "dir/" gives "".
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return path.mid(cut + 1);
}

namespace {

// The character rule both sanitised names share.
QString sanitizedCharacters(const QString& base) {
  QString kept;
  kept.reserve(base.size());
  for (qsizetype i = 0; i < base.size(); ++i) {
    const QChar c = base[i];
    // A character outside the basic plane is two UTF-16 units but one character.
    if (c.isHighSurrogate() && i + 1 < base.size() && base[i + 1].isLowSurrogate()) ++i;
    kept += isKeptCharacter(c.unicode()) ? c : QChar(u'_');
  }
  // Only blanks are left as white space; each run of them becomes one "_".
  QString name;
  name.reserve(kept.size());
  // E.g. "My Report (2).pdf" becomes "My Report _2_.pdf" after the first pass and
  // "My_Report__2_.pdf" after this one; "a   b" gives "a_b".
  for (qsizetype i = 0; i < kept.size(); ++i) {
    if (kept[i] == u' ') {
      while (i + 1 < kept.size() && kept[i + 1] == u' ') ++i;
      name += u'_';
    } else {
      name += kept[i];
    }
  }
  return name;
}

}  // namespace

QString MediaStore::sanitizedBaseName(MediaKind kind, const QString& sourcePath) {
  // Only the base name: a chosen path like "..\..\x.pdf" can never leave the folder.
  const QString name = sanitizedCharacters(baseName(sourcePath));
  // Every input character yields at least one output character, so the result is empty only when
  // the base name is, e.g. for a path ending in a separator.
  if (!name.isEmpty()) return name;
  switch (kind) {
    case MediaKind::Pdf: return QStringLiteral("document.pdf");
    case MediaKind::Audio: return QStringLiteral("audio");
    case MediaKind::Video: return QStringLiteral("video");
    case MediaKind::Image: break;
  }
  return QStringLiteral("image");
}

QString MediaStore::sanitizedTitle(const QString& title) { return sanitizedCharacters(title); }

QString MediaStore::newImageFileName() const {
  // Each call reads the clock and a random number afresh, so each retry in storeImage tries
  // another name.
  return QStringLiteral("quon_%1_%2.png").arg(clock_.nowMicros()).arg(clock_.random32());
}

QString MediaStore::newFileName(MediaKind kind, const QString& sourcePath) const {
  // E.g. the clock at 1000 and "/x/My Report (2).pdf" give "quon_1000_My_Report__2_.pdf".
  return QStringLiteral("quon_%1_").arg(clock_.nowMicros()) + sanitizedBaseName(kind, sourcePath);
}

QString MediaStore::ensureFolder(MediaKind kind, const QString& subFolder) const {
  const QString folder = folderPath(kind, subFolder);
  // mkpath also makes missing parents and succeeds when the folder already exists. The message
  // names only the last component.
  if (!QDir().mkpath(folder))
    throw MediaStoreError(QStringLiteral("Cannot create the folder \"%1\"").arg(baseName(folder)).toStdString());
  return folder;
}

MediaStore::Outcome MediaStore::write(MediaKind kind, const QString& fileName, const QString& subFolder,
                                      const std::function<void(QFile&)>& fill, bool flush, QString* path) const {
  // Checked before ensureFolder, so a bad name creates no folder.
  requireOneComponent(fileName);
  const QString target = ensureFolder(kind, subFolder) + u'/' + fileName;
  QFile file(target);
  // NewOnly: an existing file (or a link planted under the name) is never written.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    // A dangling link reports exists() as false, hence the isSymLink check. Any other open failure
    // throws.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) return Outcome::NameTaken;
    fail("Cannot write", fileName, file.errorString());
  }
  try {
    // fill may throw on a short write, a failed read or the app closing; the catch removes the
    // partial file.
    fill(file);
    // Qt's own buffer must reach the OS first, since fsync cannot see bytes still held in it.
    if (!file.flush()) fail("Cannot write", fileName, file.errorString());
    if (flush && ::fsync(file.handle()) != 0) fail("Cannot write", fileName, QStringLiteral("the disk did not confirm"));
    file.close();
    // close can itself fail while writing buffered data, and that failure shows only in error().
    if (file.error() != QFileDevice::NoError) fail("Cannot write", fileName, file.errorString());
  } catch (...) {
    file.close();
    // Removed after close, then the original exception propagates to the caller.
    QFile::remove(target);
    throw;
  }
  *path = target;
  return Outcome::Written;
}

QString MediaStore::writeBytes(MediaKind kind, const QByteArray& bytes, const QString& fileName,
                               const QString& subFolder, bool flushNow) const {
  QString path;
  auto fill = [&](QFile& file) {
    // A short write throws from inside fill, so write removes the file.
    if (file.write(bytes) != bytes.size()) fail("Cannot write", fileName, file.errorString());
  };
  // The given name is not retried: a taken name is an error here.
  if (write(kind, fileName, subFolder, fill, flushNow, &path) == Outcome::NameTaken)
    fail("Cannot write", fileName, QStringLiteral("a file of that name exists"));
  return path;
}

void MediaStore::flushToDisk(const QStringList& paths) {
  // Once all are written: the disk has been writing them back meanwhile, where a flush
  // after each file waits for it each time. (A flush of the whole file system would
  // wait for everyone else's writes too.)
  for (const QString& path : paths) {
    // Opened only to get a descriptor for fsync. The first failure throws, and the paths after it
    // are not flushed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || ::fsync(file.handle()) != 0)
      fail("Cannot write", baseName(path), QStringLiteral("the disk did not confirm"));
  }
}

namespace {

// Opened before the target is made, so that a missing source leaves nothing behind.
struct CopySource {
  explicit CopySource(const QString& path) : file(path), name(MediaStore::baseName(path)) {
    // The folder check comes first so that a folder is reported as "it is a folder" rather than
    // with the open error.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
      fail("Cannot read", name, QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : file.errorString());
  }

  void copyInto(QFile& target, const MediaStore::Progress& progress) {
    // storeCopy hands the same source to every naming attempt, so each attempt must start from the
    // beginning.
    file.seek(0);
    // One buffer per copy, sized by the chunk setting current at that moment.
    QByteArray buffer(qsizetype(copyChunkSize.load()), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
      // A copy of gigabytes stops within one chunk when the app closes; the writer
      // then removes what it wrote.
      app_closing::throwIfStopping();
      // A read of 0 means end of file and a negative one an error.
      const qint64 read = file.read(buffer.data(), buffer.size());
      if (read < 0) fail("Cannot read", name, file.errorString());
      if (read == 0) break;
      if (target.write(buffer.constData(), read) != read) fail("Cannot write", MediaStore::baseName(target.fileName()), target.errorString());
      done += read;
      // The count is cumulative: with 4 MiB chunks, a 10 MiB file reports 4, 8 and then 10 MiB, in
      // bytes.
      if (progress) progress(done);
    }
  }

  QFile file;
  QString name;
};

}  // namespace

QString MediaStore::copyFile(MediaKind kind, const QString& sourcePath, const QString& fileName,
                             const QString& subFolder, const Progress& progress) const {
  CopySource source(sourcePath);
  QString path;
  auto fill = [&](QFile& target) { source.copyInto(target, progress); };
  // Copies are not fsynced here; the caller flushes them with flushToDisk.
  if (write(kind, fileName, subFolder, fill, false, &path) == Outcome::NameTaken)
    fail("Cannot write", fileName, QStringLiteral("a file of that name exists"));
  return path;
}

QString MediaStore::moveFile(MediaKind kind, const QString& sourcePath, const QString& fileName,
                             const QString& subFolder) const {
  requireOneComponent(fileName);
  const QString target = ensureFolder(kind, subFolder) + u'/' + fileName;
  // The same dangling-link check as in write.
  if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
    fail("Cannot write", fileName, QStringLiteral("a file of that name exists"));
  // Never replaces what is there: a name taken meanwhile makes it fail.
  QFile source(sourcePath);
  if (!source.rename(target)) fail("Cannot write", fileName, source.errorString());
  return target;
}

namespace {
// A name is made from the clock: a later clock gives a new one.
constexpr int kNameAttempts = 50;
}  // namespace

QString MediaStore::storeImage(const QByteArray& bytes) const {
  auto fill = [&](QFile& file) {
    if (file.write(bytes) != bytes.size()) fail("Cannot write", baseName(file.fileName()), file.errorString());
  };
  QString path;
  // Tries up to kNameAttempts names. NameTaken moves on to the next name, and any other failure
  // throws at once.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    if (write(MediaKind::Image, newImageFileName(), {}, fill, true, &path) == Outcome::Written) return path;
  fail("Cannot write", folderName(MediaKind::Image), QStringLiteral("no free file name"));
}

QString MediaStore::storeCopy(MediaKind kind, const QString& sourcePath, const Progress& progress) const {
  // One source is opened for all attempts, and copyInto rewinds it each time.
  CopySource source(sourcePath);
  auto fill = [&](QFile& target) { source.copyInto(target, progress); };
  QString path;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    if (write(kind, newFileName(kind, sourcePath), {}, fill, false, &path) == Outcome::Written) return path;
  fail("Cannot write", folderName(kind), QStringLiteral("no free file name"));
}

void MediaStore::deleteIfPresent(const QString& path) noexcept {
  // An empty path returns before QFileInfo is consulted.
  if (path.isEmpty()) return;
  try {
    QFileInfo info(path);
    // A folder at the path is left alone, and the result of remove is ignored.
    if (info.exists() && !info.isDir()) QFile::remove(path);
  } catch (...) {
  }
}

// Clamped to at least 1, since a zero-sized buffer would read 0 bytes at once and end every copy
// empty.
void MediaStore::setCopyChunkSize(qint64 bytes) { copyChunkSize.store(std::max<qint64>(bytes, 1)); }

}  // namespace marrowvane
