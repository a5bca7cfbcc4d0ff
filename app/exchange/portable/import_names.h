#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/core/store/saved_text.h"

namespace marrowvane {

// The names an import makes unique where they clash with what is there: the proposed
// name trimmed (|base| when nothing is left), kept when its lower-case form is free,
// else with " (2)", " (3)" ... appended, the first whose lower-case form is free.
// The lists are those loaded before the import began.
namespace import_names {

QString unique(const QString& proposed, const QString& base, const QSet<QString>& takenLowerCase);

// A File name free among the Files of Library |libraryId| whose Folder 1 and Folder 2
// equal the pair, ignoring case (_uniqueFileNameInPath).
QString fileNameInPath(const QList<SavedText>& files, qint64 libraryId, const QString& name, const QString& folder1,
                       const QString& folder2);
// A Folder 1 free in Library |libraryId| (_uniqueFolderNameInCurrentLibrary).
QString folderName(const QList<SavedText>& files, qint64 libraryId, const QString& name);
// A Folder 2 free under |folder1| (ignoring case) in Library |libraryId|
// (_uniqueFolder2NameInCurrentLibrary).
QString folder2Name(const QList<SavedText>& files, qint64 libraryId, const QString& folder1, const QString& name);
// A Library name free among |libraryNames| (_uniqueImportedLibraryName, given the
// names read anew from the store).
QString libraryName(const QString& name, const QStringList& libraryNames);

}  // namespace import_names

}  // namespace marrowvane
