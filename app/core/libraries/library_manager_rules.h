#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <optional>

#include "app/core/store/library.h"

// The Library manager's rules and store steps, without a window. Each store step is a
// plain coroutine that runs to its end even when the page that started it is gone, so
// a Library is never left half added or deleted with "current_library_id" pointing
// nowhere on purpose.
namespace marrowvane {

class PlovexDatabase;

namespace library_manager_rules {

// The typed word that lets a Library be deleted: "delete", trimmed, any letter case.
bool acceptsDeleteConfirmation(const QString& typed);
// The delete dialog's sentence for a Library of |count| Files.
QString deleteLibraryText(const QString& name, qint64 count);
// "\"<name>\" was permanently deleted."
QString deletedLibraryMessage(const QString& name);
// "<name> locked" or "<name> unlocked".
QString lockMessage(const QString& name, bool locked);

// The store refused a name because another Library has it without regard to letter case.
bool isNameInUse(const std::exception& error);
// What an add or a rename that failed with |error| shows: "That Library name is already
// in use." for that refusal, else |prefix| and the error's text.
QString nameFailureMessage(const std::exception& error, const QString& prefix);

// _add's store steps: the Library, then "current_library_id" = its id.
QCoro::Task<Library> addLibraryAndMakeCurrent(PlovexDatabase& store, QString name);

// _delete's store steps: the Library and its Files, then, when it was the Library the
// page was opened with or that one is gone, "current_library_id" = the first remaining
// Library (name order). Returns the Libraries that remain.
QCoro::Task<QList<Library>> deleteLibraryAndFixCurrent(PlovexDatabase& store, qint64 libraryId,
                                                       qint64 openedWithLibraryId);

// The Library the home screen shows after the manager: the stored "current_library_id"
// when a Library has it, else the one |shown| before when it is left, else the first
// Library, else 1.
qint64 currentLibraryAfterManager(const std::optional<QString>& stored, qint64 shown, const QList<Library>& libraries);

}  // namespace library_manager_rules
}  // namespace marrowvane
