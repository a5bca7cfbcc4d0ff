#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <functional>
#include <stdexcept>

namespace marrowvane {

// A media file of a reader could not be written. what() is shown after the caller's
// prefix.
class ImportMediaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The new sub-folders one reader writes its media into: "<prefix><µs>" (for example
// "import_1712345678901234") inside "quon_images", "quon_pdfs", "quon_audio" and
// "quon_videos" of the Documents folder, the clock read anew for each. Each sub-folder
// is made by this object and did not exist before; every file goes into one of them
// under a name of the reader's own (one path component, checked), so nothing is ever
// written anywhere else.
//
// Blocking: create it and write with it off the GUI thread. One thread at a time.
// removeWritten() undoes a failed operation: the files written and the folders made.
class ImportMediaFolders {
 public:
  enum Kind { Image, Pdf, Audio, Video, kKindCount };

  struct Options {
    QString documentsFolder;                 // empty: the user's Documents folder
    QString prefix = QStringLiteral("import_");
    std::array<bool, kKindCount> kinds{true, true, true, true};  // which sub-folders to make
    std::function<qint64()> nowMicros;       // empty: the wall clock
    bool flush = true;                       // each file reaches the disk before write() returns
  };

  // Makes the sub-folders (and any missing parents); throws ImportMediaError.
  explicit ImportMediaFolders(Options options);
  ImportMediaFolders(const ImportMediaFolders&) = delete;
  ImportMediaFolders& operator=(const ImportMediaFolders&) = delete;

  // "quon_images", "quon_pdfs", "quon_audio" or "quon_videos".
  static QLatin1String folderName(Kind kind);
  // The sub-folder made for |kind|; empty when that kind was not asked for.
  const QString& folder(Kind kind) const { return folders_[kind]; }

  // Writes |bytes| as |fileName| into the sub-folder of |kind|, replacing a file this
  // operation wrote under that name, and returns the full path. |fileName| must be one
  // path component; throws ImportMediaError.
  QString write(Kind kind, const QString& fileName, const QByteArray& bytes);

  // Every file written, in order.
  const QStringList& written() const { return written_; }
  // Deletes every file written and every sub-folder made, ignoring failures.
  void removeWritten() noexcept;

 private:
  Options options_;
  std::array<QString, kKindCount> folders_;
  QStringList made_;  // folders this object created, parents first
  QStringList written_;
};

}  // namespace marrowvane
