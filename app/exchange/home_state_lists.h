#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "app/core/plovex_home_page.h"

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

}  // namespace marrowvane::home_state_lists
