#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <stdexcept>

#include "app/core/store/quon_ids.h"

class QFile;

namespace marrowvane {

// The four kinds of stored media, each with its folder in the Documents folder.
enum class MediaKind { Image, Pdf, Audio, Video };

// A file could not be put into the media store. what() is the text shown to the user
// after the action's own prefix ("Could not save item: ").
class MediaStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The media store: "quon_images", "quon_pdfs", "quon_audio" and "quon_videos" in the
// user's Documents folder, and the one writer into them. Blocks refer to their files
// by full path; nothing else records which file belongs to which File.
//
// Every writer here blocks on the disk: call it off the GUI thread (QtConcurrent). A
// MediaStore holds no mutable state, so one object may serve several threads at once.
// A writer makes the folder (and any missing parents) when it is missing, never
// replaces an existing file, and leaves nothing behind when it fails.
//
//   const MediaStore media;
//   const QString path = media.storeCopy(MediaKind::Pdf, "/home/ada/My Report (2).pdf");
//   // .../Documents/quon_pdfs/quon_1712345678901234_My_Report__2_.pdf
//
// Other writers (import, restore, built-in Libraries, signing) name their own files
// and may put them into a sub-folder of a kind's folder:
//   media.writeBytes(MediaKind::Image, bytes, "photo.png", "import_1712345678901234");
class MediaStore {
 public:
  struct Options {
    QString documentsFolder;                      // empty: the user's Documents folder
    QuonIdSource clock = QuonIdSource::system();  // the time in names; image names' random part
  };

  MediaStore();
  explicit MediaStore(Options options);

  // "quon_images", "quon_pdfs", "quon_audio" or "quon_videos".
  static QLatin1String folderName(MediaKind kind);
  const QString& documentsFolder() const { return documents_; }
  // The clock and randomness the names are made from.
  const QuonIdSource& clock() const { return clock_; }
  // The kind's folder, or |subFolder| inside it; not created here. |subFolder| must
  // be one path component (MediaStoreError otherwise).
  QString folderPath(MediaKind kind, const QString& subFolder = {}) const;

  // --- names the editor gives ---
  // "quon_", the clock in microseconds, "_", a secure-random number from 0 to
  // 4294967295 in decimal, ".png" (whatever the bytes hold).
  QString newImageFileName() const;
  // "quon_", the clock in microseconds, "_", sanitizedBaseName(kind, sourcePath).
  QString newFileName(MediaKind kind, const QString& sourcePath) const;
  // Two sanitised names with one character rule: every character other than A-Z, a-z,
  // 0-9, ".", "_", space and "-" turned into "_", then each run of white space into
  // one "_". They differ on purpose in what they start from.
  //
  // A chosen file's name: only the part of |sourcePath| after its last "/" or "\", so
  // the result is one path component. Nothing left: "document.pdf", "audio" or "video"
  // (an image has no sanitised name: "image").
  static QString sanitizedBaseName(MediaKind kind, const QString& sourcePath);
  // A name made from a title, which is no path: the whole of |title|, a "/" or "\" in
  // it one more character turned into "_". May be empty.
  static QString sanitizedTitle(const QString& title);
  // The part of a stored or chosen path after its last "/" or "\".
  static QString baseName(const QString& path);

  // --- writers (blocking) ---
  using Progress = std::function<void(qint64 bytesDone)>;
  // Writes |bytes| as |fileName| into the kind's folder (or its |subFolder|), flushed
  // to the disk unless |flushNow| is false (the caller then flushes all it wrote at
  // once, with flushToDisk), and returns the full path. Fails when the name is taken.
  QString writeBytes(MediaKind kind, const QByteArray& bytes, const QString& fileName,
                     const QString& subFolder = {}, bool flushNow = true) const;
  // Waits until the files at |paths| are on the disk.
  static void flushToDisk(const QStringList& paths);
  // Copies the file at |sourcePath| in the same way; the source stays where it is.
  // |progress| (any thread) hears the bytes copied so far.
  QString copyFile(MediaKind kind, const QString& sourcePath, const QString& fileName, const QString& subFolder = {},
                   const Progress& progress = {}) const;
  // Moves the file at |sourcePath| in (renamed on the same disk, else copied and
  // removed), not flushed; the caller flushes it with flushToDisk.
  QString moveFile(MediaKind kind, const QString& sourcePath, const QString& fileName, const QString& subFolder = {}) const;

  // The editor's pending items, each under a new name of the forms above (taken again
  // with a later clock while a file of that name exists).
  QString storeImage(const QByteArray& bytes) const;
  QString storeCopy(MediaKind kind, const QString& sourcePath, const Progress& progress = {}) const;

  // An empty path does nothing; otherwise the file is deleted when it exists. Every
  // failure is swallowed.
  static void deleteIfPresent(const QString& path) noexcept;

  // How much is copied at a time; tests make it small so that progress shows.
  static void setCopyChunkSize(qint64 bytes);

 private:
  enum class Outcome { Written, NameTaken };
  Outcome write(MediaKind kind, const QString& fileName, const QString& subFolder,
                const std::function<void(QFile& target)>& fill, bool flush, QString* path) const;
  QString ensureFolder(MediaKind kind, const QString& subFolder) const;

  QString documents_;
  QuonIdSource clock_;
};

}  // namespace marrowvane
