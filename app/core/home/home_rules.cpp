/*
 * Free functions that turn stored string settings into typed start-up values and a resume
 * location, and decide whether a File is a single web link. A stored Library id is parsed with
 * parseInteger and used only when a Library with that id is in the given list. Otherwise the
 * start-up values fall back to the first Library, then to 1, and the resume location falls back to
 * the caller's current id. A stored folder is resumed only when it matches a File of the chosen
 * Library.
 */
#include "app/core/home/home_rules.h"

#include <algorithm>

#include "app/core/home/home_file_index.h"

namespace marrowvane::home_rules {

// After trimming, only an optional sign and ASCII digits are accepted: " -42 " gives -42, while "4
// 2", "0x1F" and "3.0" give none.
std::optional<qint64> parseInteger(const QString& text) {
  const QString trimmed = text.trimmed();
  qsizetype start = 0;
  if (!trimmed.isEmpty() && (trimmed[0] == u'+' || trimmed[0] == u'-')) start = 1;
  // Covers both the empty string (0 == 0) and a lone sign (1 == 1).
  if (start == trimmed.size()) return std::nullopt;
  // ASCII digits only: QChar::isDigit also takes other scripts' digits.
  for (qsizetype i = start; i < trimmed.size(); ++i)
    if (trimmed[i] < u'0' || trimmed[i] > u'9') return std::nullopt;
  bool ok = false;
  const qint64 value = trimmed.toLongLong(&ok);
  // A digit string too large for qint64 fails here, for example twenty nines.
  if (!ok) return std::nullopt;
  return value;
}

StartupValues startupValues(const StoredStartupSettings& stored, const QList<Library>& libraries) {
  StartupValues values;
  values.sortMode = stored.sortMode.value_or(QStringLiteral("alphabetical"));
  values.globalTrigger = stored.globalTrigger.value_or(QString());
  // A trigger that is stored but empty is treated like a missing one; both become ";;".
  if (values.globalTrigger.isEmpty()) values.globalTrigger = QStringLiteral(";;");
  // Protection is on only for the exact text "true". Editing starts unlocked exactly when
  // protection is off.
  values.securityEnabled = stored.editProtection == QStringLiteral("true");
  values.editingUnlocked = !values.securityEnabled;

  const std::optional<qint64> storedId =
      stored.currentLibraryId ? parseInteger(*stored.currentLibraryId) : std::nullopt;
  const bool storedExists = storedId && std::any_of(libraries.begin(), libraries.end(), [&](const Library& library) {
                              return library.id() == *storedId;
                            });
  // For example, a stored "7" with no Library 7 picks the first of |libraries|. With no Libraries
  // at all the id is 1.
  if (storedExists)
    values.currentLibraryId = *storedId;
  else if (!libraries.isEmpty())
    values.currentLibraryId = libraries.first().id();
  else
    values.currentLibraryId = 1;

  // Any value but exactly "close", including none, becomes "copy".
  values.leftCopyAction = stored.leftCopyAction == QStringLiteral("close") ? QStringLiteral("close")
                                                                            : QStringLiteral("copy");
  return values;
}

ResumeLocation resumeLocation(const StoredResumeLocation& stored, const QList<Library>& libraries,
                              const QList<SavedText>& savedTexts, qint64 currentLibraryId) {
  const std::optional<qint64> storedId = stored.libraryId ? parseInteger(*stored.libraryId) : std::nullopt;
  const bool storedExists = storedId && std::any_of(libraries.begin(), libraries.end(), [&](const Library& library) {
                              return library.id() == *storedId;
                            });
  ResumeLocation location;
  location.libraryId = storedExists ? *storedId : currentLibraryId;

  // Reads location.libraryId, so it must run after that is set. The stored folder is lower-cased
  // but not trimmed, while each File's folder is trimmed first: stored "work" matches a File
  // folder " Work ".
  auto accepted = [&](const QString& wanted, bool second) {
    if (wanted.isEmpty() || wanted == kUnfiledFolder) return true;
    const QString lower = wanted.toLower();
    return std::any_of(savedTexts.begin(), savedTexts.end(), [&](const SavedText& file) {
      return file.libraryId() == location.libraryId &&
             (second ? file.folder2() : file.folder()).trimmed().toLower() == lower;
    });
  };
  const QString folder1 = stored.folder1.value_or(QString());
  const QString folder2 = stored.folder2.value_or(QString());
  // A rejected folder leaves the field empty. folder2 is checked on its own, against the Files'
  // second folders only.
  if (accepted(folder1, false)) location.folder1 = folder1;
  if (accepted(folder2, true)) location.folder2 = folder2;
  return location;
}

std::optional<QUrl> singleLinkInFile(const SavedText& file) {
  const QList<QuonContentBlock> blocks = file.effectiveBlocks();
  if (blocks.size() != 1 || blocks.first().type() != QLatin1String("text")) return std::nullopt;
  const QString text = blocks.first().text().trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Inner white space rules the text out, so a sentence that contains a link is not a link File.
  if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); })) return std::nullopt;
  const QUrl address(text);
  if (!address.isValid()) return std::nullopt;
  const QString scheme = address.scheme().toLower();
  // A bare word parses as valid with an empty scheme, so this check is what rejects it.
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
  if (address.host().isEmpty()) return std::nullopt;
  return address;
}

}  // namespace marrowvane::home_rules
