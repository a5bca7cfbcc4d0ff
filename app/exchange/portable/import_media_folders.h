#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <functional>

#include "app/file/media/media_store.h"

namespace marrowvane {

// The new sub-folders one reader writes its media into: "<prefix><µs>" (for example
// "import_1712345678901234") inside "quon_images", "quon_pdfs", "quon_audio" and
// "quon_videos" of the Documents folder, the clock read anew for each. Each sub-folder
// is made by this object and did not exist before; every file goes through the media
// store's writer into one of them under a name of the reader's own (one path
// component, a name never used twice), so nothing is ever written anywhere else.
//
// Blocking: create it and write with it off the GUI thread. One thread at a time.
// Failures throw MediaStoreError. removeWritten() undoes a failed operation: the files
// written and the folders made.
class ImportMediaFolders {
 public:
  static constexpr int kKindCount = 4;

  struct Options {
    QString documentsFolder;                 // empty: the user's Documents folder
    QString prefix = QStringLiteral("import_");
    std::array<bool, kKindCount> kinds{true, true, true, true};  // by MediaKind: which sub-folders to make
    std::function<qint64()> nowMicros;       // empty: the wall clock
  };

  // Makes the sub-folders (and any missing parents).
  explicit ImportMediaFolders(Options options);
  ImportMediaFolders(const ImportMediaFolders&) = delete;
  ImportMediaFolders& operator=(const ImportMediaFolders&) = delete;

  // The sub-folder made for |kind|; empty when that kind was not asked for.
  const QString& folder(MediaKind kind) const { return folders_[size_t(kind)]; }

  // Writes |bytes| as |fileName| into the sub-folder of |kind| and returns the full
  // path. |fileName| must be one path component not written before.
  QString write(MediaKind kind, const QString& fileName, const QByteArray& bytes);
  // Notes |path|, written into one of the sub-folders by someone else (the document
  // reader's own workers), as written here.
  void noteWritten(const QString& path) { written_.append(path); }
  // Waits until everything written is on the disk; before the rows naming it are stored.
  void flushWritten() const;

  // Every file written, in order.
  const QStringList& written() const { return written_; }
  // Deletes every file written and every folder made, ignoring failures.
  void removeWritten() noexcept;

 private:
  MediaStore store_;
  std::array<QString, kKindCount> subFolders_;  // the sub-folders' names
  std::array<QString, kKindCount> folders_;     // their paths
  QStringList made_;                            // folders this object created, parents first
  QStringList written_;
};

}  // namespace marrowvane
