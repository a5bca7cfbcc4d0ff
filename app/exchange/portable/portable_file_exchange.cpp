/*
 * Drives export and import of portable .quon files from the home screen. Each operation holds the
 * home context in a QPointer and checks it again after every await, since the screen can go away
 * while a dialog or background task runs. Exports pick the Files, then go through saveQuonPackage,
 * which passes the gate, prepares the transfer, asks for a path and writes in the background.
 * Imports reach importTransfer, which hands a set of callbacks to importTransferDocument and
 * reloads the screen on success. Questions come from the injected PortableFileQuestions or from
 * the shared dialog-based one.
 */
#include "app/exchange/portable/portable_file_exchange.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app/core/store/plovex_database.h"
#include "app/core/store/message_text.h"
#include "app/core/home/plovex_home_page.h"
#include "app/core/store/start_action.h"
#include "app/core/store/background.h"
#include "app/exchange/portable/home_state_lists.h"
#include "app/exchange/portable/quon_transfer.h"
#include "app/exchange/portable/quon_transfer_writer.h"

namespace marrowvane {

namespace {

using home_state_lists::distinctSorted;
using home_state_lists::filesInFolder;
using home_state_lists::filesOfLibrary;
using home_state_lists::folderGroups;
using home_state_lists::filesWord;
using home_state_lists::libraryNameOf;
using home_state_lists::sameIgnoringCase;

}  // namespace

PortableFileExchange::PortableFileExchange() : PortableFileExchange(Options{}) {}

PortableFileExchange::PortableFileExchange(Options options)
    : questions_(options.questions ? *options.questions : DialogPortableFileQuestions::shared()),
      documentsFolder_(std::move(options.documentsFolder)),
      reviews_(std::move(options.reviews)) {}

QCoro::Task<> PortableFileExchange::openFileReviews(SavedText item) { return reviews_.openFileReviews(home(), std::move(item)); }

QCoro::Task<> PortableFileExchange::exportSingleItemToFile(SavedText item) {
  // The QPointer turns null if the home context is destroyed while the coroutine is suspended;
  // each use after an await checks it first.
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const QString libraryName = libraryNameOf(home->state(), item.libraryId());
  const QString label = item.name();
  QList<SavedText> files;
  files.append(std::move(item));
  co_await saveQuonPackage(std::move(files), label, libraryName, QStringLiteral("file"));
}

QCoro::Task<> PortableFileExchange::showImportExportMenu() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  // The gate is awaited, so the screen is checked again before the sheet is shown.
  if (!co_await home->passGate()) co_return;
  if (!home) co_return;
  const std::optional<PortableFileQuestions::MenuChoice> choice = co_await questions_.chooseImportExport(home->window());
  if (!home || !choice) co_return;
  switch (*choice) {
    case PortableFileQuestions::MenuChoice::Import: co_await importQuonFile(); break;
    case PortableFileQuestions::MenuChoice::ExportLibrary: co_await exportLibraryToFile(); break;
    case PortableFileQuestions::MenuChoice::ExportFolder: co_await exportFolderToFile(); break;
  }
}

QCoro::Task<> PortableFileExchange::exportFolderToFile() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const PlovexHomePageState& state = home->state();
  // The groups come from the Library on show at the moment the question is asked.
  const QList<PortableFileQuestions::FolderGroup> groups = folderGroups(filesOfLibrary(state, state.currentLibraryId));
  if (groups.isEmpty()) {
    home->showMessage(QStringLiteral("The current library has no folders to export."));
    co_return;
  }
  const std::optional<PortableFileQuestions::FolderChoice> choice =
      co_await questions_.chooseFolder(home->window(), QStringLiteral("Choose Folder to Export"), groups);
  if (!home || !choice) co_return;

  // The state is read again after the dialog, so Files added or removed meanwhile are taken into
  // account.
  const PlovexHomePageState& now = home->state();
  const QString libraryName = libraryNameOf(now, now.currentLibraryId);
  QList<SavedText> chosen = filesInFolder(filesOfLibrary(now, now.currentLibraryId), *choice);
  // No Folder 2: the label is the Folder 1 name with type "folder". Otherwise the label joins
  // both, e.g. "Work - Drafts", with type "folder2".
  if (!choice->folder2) {
    co_await saveQuonPackage(std::move(chosen), choice->folder1, libraryName, QStringLiteral("folder"), choice->folder1);
  } else {
    co_await saveQuonPackage(std::move(chosen), choice->folder1 + QStringLiteral(" - ") + *choice->folder2, libraryName,
                             QStringLiteral("folder2"), choice->folder1, *choice->folder2);
  }
}

QCoro::Task<> PortableFileExchange::exportLibraryToFile() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  // A copy, so the index returned by the dialog still refers to this list if the state's list
  // changes meanwhile.
  const QList<Library> libraries = home->state().libraries;
  if (libraries.isEmpty()) {
    home->showMessage(QStringLiteral("There are no libraries to export."));
    co_return;
  }
  QStringList names;
  for (const Library& library : libraries) names.append(library.name());
  const std::optional<int> chosen =
      co_await questions_.chooseLibrary(home->window(), QStringLiteral("Choose Library to Export"), names);
  // An index outside the copied list is ignored, keeping the lookup in bounds.
  if (!home || !chosen || *chosen < 0 || *chosen >= libraries.size()) co_return;
  const Library& library = libraries[*chosen];
  QList<SavedText> files = filesOfLibrary(home->state(), library.id());
  if (files.isEmpty()) {
    home->showMessage(nameInMessage(library.name()) + QStringLiteral(" has no files to export."));
    co_return;
  }
  co_await saveQuonPackage(std::move(files), library.name(), library.name(), QStringLiteral("library"));
}

QCoro::Task<> PortableFileExchange::saveQuonPackage(QList<SavedText> files, QString label, QString libraryName,
                                                    QString transferType, QString sourceFolder1, QString sourceFolder2) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  if (!co_await home->passGate()) co_return;
  if (!home) co_return;
  if (files.isEmpty()) {
    home->showMessage(QStringLiteral("There is nothing to export."));
    co_return;
  }
  // Taken before |files| is moved into the transfer; the closing message needs it.
  const qsizetype count = files.size();
  try {
    TransferHeader header;
    header.libraryName = libraryName;
    header.label = label;
    header.transferType = transferType;
    header.sourceFolder1 = sourceFolder1;
    header.sourceFolder2 = sourceFolder2;
    home->showWorking();
    PlovexDatabase& store = home->store();
    // Named arguments (GCC 12: see plovex_database.h).
    QList<Library> libraries = home->state().libraries;
    // What can fail before the text is written fails before the save dialog, as the
    // whole build would; the text itself is then streamed into the chosen file, so an
    // export never holds the document.
    PreparedTransfer prepared;
    // On failure the overlay is hidden before rethrowing; the outer catch then shows the message.
    try {
      prepared = co_await prepareTransfer(store, std::move(files), std::move(header), std::move(libraries));
    } catch (...) {
      if (home) home->hideWorking();
      throw;
    }
    // If the screen went away during preparation, nothing is asked and nothing is written.
    if (!home) co_return;
    home->hideWorking();

    const std::optional<QString> path = co_await questions_.chooseExportPath(
        home->window(), QStringLiteral("Export QUON File"), safeTransferName(label) + QStringLiteral(".quon"));
    // A cancelled save dialog or an empty path ends quietly with nothing written.
    if (!home || !path || path->isEmpty()) co_return;

    home->showWorking();
    // Through a save file: a failed write leaves an earlier file at that path as it was.
    auto write = [target = *path, prepared = std::move(prepared), progress = workingProgressOf(home)] {
      saveTransferDocument(target, prepared, progress);
    };
    try {
      co_await runInBackground(std::move(write));
    } catch (...) {
      if (home) home->hideWorking();
      throw;
    }
    if (!home) co_return;
    home->hideWorking();
    home->showMessage(QStringLiteral("%1 %2 exported successfully.").arg(count).arg(filesWord(count)));
  } catch (...) {
    // Every exception type ends here. The message is shown only while the screen still exists.
    const QString error = currentErrorText();
    if (home) home->showMessage(QStringLiteral("Could not export QUON file: ") + error);
  }
}

QCoro::Task<> PortableFileExchange::importQuonFile() { co_await importFromFile(false); }

QCoro::Task<> PortableFileExchange::appendToOpenLibrary() { co_await importFromFile(true); }

QCoro::Task<> PortableFileExchange::importFromFile(bool append) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  if (!co_await home->passGate()) co_return;
  if (!home) co_return;
  // The prefix is chosen before any await, so the catch below can use it whatever failed.
  const QString prefix = append ? QStringLiteral("Could not append library: ") : QStringLiteral("Could not import QUON file: ");
  QString title = append ? QStringLiteral("Append to Open Library") : QStringLiteral("Import");
  const std::optional<QString> path = co_await questions_.chooseFileToImport(home->window(), std::move(title));
  if (!home || !path || path->isEmpty()) co_return;
  try {
    const QFileInfo chosen(*path);
    // Only an existing regular file of size zero is refused here; other paths are left to the
    // import.
    if (chosen.isFile() && chosen.size() == 0) throw std::runtime_error("The selected QUON file is empty.");
    TransferImportFlags flags;
    flags.localImport = true;
    flags.appendToOpenLibrary = append;
    co_await importTransfer(QuonSource::file(*path), chosen.fileName(), flags);
  } catch (...) {
    const QString error = currentErrorText();
    // hideWorking covers a failure raised while the import had the overlay shown.
    if (home) {
      home->hideWorking();
      home->showMessage(prefix + error);
    }
  }
}

QCoro::Task<bool> PortableFileExchange::importTransferBytes(QByteArray bytes, QString sourceName,
                                                           TransferImportFlags flags) {
  return importTransfer(QuonSource::bytes(std::move(bytes)), std::move(sourceName), flags);
}

QCoro::Task<bool> PortableFileExchange::importTransfer(QuonSource source, QString sourceName, TransferImportFlags flags) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return false;
  // The lists are copied into the environment, so the import works from the state as it was when
  // it began.
  const PlovexHomePageState& state = home->state();
  TransferImportEnvironment environment;
  environment.store = &home->store();
  environment.documentsFolder = documentsFolder_;
  environment.libraries = state.libraries;
  environment.savedTexts = state.savedTexts;
  environment.currentLibraryId = state.currentLibraryId;
  PortableFileQuestions* questions = &questions_;
  // The callbacks capture the QPointer, not the context, so each one checks that the screen still
  // exists. confirm answers false if the screen vanished while the question was open.
  environment.confirm = [home, questions](ImportConfirmation confirmation) -> QCoro::Task<bool> {
    if (!home) co_return false;
    const bool yes = co_await questions->confirmImport(home->window(), std::move(confirmation));
    co_return yes && home;
  };
  environment.showWorking = [home] {
    if (home) home->showWorking();
  };
  environment.hideWorking = [home] {
    if (home) home->hideWorking();
  };
  environment.progress = [home](qint64 done, qint64 total) {
    if (home) home->setWorkingProgress(done, total);
  };
  // Runs while this import is awaited, so the feature is still there when the screen is.
  environment.receiveClipboard = [this, home](std::shared_ptr<nlohmann::ordered_json> payload) -> QCoro::Task<bool> {
    if (!home) co_return false;
    co_return co_await receiveClipboardTransfer(std::move(payload));
  };
  const TransferImportResult result =
      co_await importTransferDocument(std::move(environment), std::move(source), std::move(sourceName), flags);
  // A declined import or a clipboard transfer returns without reloading; the clipboard result says
  // whether it was taken.
  if (!result.imported || result.clipboard) co_return result.imported;
  if (!home) co_return true;
  // Reloads settings and texts so the imported Files appear. True is returned even if the screen
  // goes away afterwards, because the import itself is done.
  co_await home->loadSettingsAndTexts();
  if (!home) co_return true;
  home->showMessage(transferImportMessage(result.count, flags));
  co_return true;
}

QCoro::Task<bool> PortableFileExchange::receiveClipboardTransfer(std::shared_ptr<nlohmann::ordered_json>) {
  // A clipboard transfer fails here like a document without Files; subclasses may override this.
  // The co_return only makes this function a coroutine.
  throw TransferFormatError(quon_transfer::kNoFiles);
  co_return false;
}

}  // namespace marrowvane
