#pragma once

#include <QCoro/QCoroTask>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <coroutine>
#include <exception>
#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/core/store/library.h"
#include "app/core/store/plovex_schema.h"
#include "app/core/store/quon_ids.h"
#include "app/core/store/saved_text.h"
#include "app/core/store/serial_worker.h"

namespace SQLite {
class Column;
class Database;
class Statement;
}

namespace marrowvane {

// Awaiting with GCC 12: it copies some temporaries that live inside a co_await
// expression byte for byte and destroys both copies, so what they own (a QString's
// text, a shared_ptr, what a lambda captured) is released twice. Every coroutine of
// the app keeps to one idiom, and a use says only "(GCC 12)" with a pointer here:
//   - an argument of an awaited call is a named value or a plain one (a number, a
//     QLatin1String key of app_settings.h):
//       const QString title = QStringLiteral("New Library");
//       co_await askForName(title);
//   - a lambda given to an awaited call (run(), dialogAnswer(), QtConcurrent::run) is
//     named first and then moved in or passed by name;
//   - no co_await inside ?:, and a braced list of string literals is built in a plain
//     function, outside the coroutine.

// The store refuses an operation in the state it finds ("File not found."). what() is
// the text to show the user.
class StoreStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one store of Files, Libraries, locks, stable ids and settings (quon.db).
//
// Every operation returns a task to co_await on the Qt main thread (the thread of the
// QCoreApplication, which must exist; the caller resumes there). Its statements run
// on the store's one worker thread, in the order the operations were called, so
// operations started without waiting for each other interleave statement by statement.
// The first operation opens the file (created or upgraded); a failed open is not
// remembered, so the next operation tries again. A file locked by another process is
// waited for up to the busy time-out before SQLite's "database is locked" is the
// failure. Failures reach the awaiting caller as
// exceptions: StoreStateError with the user-facing text, or SQLite::Exception (a
// std::runtime_error) carrying SQLite's own message. Every value is bound: no SQL text
// is ever built from a name, folder or setting.
//
//   try {
//     const QList<SavedText> files = co_await PlovexDatabase::instance().getSavedTexts();
//   } catch (const std::exception& e) {
//     showMessage("Could not load saved texts: " + QString::fromUtf8(e.what()));
//   }
// What a File's place in the list takes: its id, name and folders.
struct SavedTextHead {
  qint64 id = 0;
  QString name, folder, folder2;
};

class PlovexDatabase {
 public:
  struct Options {
    QString path;                               // empty: defaultPath()
    QuonIdSource ids = QuonIdSource::system();  // for new stable ids
    std::function<qint64()> nowMillis;          // empty: the wall clock, ms since 1970 UTC
    int busyTimeoutMs = plovex_schema::kBusyTimeoutMs;  // how long a lock of another process is waited for
  };

  // The store of the process, on "quon.db" in the Documents folder; made on first use.
  static PlovexDatabase& instance();
  // "quon.db" in the user's Documents folder.
  static QString defaultPath();

  PlovexDatabase();
  explicit PlovexDatabase(Options options);
  // Runs every statement already issued, then closes the file.
  ~PlovexDatabase();
  // Blocks until every statement already issued has run. For the end of the app: the
  // worker then hands nothing more to the application object as it goes.
  void waitUntilIdle() { worker_.waitUntilIdle(); }
  PlovexDatabase(const PlovexDatabase&) = delete;
  PlovexDatabase& operator=(const PlovexDatabase&) = delete;

  const QString& path() const { return path_; }

  // Opens the file on first use (creating or upgrading it); later calls find it open.
  QCoro::Task<> database();

  // Runs |job| with the open database on the worker, after every statement issued
  // before, and hands back its result (or rethrows what it threw). For backup, restore
  // and the editor's check of a stored row (include <SQLiteCpp/SQLiteCpp.h>). The
  // handle never leaves the job; a transaction inside the job is the caller's own.
  // A capturing lambda is named before co_awaiting run() with it (GCC 12, above).
  template <typename Job, typename T = std::invoke_result_t<Job&, SQLite::Database&>>
  QCoro::Task<T> run(Job job);

  // Binds |file| to the parameters of |statement| named after the columns of
  // saved_texts (":id", ":quon_file_id", ":library_id", ":name", ":content", ":folder",
  // ":folder2", ":image_path", ":blocks_json", ":created_at", ":updated_at",
  // ":is_locked", ":file_type"), each as the store writes it: blocks_json is the
  // File's blocksJson, is_locked 1 or 0, and :id NULL for a File without one. Other
  // parameters are left alone. Every write of a File's columns goes through here, also
  // those of jobs given to run():
  //   SQLite::Statement insert(db, "INSERT INTO saved_texts (name, content) VALUES (:name, :content)");
  //   PlovexDatabase::bindSavedText(insert, file);
  //   insert.exec();
  static void bindSavedText(SQLite::Statement& statement, const SavedText& file);

  // The store's own writes and reads, for jobs given to run() that make them inside a
  // transaction of their own (import, restore, the built-in Libraries), so that every
  // such row is written and read the way the store's operations do it.
  //
  // Inserts Files as new rows of saved_texts, on one prepared statement: every column
  // bindSavedText binds except the id, which SQLite gives the row.
  class SavedTextInsert {
   public:
    explicit SavedTextInsert(SQLite::Database& db);
    ~SavedTextInsert();
    SavedTextInsert(const SavedTextInsert&) = delete;
    SavedTextInsert& operator=(const SavedTextInsert&) = delete;
    // The new row's id.
    qint64 insert(const SavedText& file);

   private:
    SQLite::Database& db_;
    std::unique_ptr<SQLite::Statement> statement_;
  };
  // Inserts a Library as addLibrary does: named exactly |name|, its stable id
  // |requestedQuonLibraryId| trimmed, unless that is empty or another Library has it,
  // in which case a new one is made from |ids|.
  static Library insertLibrary(SQLite::Database& db, const QString& name, const QString& requestedQuonLibraryId,
                               const QuonIdSource& ids = QuonIdSource::system());
  // Every Library, as getLibraries reads them.
  static QList<Library> readLibraries(SQLite::Database& db);
  // Writes a setting as setSetting does, replacing any earlier value of |key|.
  static void upsertSetting(SQLite::Database& db, const QString& key, const QString& value);
  // A text column's value; SQL NULL reads as empty.
  static QString columnText(const SQLite::Column& column);

  // --- Files ---
  // Every File of every Library, ordered by name as "ORDER BY name COLLATE NOCASE"
  // orders it (ASCII letters folded). The rows are made into Files on a few threads
  // beside the worker; each File decodes its blocks when they are first asked for.
  QCoro::Task<QList<SavedText>> getSavedTexts();
  // The Files of Library |libraryId| in the same order, each with only its id, name
  // and, when |withFolders|, its folders: the rest of a row is not read, so this is
  // fast however long the Files are.
  QCoro::Task<std::vector<SavedTextHead>> getSavedTextHeads(qint64 libraryId, bool withFolders);
  // The Files of |ids|, whole, in that order; an id without a row is left out.
  QCoro::Task<QList<SavedText>> getSavedTextsById(QList<qint64> ids);
  // Inserts |file| with a fresh quonFileId when it has none, created and updated now,
  // and blocks_json from its effective blocks. Returns the stored File (new id, the
  // quonFileId, both times, blocks = effectiveBlocks). A constraint failure is an error.
  QCoro::Task<SavedText> addSavedText(SavedText file);
  // Rewrites the row of |file|.id with its fields and updated_at = now; quon_file_id and
  // created_at stay. No id: StoreStateError "Cannot update an item without an ID.".
  // An id no row has changes nothing and is no error.
  QCoro::Task<> updateSavedText(SavedText file);
  QCoro::Task<> deleteSavedText(qint64 fileId);
  // Gives the stored File |fileId| the name |name|, its blocks written out as its
  // effectiveBlocks and updated_at = now; every other field stays as it is stored (not
  // as a caller last read it). An id no row has changes nothing.
  QCoro::Task<> renameSavedText(qint64 fileId, QString name);
  // A merge's two writes in one transaction: |target| rewritten as updateSavedText
  // does, and the row |sourceId| deleted; both or neither.
  QCoro::Task<> mergeSavedTexts(SavedText target, qint64 sourceId);
  // The lock operations change is_locked only (updated_at stays). Folder texts are
  // compared exactly, letter case included; Folder 1 covers every Folder 2 under it.
  QCoro::Task<> setFileLocked(qint64 fileId, bool locked);
  QCoro::Task<> setFolder1Locked(qint64 libraryId, QString folder1, bool locked);
  QCoro::Task<> setFolder2Locked(qint64 libraryId, QString folder1, QString folder2, bool locked);
  QCoro::Task<> setLibraryLocked(qint64 libraryId, bool locked);
  // The File's stable id, made and written first when it has none. No such File:
  // StoreStateError "File not found.".
  QCoro::Task<QString> ensureQuonFileId(qint64 fileId);

  // --- Libraries ---
  // Every Library, ordered by name without regard to letter case.
  QCoro::Task<QList<Library>> getLibraries();
  // Inserts a Library named exactly |name|. |quonLibraryId| is trimmed and kept unless
  // empty or already used by a Library; otherwise a new one is made. A name equal to
  // another Library's regardless of letter case fails with SQLite's constraint error.
  QCoro::Task<Library> addLibrary(QString name, QString quonLibraryId = {});
  // Fails like addLibrary when another Library has the name.
  QCoro::Task<> renameLibrary(qint64 libraryId, QString name);
  // Deletes the Library and all its Files, in one transaction: both or neither. Media
  // files of the Files stay on disk.
  QCoro::Task<> deleteLibrary(qint64 libraryId);
  QCoro::Task<qint64> countItemsInLibrary(qint64 libraryId);

  // --- Settings (keys in app_settings.h) ---
  // The stored text, or none when the key was never written.
  QCoro::Task<std::optional<QString>> getSetting(QString key);
  // The same by a key of app_settings.h, which may be written inside the co_await.
  QCoro::Task<std::optional<QString>> getSetting(QLatin1String key);
  // The stored text, empty when the key was never written.
  QCoro::Task<QString> getSettingText(QString key);
  QCoro::Task<QString> getSettingText(QLatin1String key);
  // Writes the value, replacing any earlier one of the key.
  QCoro::Task<> setSetting(QString key, QString value);
  QCoro::Task<> setSetting(QLatin1String key, QString value);
  // Writes every pair in order, in one transaction: all of them or, on a failure, none.
  // For the settings that only mean something together (a salt and its hash).
  QCoro::Task<> setSettings(QList<std::pair<QString, QString>> values);

 private:
  template <typename T>
  class Call;

  // Queues |job| on the worker. It gets the open database, or null and the failure of
  // the open.
  void post(std::function<void(SQLite::Database*, std::exception_ptr)> job);
  static void resumeOnMainThread(std::coroutine_handle<> caller);
  // Worker thread only.
  SQLite::Database& connection();
  qint64 now() const;

  QString path_;
  Options options_;
  std::unique_ptr<SQLite::Database> connection_;  // worker thread only
  SerialWorker worker_;                           // last: stops before the connection closes
};

// The awaiter of one job: posts it on suspension, resumes the caller on the main thread.
template <typename T>
class PlovexDatabase::Call {
 public:
  Call(PlovexDatabase& store, std::function<T(SQLite::Database&)> job) : store_(store), job_(std::move(job)) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> caller) {
    store_.post([this, caller](SQLite::Database* db, std::exception_ptr openFailure) {
      if (openFailure) {
        error_ = openFailure;
      } else {
        try {
          if constexpr (std::is_void_v<T>)
            job_(*db);
          else
            result_.emplace(job_(*db));
        } catch (...) {
          error_ = std::current_exception();
        }
      }
      resumeOnMainThread(caller);
    });
  }

  T await_resume() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<T>) return std::move(*result_);
  }

 private:
  PlovexDatabase& store_;
  std::function<T(SQLite::Database&)> job_;
  std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> result_;
  std::exception_ptr error_;
};

template <typename Job, typename T>
QCoro::Task<T> PlovexDatabase::run(Job job) {
  if constexpr (std::is_void_v<T>)
    co_await Call<T>(*this, std::move(job));
  else
    co_return co_await Call<T>(*this, std::move(job));
}

}  // namespace marrowvane
