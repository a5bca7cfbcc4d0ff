/*
 * Holds the Library manager's pure rules (the confirmation word, the texts it shows, and
 * recognising a unique-constraint refusal) and the two store sequences for add and delete. Each
 * sequence awaits PlovexDatabase in a fixed order: first the Library change, then the
 * "current_library_id" setting, so the setting is written only after the change it depends on has
 * finished. currentLibraryAfterManager reads that setting back as decimal text to choose the
 * Library the home screen shows.
 */
#include "app/core/libraries/library_manager_rules.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>

#include "app/core/store/app_settings.h"
#include "app/core/home/home_rules.h"
#include "app/core/store/message_text.h"
#include "app/core/store/plovex_database.h"

namespace marrowvane::library_manager_rules {

namespace settings = app_settings;

namespace {

// The name is wrapped as is; quote marks inside it are not escaped.
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

bool hasLibrary(const QList<Library>& libraries, qint64 id) {
  return std::any_of(libraries.begin(), libraries.end(), [id](const Library& library) { return library.id() == id; });
}

QCoro::Task<> writeCurrentLibrary(PlovexDatabase& store, qint64 libraryId) {
  // The id is stored as decimal text; currentLibraryAfterManager parses it back with
  // home_rules::parseInteger.
  const QString id = QString::number(libraryId);
  co_await store.setSetting(settings::kCurrentLibraryId, id);
}

}  // namespace

bool acceptsDeleteConfirmation(const QString& typed) { return typed.trimmed().toLower() == QLatin1String("delete"); }

QString deleteLibraryText(const QString& name, qint64 count) {
  // Example: count 0 gives This will permanently delete "A".; count 1 gives "A" contains 1 saved
  // item. followed by the warning; any other count, negatives included, takes "items".
  if (count == 0) return QStringLiteral("This will permanently delete ") + quoted(name) + QLatin1Char('.');
  return quoted(name) + QStringLiteral(" contains ") + QString::number(count) + QStringLiteral(" saved ") +
         (count == 1 ? QStringLiteral("item") : QStringLiteral("items")) +
         QStringLiteral(". This will permanently delete the Library and everything in it.");
}

QString deletedLibraryMessage(const QString& name) {
  return quoted(nameInMessage(name)) + QStringLiteral(" was permanently deleted.");
}

QString lockMessage(const QString& name, bool locked) {
  return nameInMessage(name) + (locked ? QStringLiteral(" locked") : QStringLiteral(" unlocked"));
}

bool isNameInUse(const std::exception& error) {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
  // Only a SQLite::Exception whose extended code is SQLITE_CONSTRAINT_UNIQUE counts; any other
  // exception type or SQLite error returns false.
  return sqlite && sqlite->getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE;
}

QString nameFailureMessage(const std::exception& error, const QString& prefix) {
  if (isNameInUse(error)) return QStringLiteral("That Library name is already in use.");
  return prefix + QString::fromUtf8(error.what());
}

QCoro::Task<Library> addLibraryAndMakeCurrent(PlovexDatabase& store, QString name) {
  const QString given = std::move(name);
  const Library library = co_await store.addLibrary(given);
  // If addLibrary throws, this line is never reached, so the setting never names a Library that
  // was not added.
  co_await writeCurrentLibrary(store, library.id());
  co_return library;
}

QCoro::Task<QList<Library>> deleteLibraryAndFixCurrent(PlovexDatabase& store, qint64 libraryId,
                                                       qint64 openedWithLibraryId) {
  co_await store.deleteLibrary(libraryId);
  const QList<Library> remaining = co_await store.getLibraries();
  // Example: opened with 3 and deleting 3, with 2 and 5 remaining, writes 2. Deleting 5 while 3
  // remains leaves the setting untouched.
  const bool openedOneGone = libraryId == openedWithLibraryId || !hasLibrary(remaining, openedWithLibraryId);
  // When no Library remains, nothing is written and the stored id is left as it was.
  if (openedOneGone && !remaining.isEmpty()) co_await writeCurrentLibrary(store, remaining.first().id());
  co_return remaining;
}

qint64 currentLibraryAfterManager(const std::optional<QString>& stored, qint64 shown, const QList<Library>& libraries) {
  const std::optional<qint64> id = stored ? home_rules::parseInteger(*stored) : std::nullopt;
  // Example: stored "7" with Libraries 3 and 5 and shown 5 falls through to return 5; stored text
  // that does not parse behaves like no stored value.
  if (id && hasLibrary(libraries, *id)) return *id;
  // The stored one is gone (or was never written): the screen stays where it was.
  if (hasLibrary(libraries, shown)) return shown;
  if (!libraries.isEmpty()) return libraries.first().id();
  // Reached only when the list is empty.
  return 1;
}

}  // namespace marrowvane::library_manager_rules
