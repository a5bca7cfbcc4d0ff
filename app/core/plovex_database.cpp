/*
 * Keeps the app's Files, Libraries and settings in one SQLite database that only a single worker
 * thread touches. Each public method hands a job over the connection to run. post asserts that it
 * is called on the main thread, then queues the job on the worker. On first use the worker opens
 * the connection and passes the job either the database or the open failure. resumeOnMainThread
 * queues the awaiting coroutine's resumption back onto the application's thread. Reads copy rows
 * out of SQLite before decoding them, so decoding many Files can be spread over helper threads.
 */
#include "app/core/plovex_database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/plovex_schema.h"

namespace marrowvane {

namespace {

// toStdString yields UTF-8, so every text bound to a statement reaches SQLite as UTF-8 bytes.
std::string utf8(const QString& text) { return text.toStdString(); }

QString textOf(const SQLite::Column& column) {
  const char* text = column.getText();
  // Decodes exactly getBytes() bytes instead of stopping at the first NUL, so a stored text with
  // an embedded NUL comes back whole.
  return QString::fromUtf8(text, column.getBytes());
}

// One result row as SQLite gave it, copied out so it can be decoded off the worker.
struct RawColumn {
  // Defaults to SQLITE_NULL, so a column left untouched decodes to a null QVariant.
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text or blob
};
using RawRow = std::vector<RawColumn>;

// SQLite's column pointers are valid only until the next step, so each column is copied into owned
// storage here; that is what lets decoding happen after all stepping is done.
RawRow rawRow(SQLite::Statement& row) {
  RawRow columns(static_cast<size_t>(row.getColumnCount()));
  for (size_t i = 0; i < columns.size(); ++i) {
    const SQLite::Column column = row.getColumn(static_cast<int>(i));
    RawColumn& out = columns[i];
    out.type = column.getType();
    switch (out.type) {
      case SQLITE_INTEGER: out.integer = column.getInt64(); break;
      case SQLITE_FLOAT: out.real = column.getDouble(); break;
      case SQLITE_TEXT:
      case SQLITE_BLOB:
        // Text and blob are both read through getBlob with getBytes, so text keeps its exact byte
        // length.
        out.bytes.assign(static_cast<const char*>(column.getBlob()), static_cast<size_t>(column.getBytes()));
        break;
      default: break;  // SQLITE_NULL
    }
  }
  return columns;
}

// One column's value; SQL NULL is a null QVariant.
QVariant valueOf(const RawColumn& column) {
  switch (column.type) {
    case SQLITE_INTEGER: return QVariant(qint64(column.integer));
    case SQLITE_FLOAT: return QVariant(column.real);
    case SQLITE_TEXT: return QVariant(QString::fromUtf8(column.bytes.data(), qsizetype(column.bytes.size())));
    case SQLITE_BLOB: return QVariant(QByteArray(column.bytes.data(), qsizetype(column.bytes.size())));
    default: return QVariant();
  }
}

// A row as a map from column name to value.
QVariantMap rowMap(const RawRow& row, const QStringList& names) {
  QVariantMap map;
  // names and row come from the same statement, so every index i below names.size() is also a
  // valid column of row.
  for (int i = 0; i < names.size(); ++i) map.insert(names[i], valueOf(row[size_t(i)]));
  return map;
}

// Runs |work|(i) for every i below |count|, on up to four threads, each a stretch of
// consecutive indexes; small counts stay on the calling thread.
template <typename Work>
void forEachInParallel(size_t count, Work work) {
  // Each helper gets at least 2048 indexes. For count 10000 on eight cores: 10000/2048 = 4,
  // clamped to min(4, 8) = 4 threads. For count 3000 the result is 1, so the work runs inline. For
  // count 0 the result clamps to 1 and the loop does nothing. hardware_concurrency may report 0,
  // which max(1u, …) turns into 1.
  constexpr size_t kPerThreadAtLeast = 2048;
  const size_t threads =
      std::clamp<size_t>(count / kPerThreadAtLeast, 1, std::min<size_t>(4, std::max(1u, std::thread::hardware_concurrency())));
  if (threads == 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::vector<std::thread> helpers;
  std::exception_ptr failure;
  std::mutex failure_mutex;
  // A ceiling division, so the stretches cover every index. For count 8193 over 4 threads, stretch
  // is 2049 and the last helper starts at 6147; the min with count stops it at 8193.
  const size_t stretch = (count + threads - 1) / threads;
  for (size_t t = 0; t < threads; ++t) {
    // Captures by reference. Every helper is joined below before the function returns, so these
    // references never outlive count, work or the failure slot.
    helpers.emplace_back([&, begin = t * stretch] {
      try {
        for (size_t i = begin; i < std::min(count, begin + stretch); ++i) work(i);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        // Only the first exception is kept. The other helpers still finish their stretches, and
        // later exceptions are dropped.
        if (!failure) failure = std::current_exception();
      }
    });
  }
  for (auto& helper : helpers) helper.join();
  // Rethrown on the calling thread only after every helper has ended.
  if (failure) std::rethrow_exception(failure);
}

QStringList columnNames(SQLite::Statement& statement) {
  QStringList names;
  for (int i = 0; i < statement.getColumnCount(); ++i) names.append(QString::fromUtf8(statement.getColumnName(i)));
  return names;
}

// Runs an UPDATE of is_locked whose WHERE binds |keys| from parameter 2 on.
template <typename... Keys>
void setLocked(SQLite::Database& db, const char* sql, bool locked, const Keys&... keys) {
  SQLite::Statement update(db, sql);
  update.bind(1, locked ? 1 : 0);
  int index = 2;
  (update.bind(index++, keys), ...);
  update.exec();
}

}  // namespace

PlovexDatabase& PlovexDatabase::instance() {
  // A function-local static, built on the first call; callers that pass no store all share it.
  static PlovexDatabase store;
  return store;
}

QString PlovexDatabase::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/quon.db");
}

PlovexDatabase::PlovexDatabase() : PlovexDatabase(Options{}) {}

PlovexDatabase::PlovexDatabase(Options options)
    : path_(options.path.isEmpty() ? defaultPath() : options.path),
      options_(std::move(options)),
      worker_("quon.db") {
  // Tests can pass their own clock. Otherwise every created_at and updated_at is wall-clock
  // milliseconds since the epoch.
  if (!options_.nowMillis) options_.nowMillis = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

PlovexDatabase::~PlovexDatabase() = default;

void PlovexDatabase::post(std::function<void(SQLite::Database*, std::exception_ptr)> job) {
  Q_ASSERT_X(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread(),
             "PlovexDatabase", "operations are awaited on the main thread");
  worker_.post([this, job = std::move(job)] {
    SQLite::Database* db = nullptr;
    std::exception_ptr failure;
    try {
      // The connection is opened inside the job, so opening happens on the worker. A failure is
      // handed to the job rather than thrown here, so the job reports it to its awaiter.
      db = &connection();
    } catch (...) {
      failure = std::current_exception();
    }
    job(db, failure);
  });
}

void PlovexDatabase::resumeOnMainThread(std::coroutine_handle<> caller) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;  // the application has ended; nobody is left to resume
  // Queued, so the caller always resumes from the application's event loop, never inside the
  // worker.
  QMetaObject::invokeMethod(app, [caller] { caller.resume(); }, Qt::QueuedConnection);
}

SQLite::Database& PlovexDatabase::connection() {
  // Only a successful open is kept, so a failed one is tried again by the next job.
  if (!connection_) connection_ = plovex_schema::open(path_, options_.ids);
  return *connection_;
}

qint64 PlovexDatabase::now() const { return options_.nowMillis(); }

QCoro::Task<> PlovexDatabase::database() {
  // An empty job: awaiting it only forces the open, so a schema or file failure surfaces here
  // first.
  co_await run([](SQLite::Database&) {});
}

QCoro::Task<QList<SavedText>> PlovexDatabase::getSavedTexts() {
  return run([](SQLite::Database& db) {
    // Sorted by name, ignoring ASCII case.
    SQLite::Statement rows(db, "SELECT * FROM saved_texts ORDER BY name COLLATE NOCASE");
    const QStringList names = columnNames(rows);
    // Stepping is serial and cheap; turning rows into Files (text decoding, the blocks'
    // JSON) is most of the work, so it is spread over a few threads.
    std::vector<RawRow> raw;
    while (rows.executeStep()) raw.push_back(rawRow(rows));
    // Column positions are looked up once by name, then shared by every row's decode.
    const SavedText::Columns columns = SavedText::Columns::of(names);
    // Pre-sized, so each helper writes only its own slots and no helper appends.
    QList<SavedText> files(static_cast<qsizetype>(raw.size()));
    forEachInParallel(raw.size(), [&](size_t i) {
      files[qsizetype(i)] = SavedText::fromColumns(columns, [&row = raw[i]](int column) { return valueOf(row[size_t(column)]); });
    });
    return files;
  });
}

QCoro::Task<SavedText> PlovexDatabase::addSavedText(SavedText file) {
  return run([this, file = std::move(file)](SQLite::Database& db) {
    const qint64 time = now();
    // A File that brings its own quon_file_id keeps it; an empty one gets a new id.
    const QString quonFileId = file.quonFileId().isEmpty() ? generateQuonFileId(options_.ids) : file.quonFileId();
    SQLite::Statement insert(db,
                             "INSERT INTO saved_texts (quon_file_id, library_id, name, content, folder, folder2, "
                             "image_path, blocks_json, created_at, updated_at, is_locked, file_type) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, utf8(quonFileId));
    insert.bind(2, int64_t(file.libraryId()));
    insert.bind(3, utf8(file.name()));
    insert.bind(4, utf8(file.content()));
    insert.bind(5, utf8(file.folder()));
    insert.bind(6, utf8(file.folder2()));
    insert.bind(7, utf8(file.imagePath()));
    insert.bind(8, utf8(file.blocksJson()));
    // created_at and updated_at start equal; only updateSavedText later moves updated_at.
    insert.bind(9, int64_t(time));
    insert.bind(10, int64_t(time));
    insert.bind(11, file.isLocked() ? 1 : 0);
    insert.bind(12, utf8(file.fileType()));
    insert.exec();
    // The connection is used by the worker alone, so the last rowid is this insert's.
    const qint64 id = db.getLastInsertRowid();
    // The caller gets back the stored File: its new id, the id actually written, both times and
    // its effective blocks.
    return file.with([&](SavedText::Fields& f) {
      f.id = id;
      f.quonFileId = quonFileId;
      f.createdAt = time;
      f.updatedAt = time;
      f.blocks = file.effectiveBlocks();
    });
  });
}

QCoro::Task<> PlovexDatabase::updateSavedText(SavedText file) {
  // A File without an id is refused before any job is queued.
  if (!file.id()) throw StoreStateError("Cannot update an item without an ID.");
  // A named job: GCC 12 mishandles a capturing lambda temporary inside co_await.
  auto job = [this, file = std::move(file)](SQLite::Database& db) {
    SQLite::Statement update(db,
                             "UPDATE saved_texts SET library_id = ?, name = ?, content = ?, folder = ?, folder2 = ?, "
                             "image_path = ?, blocks_json = ?, updated_at = ?, is_locked = ?, file_type = ? "
                             "WHERE id = ?");
    update.bind(1, int64_t(file.libraryId()));
    update.bind(2, utf8(file.name()));
    update.bind(3, utf8(file.content()));
    update.bind(4, utf8(file.folder()));
    update.bind(5, utf8(file.folder2()));
    update.bind(6, utf8(file.imagePath()));
    update.bind(7, utf8(file.blocksJson()));
    // Only updated_at is refreshed; created_at and quon_file_id are left as stored.
    update.bind(8, int64_t(now()));
    update.bind(9, file.isLocked() ? 1 : 0);
    update.bind(10, utf8(file.fileType()));
    update.bind(11, int64_t(*file.id()));
    update.exec();
  };
  co_await run(std::move(job));
}

QCoro::Task<> PlovexDatabase::deleteSavedText(qint64 fileId) {
  // An id with no row deletes nothing and raises no error.
  return run([fileId](SQLite::Database& db) {
    SQLite::Statement remove(db, "DELETE FROM saved_texts WHERE id = ?");
    remove.bind(1, int64_t(fileId));
    remove.exec();
  });
}

QCoro::Task<> PlovexDatabase::setFileLocked(qint64 fileId, bool locked) {
  return run([=](SQLite::Database& db) {
    // Each lock helper sets is_locked on every row its WHERE matches, from one File up to a whole
    // Library.
    setLocked(db, "UPDATE saved_texts SET is_locked = ? WHERE id = ?", locked, int64_t(fileId));
  });
}

QCoro::Task<> PlovexDatabase::setFolder1Locked(qint64 libraryId, QString folder1, bool locked) {
  return run([=](SQLite::Database& db) {
    setLocked(db, "UPDATE saved_texts SET is_locked = ? WHERE library_id = ? AND folder = ?", locked,
              int64_t(libraryId), utf8(folder1));
  });
}

QCoro::Task<> PlovexDatabase::setFolder2Locked(qint64 libraryId, QString folder1, QString folder2, bool locked) {
  return run([=](SQLite::Database& db) {
    setLocked(db, "UPDATE saved_texts SET is_locked = ? WHERE library_id = ? AND folder = ? AND folder2 = ?", locked,
              int64_t(libraryId), utf8(folder1), utf8(folder2));
  });
}

QCoro::Task<> PlovexDatabase::setLibraryLocked(qint64 libraryId, bool locked) {
  return run([=](SQLite::Database& db) {
    setLocked(db, "UPDATE saved_texts SET is_locked = ? WHERE library_id = ?", locked, int64_t(libraryId));
  });
}

QCoro::Task<QString> PlovexDatabase::ensureQuonFileId(qint64 fileId) {
  return run([this, fileId](SQLite::Database& db) {
    SQLite::Statement select(db, "SELECT quon_file_id FROM saved_texts WHERE id = ? LIMIT 1");
    select.bind(1, int64_t(fileId));
    // The only case that throws: no row with this id.
    if (!select.executeStep()) throw StoreStateError("File not found.");
    const QString existing = textOf(select.getColumn(0));  // null reads as empty
    // An id already present is returned unchanged, and nothing is written.
    if (!existing.isEmpty()) return existing;
    const QString quonFileId = generateQuonFileId(options_.ids);
    SQLite::Statement update(db,
                             "UPDATE saved_texts SET quon_file_id = ? "
                             "WHERE id = ? AND (quon_file_id = '' OR quon_file_id IS NULL)");
    update.bind(1, utf8(quonFileId));
    update.bind(2, int64_t(fileId));
    update.exec();
    return quonFileId;
  });
}

QCoro::Task<QList<Library>> PlovexDatabase::getLibraries() {
  return run([](SQLite::Database& db) {
    SQLite::Statement rows(db, "SELECT * FROM libraries ORDER BY name COLLATE NOCASE");
    const QStringList names = columnNames(rows);
    QList<Library> libraries;
    while (rows.executeStep()) libraries.append(Library::fromMap(rowMap(rawRow(rows), names)));
    return libraries;
  });
}

QCoro::Task<Library> PlovexDatabase::addLibrary(QString name, QString quonLibraryId) {
  return run([this, name = std::move(name), requested = std::move(quonLibraryId)](SQLite::Database& db) {
    // A requested id is trimmed first, so " lib-a " is checked as "lib-a". If a Library already
    // holds it, or it is blank, a fresh one is generated instead; two Libraries therefore never
    // get the same requested id from this method.
    QString quonLibraryId = requested.trimmed();
    if (!quonLibraryId.isEmpty()) {
      SQLite::Statement taken(db, "SELECT id FROM libraries WHERE quon_library_id = ? LIMIT 1");
      taken.bind(1, utf8(quonLibraryId));
      if (taken.executeStep()) quonLibraryId.clear();
    }
    if (quonLibraryId.isEmpty()) quonLibraryId = generateQuonLibraryId(options_.ids);
    SQLite::Statement insert(db, "INSERT INTO libraries (name, quon_library_id) VALUES (?, ?)");
    insert.bind(1, utf8(name));
    insert.bind(2, utf8(quonLibraryId));
    insert.exec();
    // Built from the values just inserted, with the rowid the insert produced.
    return Library(db.getLastInsertRowid(), name, quonLibraryId);
  });
}

QCoro::Task<> PlovexDatabase::renameLibrary(qint64 libraryId, QString name) {
  return run([libraryId, name = std::move(name)](SQLite::Database& db) {
    SQLite::Statement update(db, "UPDATE libraries SET name = ? WHERE id = ?");
    update.bind(1, utf8(name));
    update.bind(2, int64_t(libraryId));
    update.exec();
  });
}

QCoro::Task<> PlovexDatabase::deleteLibrary(qint64 libraryId) {
  return run([libraryId](SQLite::Database& db) {
    // The Files and their Library go together. If either statement throws, the transaction object
    // is destroyed uncommitted and SQLiteCpp rolls both back.
    SQLite::Transaction transaction(db);
    SQLite::Statement files(db, "DELETE FROM saved_texts WHERE library_id = ?");
    files.bind(1, int64_t(libraryId));
    files.exec();
    SQLite::Statement library(db, "DELETE FROM libraries WHERE id = ?");
    library.bind(1, int64_t(libraryId));
    library.exec();
    transaction.commit();
  });
}

QCoro::Task<qint64> PlovexDatabase::countItemsInLibrary(qint64 libraryId) {
  return run([libraryId](SQLite::Database& db) -> qint64 {
    SQLite::Statement count(db, "SELECT COUNT(*) AS item_count FROM saved_texts WHERE library_id = ?");
    count.bind(1, int64_t(libraryId));
    // COUNT(*) always yields one row; this branch and the null check only guard the read.
    if (!count.executeStep()) return 0;
    const SQLite::Column value = count.getColumn("item_count");
    return value.isNull() ? 0 : value.getInt64();
  });
}

QCoro::Task<std::optional<QString>> PlovexDatabase::getSetting(QString key) {
  return run([key = std::move(key)](SQLite::Database& db) -> std::optional<QString> {
    SQLite::Statement select(db, "SELECT setting_value FROM app_settings WHERE setting_key = ? LIMIT 1");
    select.bind(1, utf8(key));
    // nullopt means the key has never been stored, which callers can tell apart from a stored
    // empty string.
    if (!select.executeStep()) return std::nullopt;
    return textOf(select.getColumn(0));
  });
}

QCoro::Task<> PlovexDatabase::setSetting(QString key, QString value) {
  return run([key = std::move(key), value = std::move(value)](SQLite::Database& db) {
    SQLite::Statement upsert(db, "INSERT OR REPLACE INTO app_settings (setting_key, setting_value) VALUES (?, ?)");
    upsert.bind(1, utf8(key));
    upsert.bind(2, utf8(value));
    upsert.exec();
  });
}

}  // namespace marrowvane
