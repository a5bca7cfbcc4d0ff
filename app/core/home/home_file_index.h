#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "app/core/store/plovex_database.h"
#include "app/core/store/saved_text.h"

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

// A read-only snapshot of the session's Files, prepared once so that a keystroke in
// the search field only filters:
// - the searched text of a File is its name, content, Folder 1 and Folder 2 in lower
//   case (an empty folder as the word "unfiled"). The index keeps the names in lower
//   case, but not the contents: a content is searched where it is, with ASCII letters
//   lowered on the fly, and only a content with capitals beyond ASCII gets a
//   lower-case copy. A bit for each letter of each content lets a search pass over
//   Files that lack a letter of its word;
// - folders are numbered, so the folder filters compare numbers, and a word is looked
//   for once in each distinct folder;
// - both sort orders and the folder choices of every Library are made up front, so a
//   filter pass keeps an order and never sorts.
//
// Building one for 100,000 Files takes some tens of milliseconds, and the reading of
// every content that a search needs as much again, on threads of their own that go on
// after the constructor returned; a search waits for them. A search that reads every
// content takes some tens of milliseconds on a few threads. Build it off the GUI
// thread. A built index is immutable and may be read from any thread.
class HomeFileIndex {
 public:
  explicit HomeFileIndex(QList<SavedText> files = {});
  // Waits for the reading of the contents, if it still runs.
  ~HomeFileIndex();
  HomeFileIndex(const HomeFileIndex&) = delete;
  HomeFileIndex& operator=(const HomeFileIndex&) = delete;

  const QList<SavedText>& files() const { return files_; }
  qsizetype size() const { return files_.size(); }
  const SavedText& file(qsizetype position) const { return files_[position]; }

  // The trimmed, non-empty Folder 1 (or Folder 2) values of the Library's Files, each
  // text once (letter case counts), ordered by their lower-case forms.
  QStringList folder1Choices(qint64 libraryId) const { return folder1Choices_.value(libraryId); }
  QStringList folder2Choices(qint64 libraryId) const { return folder2Choices_.value(libraryId); }

  // Positions in files() of the Files that pass |filter|, in display order.
  std::vector<qsizetype> visibleFiles(const HomeFileFilter& filter) const;

  // The ids of the first |count| Files an index of every File would show for |filter|,
  // from |heads| (the Files of the filter's Library as the store orders them), in that
  // order: the first page, decided without the Files' contents. Empty when |filter|
  // searches or filters by folder (only the whole index can say then).
  static QList<qint64> firstPage(const std::vector<SavedTextHead>& heads, const HomeFileFilter& filter,
                                 qsizetype count);

 private:
  // Up to this many Files the contents are read while the index is built.
  static constexpr qsizetype kContentsInPlaceBelow = 4096;

  void buildFolders();
  void buildSearch();
  void buildContentSearch();
  void buildOrders();
  QStringView nameKey(qsizetype position) const;
  // True when the name or the content of File |position| holds |token| (lower case,
  // not empty, with the letters |tokenLetters|) in lower case.
  bool nameOrContentHolds(size_t position, QStringView token, uint64_t tokenLetters) const;
  // The number of the lower-case folder |wanted| under the filter's rules: -1 passes
  // all, -2 passes none.
  int folderFilterId(const QString& wanted) const;

  const QList<SavedText> files_;  // const: a non-const access would copy the list the caller shares
  std::u16string names_;                 // every File's name in lower case, one after the other
  std::vector<qsizetype> nameStarts_;    // where each name starts; one more at the end
  // Made by buildContentSearch, on a thread of its own for a large index: a search
  // waits for contentSearch_ before it reads them.
  std::vector<QString> loweredContents_; // a content in lower case where lowering ASCII is not enough; else empty
  std::vector<uint64_t> contentLetters_; // a bit for each letter of each content (lower case)
  std::vector<qint64> libraries_;
  std::vector<int> folder1_, folder2_;   // lower-case folder numbers; that of "" is kEmptyFolder
  QHash<QString, int> folderNumbers_;    // lower-case folder text to its number
  std::vector<QString> folderTexts_;     // by number: the searched text, "unfiled" for the empty folder
  std::vector<qsizetype> byName_, byFolder_;
  QHash<qint64, QStringList> folder1Choices_, folder2Choices_;
  std::shared_future<void> contentSearch_;  // the destructor waits for it before the rest goes
};

}  // namespace marrowvane
