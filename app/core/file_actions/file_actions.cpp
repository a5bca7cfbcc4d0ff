/*
 * The home screen's coroutine actions on one File and on the selected folder, each implementing a
 * FileActionsFeature entry. Each takes the screen through home(), keeps it in a QPointer where it
 * awaits, and stops quietly as soon as it is gone. It checks the File's kind and lock, passes the
 * Security Protection gate, and asks its questions through the injected FileActionQuestions or the
 * shared dialogs. It then writes through the store, re-reads every File and reports one line. The
 * merge and delete rules and the media file deletion come from file_action_rules.
 */
#include "app/core/file_actions/file_actions.h"

#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <utility>

#include "app/core/file_actions/file_action_questions.h"
#include "app/core/file_actions/file_action_rules.h"
#include "app/core/home/home_file_index.h"
#include "app/core/home/home_rules.h"
#include "app/core/store/message_text.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"
#include "app/core/store/start_action.h"

namespace marrowvane {

namespace rules = file_action_rules;

namespace {

bool isSignedFile(const SavedText& file) { return file.fileType() == QLatin1String("signed"); }

bool namesAFolder(const QString& value) { return !value.isEmpty() && value != kUnfiledFolder; }

QString failureText(const std::exception& error) { return QString::fromUtf8(error.what()); }

void putOnClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }

}  // namespace

FileActions::FileActions() : FileActions(Options{}) {}

FileActions::FileActions(Options options) : options_(std::move(options)) {
  // Filled once here, so confirmDelete always has a folder to resolve the media folders from.
  if (options_.documentsFolder.isEmpty())
    options_.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

FileActionQuestions& FileActions::questions() const {
  return options_.questions ? *options_.questions : DialogFileActionQuestions::shared();
}

// --- copying ---

QCoro::Task<> FileActions::copySavedText(SavedText item) {
  // A plain pointer suffices: nothing is awaited before its last use.
  HomeContext* home = this->home();
  if (!home) co_return;
  putOnClipboard(item.content());
  home->showMessage(nameInMessage(item.name()) + QStringLiteral(" copied to clipboard"));
}

QCoro::Task<> FileActions::copyFromLeft(SavedText item) {
  HomeContext* home = this->home();
  if (!home) co_return;
  // The setting is read before the await, while home is known to be alive.
  const QString action = home->state().leftCopyAction;
  co_await _performConfiguredCopy(item, action);
}

QCoro::Task<> FileActions::_performConfiguredCopy(SavedText item, QString action) {
  if (action == QLatin1String("close"))
    co_await copySavedTextAndReturn(item);
  else
    co_await copySavedText(item);
}

QCoro::Task<> FileActions::copySavedTextAndReturn(SavedText item) {
  HomeContext* home = this->home();
  if (!home) co_return;
  putOnClipboard(item.content());
  co_await home->returnToPreviousApp();
}

// --- changing one File ---

QCoro::Task<> FileActions::editSavedTextFromList(SavedText item) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  // A tick still on its way to the store would be missing from the editor, and the
  // editor's save would write over it: the editor starts from the File with its ticks.
  if (co_await home->filePages().storeChecklistTicks()) {
    if (!home) co_return;
    co_await home->loadSavedTexts();
    if (!home) co_return;
    const SavedText* stored = nullptr;
    for (const SavedText& file : home->state().savedTexts)
      if (item.id() && file.id() == item.id()) stored = &file;
    if (!stored) co_return;  // deleted meanwhile
    item = *stored;
  }
  if (isSignedFile(item)) {
    home->showMessage(QStringLiteral("Signed Files cannot be edited in place."));
    co_return;
  }
  if (item.isLocked()) {
    home->showMessage(QStringLiteral("Unlock this File before editing it."));
    co_return;
  }
  // The gate is asked only after the kind and lock checks, so a refused File never prompts for
  // unlocking.
  const bool unlocked = co_await home->requestUnlock();
  if (!home || !unlocked) co_return;
  const std::optional<SavedText> existing = item;
  co_await home->openTextEditor(existing);
}

QCoro::Task<> FileActions::renameSavedTextFromList(SavedText item) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  if (isSignedFile(item)) {
    home->showMessage(QStringLiteral("Signed Files cannot be renamed."));
    co_return;
  }
  if (item.isLocked()) {
    home->showMessage(QStringLiteral("Unlock this File before renaming it."));
    co_return;
  }
  const bool unlocked = co_await home->requestUnlock();
  if (!home || !unlocked) co_return;

  QWidget* parent = home->window();
  const QString currentName = item.name();
  const std::optional<QString> name = co_await questions().askNewName(parent, currentName);
  // A cancelled question or the same name writes nothing and shows no message.
  if (!home || !name || *name == item.name()) co_return;

  PlovexDatabase& store = home->store();
  try {
    // The stored File is renamed: what the menu captured may be older than the store
    // (a tick made in the preview since).
    if (!item.id()) throw StoreStateError("Cannot update an item without an ID.");
    const qint64 id = *item.id();
    const QString newName = *name;
    co_await store.renameSavedText(id, newName);
    if (!home) co_return;
    co_await home->loadSavedTexts();
    if (!home) co_return;
    home->showMessage(QStringLiteral("File renamed."));
  } catch (const std::exception& e) {
    if (home) home->showMessage(QStringLiteral("Could not rename File: ") + failureText(e));
  }
}

QCoro::Task<> FileActions::mergeSavedTextFromList(SavedText item) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  if (isSignedFile(item)) {
    home->showMessage(QStringLiteral("Signed Files cannot be merged."));
    co_return;
  }
  if (item.isLocked()) {
    home->showMessage(QStringLiteral("Unlock this File before merging it."));
    co_return;
  }
  const bool unlocked = co_await home->requestUnlock();
  if (!home || !unlocked) co_return;

  // candidates and names share one order, so the chosen index maps straight back to a candidate.
  const QList<SavedText> candidates = rules::mergeCandidates(home->state().savedTexts, item);
  if (candidates.isEmpty()) {
    home->showMessage(QStringLiteral("There are no other unlocked Files available to merge."));
    co_return;
  }
  QStringList names;
  for (const SavedText& candidate : candidates) names.append(candidate.name());
  QWidget* parent = home->window();
  const QString targetName = item.name();
  FileActionQuestions& questions = this->questions();
  const std::optional<int> picked = co_await questions.chooseMergeSource(parent, targetName, names);
  // An index outside the list is treated like a cancel.
  if (!home || !picked || *picked < 0 || *picked >= candidates.size()) co_return;
  const SavedText source = candidates[*picked];

  // The confirmation is asked only when both Files have ids; otherwise the merge goes ahead
  // without it.
  if (item.id() && source.id()) {
    const QString sourceName = source.name();
    parent = home->window();
    const bool merge = co_await questions.confirmMerge(parent, sourceName, targetName);
    if (!home || !merge) co_return;
  }

  PlovexDatabase& store = home->store();
  const SavedText merged = rules::mergedFile(item, source);
  try {
    // Both writes in one transaction: the source is never left beside a target that
    // already holds its blocks (deleting either would take the other's media).
    if (source.id()) {
      const qint64 sourceId = *source.id();
      co_await store.mergeSavedTexts(merged, sourceId);
    } else {
      co_await store.updateSavedText(merged);
    }
    if (!home) co_return;
    co_await home->loadSavedTexts();
    if (!home) co_return;
    home->showMessage(rules::mergedMessage(source.name(), item.name()));
  } catch (const std::exception& e) {
    if (home) home->showMessage(QStringLiteral("Could not merge Files: ") + failureText(e));
  }
}

QCoro::Task<> FileActions::deleteSavedTextFromList(SavedText item) {
  HomeContext* home = this->home();
  if (!home) co_return;
  // A signed File is locked too, so the list never deletes one.
  if (item.isLocked()) {
    home->showMessage(QStringLiteral("Unlock this File before deleting it."));
    co_return;
  }
  co_await confirmDelete(item);
}

QCoro::Task<> FileActions::confirmDelete(SavedText item) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const bool unlocked = co_await home->requestUnlock();
  if (!home || !unlocked) co_return;
  QWidget* parent = home->window();
  const QString name = item.name();
  const bool yes = co_await questions().confirmDelete(parent, name);
  // A File without an id has no row, so nothing is deleted and nothing is said.
  if (!home || !yes || !item.id()) co_return;

  PlovexDatabase& store = home->store();
  const qint64 id = *item.id();
  // The paths come from the File as captured here, before its row is deleted.
  const QStringList paths = rules::mediaFilesToDelete(item);
  const QStringList folders = rules::deletableMediaFolders(options_.documentsFolder);
  try {
    // If this throws, the catch reports it and no media file is touched.
    co_await store.deleteSavedText(id);
    // Also when the screen went meanwhile: the row is gone, its files go with it.
    QFuture<QStringList> removed = QtConcurrent::run(&rules::deleteMediaFiles, paths, folders);
    co_await removed;
    if (!home) co_return;
    // The row also leaves the in-memory list before the reload.
    home->state().savedTexts.removeIf([id](const SavedText& file) { return file.id() == id; });
    // The list shows what the screen last read, so it reads again.
    co_await home->loadSavedTexts();
    if (!home) co_return;
    home->refresh();
    home->showMessage(nameInMessage(name) + QStringLiteral(" deleted"));
  } catch (const std::exception& e) {
    if (home) home->showMessage(QStringLiteral("Could not delete text: ") + failureText(e));
  }
}

// --- locks ---

QCoro::Task<> FileActions::toggleFileLock(SavedText item) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  if (isSignedFile(item)) {
    home->showMessage(QStringLiteral("Signed Files cannot be unlocked."));
    co_return;
  }
  const bool unlocked = co_await home->requestUnlock();
  if (!home || !unlocked || !item.id()) co_return;
  PlovexDatabase& store = home->store();
  const qint64 id = *item.id();
  // The new state is the opposite of what the list showed; the message below reads that old state,
  // so a locked File reports "unlocked".
  const bool locked = !item.isLocked();
  co_await store.setFileLocked(id, locked);
  if (!home) co_return;
  co_await home->loadSavedTexts();
  if (!home) co_return;
  home->showMessage(nameInMessage(item.name()) + (item.isLocked() ? QStringLiteral(" unlocked") : QStringLiteral(" locked")));
}

QCoro::Task<> FileActions::setSelectedFolderLock(bool locked) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const bool unlocked = co_await home->requestUnlock();
  if (!home || !unlocked) co_return;
  const PlovexHomePageState& state = home->state();
  const QString folder1 = state.selectedFolder1;
  const QString folder2 = state.selectedFolder2;
  const qint64 libraryId = state.currentLibraryId;
  // Empty and the unfiled folder both count as no folder chosen.
  if (!namesAFolder(folder1)) {
    home->showMessage(QStringLiteral("Choose a Folder 1 first."));
    co_return;
  }
  // The store compares the folder texts exactly, as stored.
  PlovexDatabase& store = home->store();
  // With a Folder 2 chosen only that subfolder is locked; otherwise all of Folder 1.
  if (namesAFolder(folder2))
    co_await store.setFolder2Locked(libraryId, folder1, folder2, locked);
  else
    co_await store.setFolder1Locked(libraryId, folder1, locked);
  if (!home) co_return;
  co_await home->loadSavedTexts();
  if (!home) co_return;
  home->showMessage(locked ? QStringLiteral("Folder files locked") : QStringLiteral("Folder files unlocked"));
}

// --- opening ---

QCoro::Task<> FileActions::openTextEditor(std::optional<SavedText> existingItem) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const PlovexHomePageState& state = home->state();
  const qint64 libraryId = state.currentLibraryId;
  QList<SavedText> libraryItems;
  // The editor is given only the current Library's Files.
  for (const SavedText& file : state.savedTexts)
    if (file.libraryId() == libraryId) libraryItems.append(file);
  FilePagesFeature& pages = home->filePages();
  std::exception_ptr failure;
  try {
    co_await pages.openEditor(libraryItems, libraryId, existingItem);
  } catch (...) {
    // The failure is held so the reload below still runs; it is thrown again afterwards.
    failure = std::current_exception();
  }
  // Whatever the editor did, the Files are read again.
  if (home) co_await home->loadSavedTexts();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> FileActions::openTextView(SavedText item) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  // A File that is a single link opens that address instead of the viewer.
  if (const std::optional<QUrl> link = home_rules::singleLinkInFile(item)) {
    bool opened = false;
    try {
      // The injected opener is used when set; a throw from it is logged and counts as not opened.
      opened = options_.openUrl ? options_.openUrl(*link) : QDesktopServices::openUrl(*link);
    } catch (...) {
      qDebug().noquote() << "Could not open direct file link:" << currentErrorText();
    }
    if (!opened && home) home->showMessage(QStringLiteral("Could not open website: ") + link->toString());
    co_return;
  }

  FilePagesFeature& pages = home->filePages();
  const std::optional<SavedTextViewAction> action = co_await pages.openViewer(item);
  if (!home) co_return;
  co_await home->loadSavedTexts();
  // No action means the viewer closed without asking for an edit or a delete.
  if (!home || !action) co_return;

  // The viewer may have saved the File (ticked lines, a signed copy): its record now.
  SavedText current = item;
  // Falls back to the captured item when the record is gone or has no id.
  for (const SavedText& file : home->state().savedTexts) {
    if (item.id() && file.id() == item.id()) {
      current = file;
      break;
    }
  }
  switch (*action) {
    // Goes through the full edit path, so its checks and gate apply again.
    case SavedTextViewAction::Edit: co_await editSavedTextFromList(current); break;
    case SavedTextViewAction::Delete:
      // Unlike the list, the viewer may delete a signed File.
      if (current.isLocked() && !isSignedFile(current)) {
        home->showMessage(QStringLiteral("Unlock this File before deleting it."));
        co_return;
      }
      co_await confirmDelete(current);
      break;
  }
}

}  // namespace marrowvane
