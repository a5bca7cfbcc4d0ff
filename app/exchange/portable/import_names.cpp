/*
 * Picks names for imported Files, Folders and Libraries that do not clash, ignoring case, with
 * names already there. Each public function gathers the lower-cased names in its scope from the
 * given lists into a set. It then hands that set to unique(), which does the trimming, the
 * fallback to a fixed base name and the numbering.
 */
#include "app/exchange/portable/import_names.h"

namespace marrowvane::import_names {

namespace {

const QString kImportedFile = QStringLiteral("Imported File");
const QString kImportedFolder = QStringLiteral("Imported Folder");
const QString kImportedLibrary = QStringLiteral("Imported Library");

bool sameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QString unique(const QString& proposed, const QString& base, const QSet<QString>& takenLowerCase) {
  QString name = proposed.trimmed();
  if (name.isEmpty()) name = base;
  if (!takenLowerCase.contains(name.toLower())) return name;
  // Example: "  Notes " with "notes" and "notes (2)" taken trims to "Notes", finds it taken, skips
  // "Notes (2)" and returns "Notes (3)". The loop ends because the taken set is finite.
  for (qint64 counter = 2;; ++counter) {
    const QString candidate = name + QStringLiteral(" (") + QString::number(counter) + u')';
    if (!takenLowerCase.contains(candidate.toLower())) return candidate;
  }
}

QString fileNameInPath(const QList<SavedText>& files, qint64 libraryId, const QString& name, const QString& folder1,
                       const QString& folder2) {
  QSet<QString> taken;
  for (const SavedText& file : files)
    if (file.libraryId() == libraryId && sameIgnoringCase(file.folder(), folder1) && sameIgnoringCase(file.folder2(), folder2))
      taken.insert(file.name().toLower());
  return unique(name, kImportedFile, taken);
}

QString folderName(const QList<SavedText>& files, qint64 libraryId, const QString& name) {
  QSet<QString> taken;
  for (const SavedText& file : files)
    if (file.libraryId() == libraryId) taken.insert(file.folder().toLower());
  return unique(name, kImportedFolder, taken);
}

QString folder2Name(const QList<SavedText>& files, qint64 libraryId, const QString& folder1, const QString& name) {
  QSet<QString> taken;
  for (const SavedText& file : files)
    if (file.libraryId() == libraryId && !file.folder2().isEmpty() && sameIgnoringCase(file.folder(), folder1))
      taken.insert(file.folder2().toLower());
  return unique(name, kImportedFolder, taken);
}

QString libraryName(const QString& name, const QStringList& libraryNames) {
  QSet<QString> taken;
  // The names are lower-cased here because unique() compares lower-case forms only.
  for (const QString& existing : libraryNames) taken.insert(existing.toLower());
  return unique(name, kImportedLibrary, taken);
}

}  // namespace marrowvane::import_names
