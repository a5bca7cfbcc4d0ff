#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "app/core/home/plovex_home_page.h"
#include "app/exchange/portable/portable_file_questions.h"

// Small readings of the home screen's state that the exchange features share.
namespace marrowvane::home_state_lists {

// The name of the Library |id|, or "My Library" when the state has none such.
inline QString libraryNameOf(const PlovexHomePageState& state, qint64 id) {
  for (const Library& library : state.libraries)
    if (library.id() == id) return library.name();
  return QStringLiteral("My Library");
}

inline QList<SavedText> filesOfLibrary(const PlovexHomePageState& state, qint64 libraryId) {
  QList<SavedText> files;
  for (const SavedText& file : state.savedTexts)
    if (file.libraryId() == libraryId) files.append(file);
  return files;
}

inline bool sameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Trimmed, non-empty, each distinct text once, sorted by lower-case form.
inline QStringList distinctSorted(const QStringList& values) {
  QStringList names;
  for (const QString& value : values) {
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty() && !names.contains(trimmed)) names.append(trimmed);
  }
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  return names;
}

inline QString filesWord(qsizetype count) { return count == 1 ? QStringLiteral("file") : QStringLiteral("files"); }

// Each Folder 1 of |files| with the Folder 2 values of the Files whose Folder 1 |matches|
// it, both as distinctSorted gives them.
template <typename Matches = bool (*)(const QString&, const QString&)>
QList<PortableFileQuestions::FolderGroup> folderGroups(const QList<SavedText>& files,
                                                       Matches matches = sameIgnoringCase) {
  QStringList folder1Values;
  for (const SavedText& file : files) folder1Values.append(file.folder());
  QList<PortableFileQuestions::FolderGroup> groups;
  for (const QString& folder1 : distinctSorted(folder1Values)) {
    QStringList folder2Values;
    for (const SavedText& file : files)
      if (matches(file.folder(), folder1)) folder2Values.append(file.folder2());
    groups.append({folder1, distinctSorted(folder2Values)});
  }
  return groups;
}

// The Files of |files| in the folder chosen: its Folder 1, and its Folder 2 when one was.
inline QList<SavedText> filesInFolder(const QList<SavedText>& files, const PortableFileQuestions::FolderChoice& choice) {
  QList<SavedText> chosen;
  for (const SavedText& file : files)
    if (sameIgnoringCase(file.folder(), choice.folder1) &&
        (!choice.folder2 || sameIgnoringCase(file.folder2(), *choice.folder2)))
      chosen.append(file);
  return chosen;
}

}  // namespace marrowvane::home_state_lists
