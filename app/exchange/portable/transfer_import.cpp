/*
 * Imports a QUON_TRANSFER document into the store in stages that alternate between background
 * workers and the GUI coroutine. The document is first read and checked off the GUI thread. A
 * clipboard payload goes whole to the environment's receiver; any other document is shown through
 * importConfirmation and must be confirmed. After confirmation, convertItems writes the media and
 * turns the items into Files placed by placementOf. insertAll then stores any new Library, the
 * Files and the current-Library setting in one transaction. If the store fails, the media already
 * written are removed; WorkingShown keeps the working overlay up during each stage.
 */
#include "app/exchange/portable/transfer_import.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include "app/core/store/background.h"
#include <SQLiteCpp/SQLiteCpp.h>
#include <atomic>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/core/store/app_settings.h"
#include "app/core/store/plovex_database.h"
#include "app/core/store/quon_ids.h"
#include "app/exchange/portable/import_media_folders.h"
#include "app/exchange/portable/import_names.h"

namespace marrowvane {

namespace {

using Json = nlohmann::ordered_json;

// The number of item names shown. When there are more items, a "..." line follows them.
constexpr int kPreviewLines = 5;

// Only the first character changes, so "folder2" becomes "Folder2".
QString capitalised(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

// The name shown when no Library in the list has |id|.
QString libraryNameOf(const QList<Library>& libraries, qint64 id) {
  for (const Library& library : libraries)
    if (library.id() == id) return library.name();
  return QStringLiteral("My Library");
}

// Where the Files of a document go and under which folders.
struct Placement {
  qint64 libraryId = 0;            // 0: the new Library
  bool intoCurrentLibrary = false;  // names are made unique in their folders
  std::optional<QString> folder1;  // set: every File gets it
  std::optional<QString> folder2;
};

// A "folder" document puts every File in one first folder, taken from sourceFolder1 or else the
// label and made unique by import_names. A "folder2" document keeps its first folder as given and
// makes only the second unique within it. Any other type keeps each item's own folders.
Placement placementOf(const TransferDocument& document, bool newLibrary, const TransferImportEnvironment& environment) {
  Placement placement;
  placement.intoCurrentLibrary = !newLibrary;
  placement.libraryId = newLibrary ? 0 : environment.currentLibraryId;
  const QList<SavedText>& files = environment.savedTexts;
  const qint64 current = environment.currentLibraryId;
  if (document.transferType == u"folder") {
    const QString proposed = document.sourceFolder1.isEmpty() ? document.label : document.sourceFolder1;
    placement.folder1 = import_names::folderName(files, current, proposed);
  } else if (document.transferType == u"folder2") {
    QString folder1 = document.sourceFolder1;
    // With no sourceFolder1, the first item's folder is used, or an empty folder when the first
    // item is not an object.
    if (folder1.isEmpty()) folder1 = document.firstItemFolder.value_or(QString());
    const QString proposed = document.sourceFolder2.isEmpty() ? document.label : document.sourceFolder2;
    placement.folder1 = folder1;
    placement.folder2 = import_names::folder2Name(files, current, folder1, proposed);
  }
  return placement;
}

struct Converted {
  std::shared_ptr<ImportMediaFolders> media;
  QList<SavedText> files;
};

// Runs |hook| on the GUI thread later; nothing when the application is gone.
void postToGui(std::function<void()> hook) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(hook), Qt::QueuedConnection);
}

// Hands progress to the GUI thread, at most once for each thousandth of the total.
std::function<void(qint64, qint64)> progressToGui(std::function<void(qint64, qint64)> progress) {
  if (!progress) return {};
  // Shared by every copy of the returned function and atomic because the workers call it. The -1
  // start guarantees the first report is posted.
  auto last = std::make_shared<std::atomic<qint64>>(-1);
  return [progress = std::move(progress), last](qint64 done, qint64 total) {
    // With total 2000, done 1 gives step 0 and done 2 gives step 1, so a post follows only when
    // the step changes. A total of 0 always gives step 0, so only the first call posts.
    const qint64 step = total > 0 ? done * 1000 / total : 0;
    if (last->exchange(step) == step) return;
    postToGui([progress, done, total] { progress(done, total); });
  };
}

// Blocking: the media folders, then every item object as a File in its place.
Converted convertItems(const TransferDocument& document, const Placement& placement, const TransferItemRules& rules,
                       ImportMediaFolders::Options mediaOptions, const QList<SavedText>& loaded,
                       const std::function<void(qint64, qint64)>& progress) {
  Converted converted;
  // Shared, so the media record outlives this call and can still be undone if the later insert
  // fails.
  converted.media = std::make_shared<ImportMediaFolders>(std::move(mediaOptions));
  try {
    // A libraryId of 0 stands for the new Library. insertAll replaces it with the id of the
    // Library it creates.
    converted.files = readTransferFiles(document, rules, *converted.media, placement.libraryId, progress);
    for (SavedText& file : converted.files) {
      file = file.with([&](SavedText::Fields& f) {
        if (placement.folder1) f.folder = *placement.folder1;
        if (placement.folder2) f.folder2 = *placement.folder2;
        // Against the Files loaded before the import: two items of one document with
        // the same name in the same folders keep that name.
        if (placement.intoCurrentLibrary)
          f.name = import_names::fileNameInPath(loaded, placement.libraryId, f.name, f.folder, f.folder2);
      });
    }
  } catch (...) {
    // Media written before a failure in reading or renaming are removed before the error is
    // rethrown.
    converted.media->removeWritten();
    throw;
  }
  return converted;
}

struct NewLibraryRequest {
  QString name;           // before it is made unique
  QString quonLibraryId;  // kept unless empty or taken
};

// The store's job: the new Library (if any), every File, and the Library on show, all
// or nothing.
std::optional<Library> insertAll(SQLite::Database& db, const std::optional<NewLibraryRequest>& request,
                                 const QList<SavedText>& files) {
  // The transaction rolls back in its destructor unless committed, so any throw below leaves the
  // database unchanged.
  SQLite::Transaction transaction(db);
  std::optional<Library> made;
  if (request) {
    QStringList names;
    SQLite::Statement all(db, "SELECT name FROM libraries");
    while (all.executeStep()) names.append(QString::fromStdString(all.getColumn(0).getString()));
    // The requested name is made unique against every stored Library name.
    const QString name = import_names::libraryName(request->name, names);
    // Logged only when a non-blank name had to change. A blank name is replaced without a message.
    if (name != request->name.trimmed() && !request->name.trimmed().isEmpty())
      qDebug().noquote() << "QUON import: library name already exists: " + request->name + "; choosing a unique name.";
    made = PlovexDatabase::insertLibrary(db, name, request->quonLibraryId);
  }
  // Every File gets one shared timestamp, replacing the document's createdAt and updatedAt.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  PlovexDatabase::SavedTextInsert insert(db);
  for (const SavedText& file : files) {
    const SavedText placed = file.with([&](SavedText::Fields& f) {
      if (made) f.libraryId = made->id();
      // Items that carried no id get a newly generated one.
      if (f.quonFileId.isEmpty()) f.quonFileId = generateQuonFileId();
      f.createdAt = now;
      f.updatedAt = now;
    });
    insert.insert(placed);
  }
  if (made) {
    // Only once every File is in: the new Library is the one on show afterwards.
    PlovexDatabase::upsertSetting(db, QString(app_settings::kCurrentLibraryId), QString::number(made->id()));
  }
  transaction.commit();
  return made;
}

// Hides the working overlay when it leaves scope, unless it was hidden already.
class WorkingShown {
 public:
  // shown_ starts true even without a showWorking callback. That is harmless, because hide checks
  // hideWorking before calling it.
  explicit WorkingShown(const TransferImportEnvironment& environment) : environment_(environment) {
    if (environment_.showWorking) environment_.showWorking();
  }
  ~WorkingShown() { hide(); }
  // Calling hide a second time does nothing.
  void hide() {
    if (shown_ && environment_.hideWorking) environment_.hideWorking();
    shown_ = false;
  }

 private:
  // A reference: the environment must outlive this object. Here it is the coroutine's own
  // parameter.
  const TransferImportEnvironment& environment_;
  bool shown_ = true;
};

}  // namespace

// The title and button come from the flags, checked in order: append, then local import, then
// receiving a server file. The text lists the source, type, name and count, up to five item names,
// and the destination.
ImportConfirmation importConfirmation(const TransferDocument& document, const QString& sourceName,
                                      TransferImportFlags flags, const QString& destination) {
  ImportConfirmation confirmation;
  QString sourceWords = QStringLiteral("QUON file");
  if (flags.appendToOpenLibrary) {
    confirmation.title = QStringLiteral("Append to Open Library?");
    confirmation.acceptText = QStringLiteral("Append");
  } else if (flags.localImport) {
    confirmation.title = document.isLibrary() ? QStringLiteral("Import Library?") : QStringLiteral("Import QUON File?");
    confirmation.acceptText = QStringLiteral("Import");
  } else {
    confirmation.title = document.isLibrary() ? QStringLiteral("Receive Library?") : QStringLiteral("Receive Transfer?");
    confirmation.acceptText = QStringLiteral("Receive");
    sourceWords = QStringLiteral("Server file");
  }
  QStringList lines;
  lines << sourceWords + QStringLiteral(": ") + sourceName;
  lines << QStringLiteral("Type: ") + capitalised(document.transferType);
  lines << QStringLiteral("Name: ") + document.label;
  lines << QStringLiteral("Files: ") + QString::number(document.itemCount);
  lines << QString();
  lines << document.preview.mid(0, kPreviewLines);
  if (document.itemCount > kPreviewLines) lines << QStringLiteral("...");
  lines << QString();
  lines << QStringLiteral("It will be imported into ") + destination + QStringLiteral(". Nothing will be overwritten.");
  confirmation.text = lines.join(u'\n');
  return confirmation;
}

// For example, 1 appended gives "1 file appended successfully.", and 3 received gives "3 files
// received successfully."
QString transferImportMessage(int count, TransferImportFlags flags) {
  const char* how = flags.appendToOpenLibrary ? "appended" : flags.localImport ? "imported" : "received";
  return QStringLiteral("%1 %2 %3 successfully.")
      .arg(count)
      .arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"), QLatin1String(how));
}

QCoro::Task<TransferImportResult> importTransferDocument(TransferImportEnvironment environment, QByteArray bytes,
                                                         QString sourceName, TransferImportFlags flags) {
  // Wraps the bytes as a QuonSource and passes everything to the source overload.
  return importTransferDocument(std::move(environment), QuonSource::bytes(std::move(bytes)), std::move(sourceName), flags);
}

QCoro::Task<TransferImportResult> importTransferDocument(TransferImportEnvironment environment, QuonSource source,
                                                         QString sourceName, TransferImportFlags flags) {
  // Thrown before any work is done.
  if (!environment.store) throw std::logic_error("The import has no store.");
  TransferImportResult result;
  // The same rules serve the reading pass and the conversion pass.
  const TransferItemRules rules = TransferItemRules::import(flags.appendToOpenLibrary);

  // Reading: the first pass over the whole document and the reader's checks, off the
  // GUI thread. Nothing of the document is held but what the confirmation shows.
  auto read = [held = std::move(source), append = flags.appendToOpenLibrary, rules,
               progress = progressToGui(environment.progress)]() mutable {
    // std::exchange moves the source out of the lambda, so the captured bytes are released after
    // this one read.
    return std::make_shared<TransferDocument>(readTransferDocument(std::exchange(held, QuonSource()), append, rules, progress));
  };
  std::shared_ptr<TransferDocument> document;
  {
    // Scoped, so the overlay is hidden before the confirmation appears, and also when the read
    // throws.
    WorkingShown working(environment);
    document = co_await runInBackground(std::move(read));
  }

  if (document->isClipboard()) {
    // Without a receiver, a clipboard payload is refused with the no-files message.
    if (!environment.receiveClipboard) throw TransferFormatError(quon_transfer::kNoFiles);
    auto whole = [document] { return std::make_shared<Json>(readClipboardPayload(*document)); };
    std::shared_ptr<Json> root;
    {
      WorkingShown working(environment);
      root = co_await runInBackground(std::move(whole));
    }
    // The document is released before the receiver is awaited.
    document.reset();
    result.clipboard = true;
    result.imported = co_await environment.receiveClipboard(std::move(root));
    co_return result;
  }

  // A Library document becomes a new Library unless it is being appended. Every other type goes
  // into the Library currently open.
  const bool newLibrary = document->isLibrary() && !flags.appendToOpenLibrary;
  const QString destination =
      newLibrary ? QStringLiteral("a new library")
                 : QStringLiteral("the currently open library \"") +
                       libraryNameOf(environment.libraries, environment.currentLibraryId) + u'"';
  // Without a confirm callback, or on refusal, the import returns without reading items or writing
  // anything.
  if (!environment.confirm) co_return result;
  const bool confirmed = co_await environment.confirm(importConfirmation(*document, sourceName, flags, destination));
  if (!confirmed) co_return result;

  // This overlay stays up through conversion and the insert, and is hidden when the coroutine
  // returns or throws.
  WorkingShown working(environment);
  ImportMediaFolders::Options mediaOptions;
  mediaOptions.documentsFolder = environment.documentsFolder;
  mediaOptions.nowMicros = environment.nowMicros;
  const Placement placement = placementOf(*document, newLibrary, environment);
  // |loaded| is a copy of the Files as they are now, used to make names unique.
  auto convert = [document, placement, rules, mediaOptions, loaded = environment.savedTexts,
                  progress = progressToGui(environment.progress)] {
    return std::make_shared<Converted>(convertItems(*document, placement, rules, mediaOptions, loaded, progress));
  };
  const std::shared_ptr<Converted> converted = co_await runInBackground(std::move(convert));

  std::optional<NewLibraryRequest> request;
  if (newLibrary) request = NewLibraryRequest{document->libraryName, document->quonLibraryId};
  document.reset();  // nothing more is read of the document

  // The error is captured and handled after the catch block, because co_await is not allowed
  // inside a handler and the media removal must be awaited.
  std::exception_ptr failure;
  try {
    // The Files are copied into the store job, which runs on the store's side.
    auto insert = [request, files = converted->files](SQLite::Database& db) { return insertAll(db, request, files); };
    result.newLibrary = co_await environment.store->run(std::move(insert));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The transaction rolled back; the media it would have referred to go too.
    auto remove = [media = converted->media] { media->removeWritten(); };
    co_await runInBackground(std::move(remove));
    std::rethrow_exception(failure);
  }
  result.imported = true;
  // The count is that of the converted Files, which may differ from the header's itemCount.
  result.count = int(converted->files.size());
  co_return result;
}

}  // namespace marrowvane
