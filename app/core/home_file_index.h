#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "app/core/saved_text.h"

namespace marrowvane {

// The Folder filter value that passes only Files without that folder.
inline constexpr QLatin1String kUnfiledFolder("__unfiled__");

// What the home screen shows of its Files: the Library, the search text, the two
// folder filters and the sort mode.
struct HomeFileFilter {
  qint64 libraryId = 1;
  QString searchText{};
  QString folder1{};  // empty: all; kUnfiledFolder: Files without Folder 1; else a folder name
  QString folder2{};
  QString sortMode = QStringLiteral("alphabetical");  // only "folder" sorts by folders

  bool operator==(const HomeFileFilter&) const = default;
};

// The search text in lower case, split at every run of white space, without empty pieces.
QStringList homeSearchTokens(const QString& searchText);
// "1 result", "0 results", "2 results".
QString homeResultCountText(qsizetype visibleFiles);

// A read-only snapshot of the session's Files, prepared once so that each keystroke
// in the search field only filters: the lower-case texts the search and the sort
// compare are made here, and both sort orders are computed over all Files up front,
// so a filter pass keeps their order and never sorts.
//
// Building it takes tens of milliseconds for 100,000 Files: do it off the GUI thread.
// A built index is immutable and may be read from any thread.
class HomeFileIndex {
 public:
  explicit HomeFileIndex(QList<SavedText> files = {});

  const QList<SavedText>& files() const { return files_; }
  qsizetype size() const { return files_.size(); }
  const SavedText& file(qsizetype position) const { return files_[position]; }

  // The trimmed, non-empty Folder 1 (or Folder 2) values of the Library's Files, each
  // text once (letter case counts), ordered by their lower-case forms.
  QStringList folder1Choices(qint64 libraryId) const;
  QStringList folder2Choices(qint64 libraryId) const;

  // Positions in files() of the Files that pass |filter|, in display order.
  std::vector<qsizetype> visibleFiles(const HomeFileFilter& filter) const;

 private:
  // Lower-case forms; folders untrimmed, empty when the File has none.
  struct Keys {
    QString name;
    QString content;
    QString folder;
    QString folder2;
  };

  QStringList folderChoices(qint64 libraryId, bool second) const;

  QList<SavedText> files_;
  std::vector<Keys> keys_;
  std::vector<qsizetype> byName_;
  std::vector<qsizetype> byFolder_;
};

}  // namespace marrowvane
