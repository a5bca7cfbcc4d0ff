#include "app/core/store/plovex_database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/store/parallel_for.h"
#include "app/core/store/plovex_schema.h"

namespace marrowvane {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }


// A row as a map from column name to value; SQL NULL is a null QVariant.
QVariantMap rowMap(SQLite::Statement& row) {
  QVariantMap map;
  for (int i = 0; i < row.getColumnCount(); ++i) {
    const SQLite::Column column = row.getColumn(i);
    QVariant value;
    if (column.isInteger()) value = QVariant(qint64(column.getInt64()));
    else if (column.isFloat()) value = QVariant(column.getDouble());
    else if (column.isText()) value = QVariant(PlovexDatabase::columnText(column));
    else if (column.isBlob()) value = QVariant(QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes()));
    map.insert(QString::fromUtf8(row.getColumnName(i)), value);
  }
  return map;
}

// A statement of SQLite's own interface, for reading many rows without a copy of each.
struct PreparedRows {
  PreparedRows(SQLite::Database& db, const char* sql) : db(db.getHandle()) {
    const int result = sqlite3_prepare_v2(this->db, sql, -1, &statement, nullptr);
    if (result != SQLITE_OK) throw SQLite::Exception(this->db, result);
  }
  ~PreparedRows() { sqlite3_finalize(statement); }
  PreparedRows(const PreparedRows&) = delete;
  PreparedRows& operator=(const PreparedRows&) = delete;

  // False after the last row; SQLite's failure (a lock held too long) is thrown.
  bool step() {
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw SQLite::Exception(db, result);
  }

  // The value at |column|, pointing into SQLite's row until the next step.
  SavedText::ColumnValue value(int column) const {
    using Kind = SavedText::ColumnValue::Kind;
    SavedText::ColumnValue value;
    switch (sqlite3_column_type(statement, column)) {
      case SQLITE_INTEGER:
        value.kind = Kind::Integer;
        value.integer = sqlite3_column_int64(statement, column);
        break;
      case SQLITE_FLOAT:
        value.kind = Kind::Real;
        value.real = sqlite3_column_double(statement, column);
        break;
      case SQLITE_TEXT:
        value.kind = Kind::Text;
        value.bytes = QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                     sqlite3_column_bytes(statement, column));
        break;
      case SQLITE_BLOB:
        value.kind = Kind::Blob;
        value.bytes = QByteArrayView(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                     sqlite3_column_bytes(statement, column));
        break;
      default:
        break;
    }
    return value;
  }

  sqlite3* db;
  sqlite3_stmt* statement = nullptr;
};

// Where each of a File's columns is in the result; -1 when it has none.
std::array<int, SavedText::kColumnCount> filePositions(sqlite3_stmt* statement) {
  std::array<int, SavedText::kColumnCount> positions;
  positions.fill(-1);
  for (int at = 0; at < sqlite3_column_count(statement); ++at) {
    const char* name = sqlite3_column_name(statement, at);
    for (size_t column = 0; column < positions.size(); ++column)
      if (positions[column] < 0 && std::strcmp(name, SavedText::columnNames()[column]) == 0) positions[column] = at;
  }
  return positions;
}

using Kind = SavedText::ColumnValue::Kind;

// Rows copied out of SQLite, to be made into Files on another thread.
struct RowBatch {
  // A batch is handed over when it has this many rows or bytes.
  static constexpr size_t kRows = 1024;
  static constexpr size_t kBytes = size_t(8) << 20;

  bool full() const { return rows.size() >= kRows || bytes.size() >= kBytes; }

  struct Value {
    union {
      qint64 integer;
      double real;
    };
    size_t offset;  // text and blob bytes in |bytes|
    uint32_t size;  // SQLite keeps a value below 2^31 bytes
    Kind kind;
  };
  using Row = std::array<Value, SavedText::kColumnCount>;

  void add(const PreparedRows& statement, const std::array<int, SavedText::kColumnCount>& positions) {
    Row& row = rows.emplace_back();
    for (size_t column = 0; column < row.size(); ++column) {
      Value& stored = row[column];
      const SavedText::ColumnValue value =
          positions[column] < 0 ? SavedText::ColumnValue() : statement.value(positions[column]);
      stored.kind = value.kind;
      if (value.kind == Kind::Real)
        stored.real = value.real;
      else
        stored.integer = value.integer;
      stored.offset = bytes.size();
      stored.size = uint32_t(value.bytes.size());
      bytes.append(value.bytes.data(), size_t(value.bytes.size()));
    }
  }

  // Makes the Files, then lets the copied rows go.
  void convert() {
    SavedText::RepeatedTexts repeated;
    files.reserve(rows.size());
    SavedText::ColumnValues values;
    for (const Row& row : rows) {
      for (size_t column = 0; column < row.size(); ++column) {
        const Value& stored = row[column];
        values[column] = {stored.kind, stored.kind == Kind::Integer ? stored.integer : 0,
                          stored.kind == Kind::Real ? stored.real : 0,
                          QByteArrayView(bytes.data() + stored.offset, qsizetype(stored.size))};
      }
      files.push_back(SavedText::fromColumns(values, &repeated));
    }
    std::vector<Row>().swap(rows);
    std::string().swap(bytes);
  }

  std::string bytes;
  std::vector<Row> rows;
  std::vector<SavedText> files;
};

// Makes Files of the batches handed to it on threads of its own while the caller goes
// on reading. It holds only a few batches back: handing over more waits for them.
class BatchConverter {
 public:
  explicit BatchConverter(size_t threads) {
    for (size_t i = 0; i < threads; ++i) helpers_.emplace_back([this] { work(); });
  }
  ~BatchConverter() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    for (auto& helper : helpers_) helper.join();
  }
  BatchConverter(const BatchConverter&) = delete;
  BatchConverter& operator=(const BatchConverter&) = delete;

  void convert(RowBatch* batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < 2 * helpers_.size(); });
    waiting_.push_back(batch);
    changed_.notify_all();
  }

  // Waits until every batch handed over is made; rethrows a helper's failure.
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return closed_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      RowBatch* batch = waiting_.front();
      waiting_.pop_front();
      ++busy_;
      changed_.notify_all();
      lock.unlock();
      std::exception_ptr failure;
      try {
        batch->convert();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure && !failure_) failure_ = failure;
      --busy_;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RowBatch*> waiting_;
  size_t busy_ = 0;
  bool closed_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> helpers_;  // last: they stop before the rest goes
};

// Helpers beside the reading thread: the machine's other cores, at most three.
size_t converterThreads() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4) - 1; }

// The order of "ORDER BY name COLLATE NOCASE", kept in memory: SQLite puts NULL first,
// then numbers, then texts compared byte by byte with ASCII letters folded, then blobs
// byte by byte. Equal names keep the order they were added in.
class NameOrder {
 public:
  void add(const SavedText::ColumnValue& name) {
    Key& key = keys_.emplace_back();
    switch (name.kind) {
      case Kind::Null: break;
      case Kind::Integer: key = {1, double(name.integer)}; break;
      case Kind::Real: key = {1, name.real}; break;
      case Kind::Text:
      case Kind::Blob:
        key = {name.kind == Kind::Text ? 2 : 3, 0, 0, folded_.size(), size_t(name.bytes.size())};
        for (const char c : name.bytes)
          folded_.push_back(name.kind == Kind::Text && c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
        for (size_t i = 0; i < 8; ++i)
          key.prefix = key.prefix << 8 | (i < key.size ? uint8_t(folded_[key.offset + i]) : 0);
        break;
    }
  }

  // The positions of the names added, in name order.
  std::vector<size_t> order() const {
    // Most names differ in their class or first eight bytes: compared from a compact
    // copy of those, the rest of a key is read only for the others.
    struct Entry {
      uint64_t prefix;
      uint32_t position;
      int storageClass;
    };
    std::vector<Entry> entries(keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) entries[i] = {keys_[i].prefix, uint32_t(i), keys_[i].storageClass};
    sortInParallel(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
      if (a.storageClass != b.storageClass) return a.storageClass < b.storageClass;
      if (a.storageClass != 1 && a.prefix != b.prefix) return a.prefix < b.prefix;
      return before(a.position, b.position);
    });
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].position;
    return order;
  }

 private:
  struct Key {
    int storageClass = 0;  // 0 NULL, 1 number, 2 text, 3 blob
    double number = 0;
    uint64_t prefix = 0;          // the first eight folded bytes, the first one highest
    size_t offset = 0, size = 0;  // the folded bytes in folded_
  };

  bool before(size_t a, size_t b) const {
    const Key& x = keys_[a];
    const Key& y = keys_[b];
    if (x.storageClass != y.storageClass) return x.storageClass < y.storageClass;
    if (x.storageClass == 1 && x.number != y.number) return x.number < y.number;
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    if (x.storageClass >= 2) {
      const std::string_view folded(folded_);
      if (const int order = folded.substr(x.offset, x.size).compare(folded.substr(y.offset, y.size))) return order < 0;
    }
    return a < b;
  }

  std::vector<Key> keys_;
  std::string folded_;  // every name's bytes, ASCII capitals lowered
};

// Reads every row of saved_texts into Files, in name order. The rows are read in table
// order and sorted here: SQLite would first copy every whole row, all the Files' text,
// into its sorter. Stepping is serial; making Files of the rows (text decoding,
// allocation) is most of the work, so once there is more than one batch of rows it is
// done on a few threads while reading goes on.
class SavedTextsRead {
 public:
  explicit SavedTextsRead(SQLite::Database& db)
      : rows_(db, "SELECT * FROM saved_texts"), positions_(filePositions(rows_.statement)) {}

  QList<SavedText> files() {
    while (rows_.step()) addRow();
    finishBatches();
    return filesIn(names_.order());
  }

 private:
  void addRow() {
    if (batches_.empty() || batches_.back()->full()) startBatch();
    placeOfRow_.emplace_back(uint32_t(batches_.size() - 1), uint32_t(batches_.back()->rows.size()));
    batches_.back()->add(rows_, positions_);
    const int name = positions_[SavedText::kName];
    names_.add(name < 0 ? SavedText::ColumnValue() : rows_.value(name));
  }

  // Hands the full batch over and starts the next.
  void startBatch() {
    size_t bytesBefore = 0;  // rows of a table are much alike in size
    if (!batches_.empty()) {
      bytesBefore = batches_.back()->bytes.size();
      if (!converter_) converter_.emplace(converterThreads());
      converter_->convert(batches_.back().get());
    }
    batches_.push_back(std::make_unique<RowBatch>());
    batches_.back()->rows.reserve(RowBatch::kRows);
    batches_.back()->bytes.reserve(std::min(bytesBefore + bytesBefore / 8, RowBatch::kBytes));
  }

  // Makes the last batch and waits for the others; a single batch is made right here.
  void finishBatches() {
    if (batches_.empty()) return;
    if (!converter_) {
      batches_.back()->convert();
      return;
    }
    converter_->convert(batches_.back().get());
    converter_->finish();
  }

  // The Files with the one of row order[i] at place i. Moving them is a walk through
  // all of them: also spread over a few threads.
  QList<SavedText> filesIn(const std::vector<size_t>& order) {
    QList<SavedText> files(qsizetype(order.size()));
    SavedText* places = files.data();
    forEachInParallel(order.size(), [&](size_t i) {
      const auto [batch, place] = placeOfRow_[order[i]];
      places[i] = std::move(batches_[batch]->files[place]);
    });
    return files;
  }

  PreparedRows rows_;
  const std::array<int, SavedText::kColumnCount> positions_;
  NameOrder names_;
  std::vector<std::unique_ptr<RowBatch>> batches_;
  std::vector<std::pair<uint32_t, uint32_t>> placeOfRow_;  // batch and place in it
  std::optional<BatchConverter> converter_;  // after the batches: it stops before they go
};

// The Files of one Library with only their id, name and (when asked) folders, in the
// order of getSavedTexts: what deciding which Files come first takes, without reading
// the rest of any row.
std::vector<SavedTextHead> readSavedTextHeads(SQLite::Database& db, qint64 libraryId, bool withFolders) {
  PreparedRows rows(db, withFolders ? "SELECT id, name, folder, folder2 FROM saved_texts WHERE library_id = ?"
                                    : "SELECT id, name FROM saved_texts WHERE library_id = ?");
  sqlite3_bind_int64(rows.statement, 1, libraryId);
  NameOrder names;
  std::vector<SavedTextHead> heads;
  SavedText::RepeatedTexts repeated;
  auto text = [&](int column) {
    const SavedText::ColumnValue value = rows.value(column);
    return value.kind == Kind::Text ? repeated.text(value.bytes) : QString::fromUtf8(value.bytes);
  };
  while (rows.step()) {
    SavedTextHead& head = heads.emplace_back();
    head.id = sqlite3_column_int64(rows.statement, 0);
    const SavedText::ColumnValue name = rows.value(1);
    head.name = name.kind == Kind::Integer ? QString::number(name.integer) : QString::fromUtf8(name.bytes);
    names.add(name);
    if (withFolders) {
      head.folder = text(2);
      head.folder2 = text(3);
    }
  }
  std::vector<SavedTextHead> ordered;
  ordered.reserve(heads.size());
  for (const size_t at : names.order()) ordered.push_back(std::move(heads[at]));
  return ordered;
}

// The Files of |ids| whole, in that order; an id without a row is left out.
QList<SavedText> readSavedTextsById(SQLite::Database& db, const QList<qint64>& ids) {
  PreparedRows rows(db, "SELECT * FROM saved_texts WHERE id = ?");
  const std::array<int, SavedText::kColumnCount> positions = filePositions(rows.statement);
  QList<SavedText> files;
  for (const qint64 id : ids) {
    sqlite3_reset(rows.statement);
    sqlite3_bind_int64(rows.statement, 1, id);
    if (!rows.step()) continue;
    SavedText::ColumnValues values;
    for (size_t column = 0; column < values.size(); ++column)
      if (positions[column] >= 0) values[column] = rows.value(positions[column]);
    files.append(SavedText::fromColumns(values));
  }
  return files;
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
  QMetaObject::invokeMethod(app, [caller] { caller.resume(); }, Qt::QueuedConnection);
}

SQLite::Database& PlovexDatabase::connection() {
  // Only a successful open is kept, so a failed one is tried again by the next job.
  if (!connection_) connection_ = plovex_schema::open(path_, options_.ids, options_.busyTimeoutMs);
  return *connection_;
}

qint64 PlovexDatabase::now() const { return options_.nowMillis(); }

QCoro::Task<> PlovexDatabase::database() {
  co_await run([](SQLite::Database&) {});
}

QString PlovexDatabase::columnText(const SQLite::Column& column) {
  return QString::fromUtf8(column.getText(), column.getBytes());
}

PlovexDatabase::SavedTextInsert::SavedTextInsert(SQLite::Database& db)
    : db_(db),
      statement_(std::make_unique<SQLite::Statement>(
          db, "INSERT INTO saved_texts (quon_file_id, library_id, name, content, folder, folder2, "
              "image_path, blocks_json, created_at, updated_at, is_locked, file_type) "
              "VALUES (:quon_file_id, :library_id, :name, :content, :folder, :folder2, :image_path, "
              ":blocks_json, :created_at, :updated_at, :is_locked, :file_type)")) {}

PlovexDatabase::SavedTextInsert::~SavedTextInsert() = default;

qint64 PlovexDatabase::SavedTextInsert::insert(const SavedText& file) {
  statement_->reset();
  statement_->clearBindings();
  bindSavedText(*statement_, file);
  statement_->exec();
  return db_.getLastInsertRowid();
}

Library PlovexDatabase::insertLibrary(SQLite::Database& db, const QString& name, const QString& requestedQuonLibraryId,
                                      const QuonIdSource& ids) {
  QString quonLibraryId = requestedQuonLibraryId.trimmed();
  if (!quonLibraryId.isEmpty()) {
    SQLite::Statement taken(db, "SELECT id FROM libraries WHERE quon_library_id = ? LIMIT 1");
    taken.bind(1, utf8(quonLibraryId));
    if (taken.executeStep()) quonLibraryId.clear();
  }
  if (quonLibraryId.isEmpty()) quonLibraryId = generateQuonLibraryId(ids);
  SQLite::Statement insert(db, "INSERT INTO libraries (name, quon_library_id) VALUES (?, ?)");
  insert.bind(1, utf8(name));
  insert.bind(2, utf8(quonLibraryId));
  insert.exec();
  return Library(db.getLastInsertRowid(), name, quonLibraryId);
}

QList<Library> PlovexDatabase::readLibraries(SQLite::Database& db) {
  SQLite::Statement rows(db, "SELECT * FROM libraries ORDER BY name COLLATE NOCASE");
  QList<Library> libraries;
  while (rows.executeStep()) libraries.append(Library::fromMap(rowMap(rows)));
  return libraries;
}

void PlovexDatabase::upsertSetting(SQLite::Database& db, const QString& key, const QString& value) {
  SQLite::Statement upsert(db, "INSERT OR REPLACE INTO app_settings (setting_key, setting_value) VALUES (?, ?)");
  upsert.bind(1, utf8(key));
  upsert.bind(2, utf8(value));
  upsert.exec();
}

void PlovexDatabase::bindSavedText(SQLite::Statement& statement, const SavedText& file) {
  auto bind = [&statement](const char* parameter, const auto& value) {
    const int index = statement.getIndex(parameter);
    if (index > 0) statement.bind(index, value);
  };
  if (const int index = statement.getIndex(":id"); index > 0) {
    if (file.id())
      statement.bind(index, int64_t(*file.id()));
    else
      statement.bind(index);  // NULL: SQLite gives the row its id
  }
  bind(":quon_file_id", utf8(file.quonFileId()));
  bind(":library_id", int64_t(file.libraryId()));
  bind(":name", utf8(file.name()));
  bind(":content", utf8(file.content()));
  bind(":folder", utf8(file.folder()));
  bind(":folder2", utf8(file.folder2()));
  bind(":image_path", utf8(file.imagePath()));
  if (statement.getIndex(":blocks_json") > 0) bind(":blocks_json", utf8(file.blocksJson()));
  bind(":created_at", int64_t(file.createdAt()));
  bind(":updated_at", int64_t(file.updatedAt()));
  bind(":is_locked", file.isLocked() ? 1 : 0);
  bind(":file_type", utf8(file.fileType()));
}

QCoro::Task<QList<SavedText>> PlovexDatabase::getSavedTexts() {
  return run([](SQLite::Database& db) { return SavedTextsRead(db).files(); });
}

QCoro::Task<std::vector<SavedTextHead>> PlovexDatabase::getSavedTextHeads(qint64 libraryId, bool withFolders) {
  return run([libraryId, withFolders](SQLite::Database& db) { return readSavedTextHeads(db, libraryId, withFolders); });
}

QCoro::Task<QList<SavedText>> PlovexDatabase::getSavedTextsById(QList<qint64> ids) {
  return run([ids = std::move(ids)](SQLite::Database& db) { return readSavedTextsById(db, ids); });
}

QCoro::Task<SavedText> PlovexDatabase::addSavedText(SavedText file) {
  return run([this, file = std::move(file)](SQLite::Database& db) {
    const qint64 time = now();
    SavedText stored = file.with([&](SavedText::Fields& f) {
      f.id.reset();
      if (f.quonFileId.isEmpty()) f.quonFileId = generateQuonFileId(options_.ids);
      f.createdAt = time;
      f.updatedAt = time;
      f.blocks = file.effectiveBlocks();
    });
    const qint64 id = SavedTextInsert(db).insert(stored);
    return stored.with([id](SavedText::Fields& f) { f.id = id; });
  });
}

namespace {

// The row of |file| rewritten with its fields, updated at |time|.
void rewriteSavedText(SQLite::Database& db, const SavedText& file, qint64 time) {
  const SavedText stored = file.with([time](SavedText::Fields& f) { f.updatedAt = time; });
  SQLite::Statement update(db,
                           "UPDATE saved_texts SET library_id = :library_id, name = :name, content = :content, "
                           "folder = :folder, folder2 = :folder2, image_path = :image_path, "
                           "blocks_json = :blocks_json, updated_at = :updated_at, is_locked = :is_locked, "
                           "file_type = :file_type WHERE id = :id");
  PlovexDatabase::bindSavedText(update, stored);
  update.exec();
}

}  // namespace

QCoro::Task<> PlovexDatabase::updateSavedText(SavedText file) {
  if (!file.id()) throw StoreStateError("Cannot update an item without an ID.");
  // A named job (GCC 12: see plovex_database.h).
  auto job = [this, file = std::move(file)](SQLite::Database& db) { rewriteSavedText(db, file, now()); };
  co_await run(std::move(job));
}

QCoro::Task<> PlovexDatabase::renameSavedText(qint64 fileId, QString name) {
  auto job = [this, fileId, name = std::move(name)](SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    SQLite::Statement select(db, "SELECT * FROM saved_texts WHERE id = ?");
    select.bind(1, int64_t(fileId));
    if (!select.executeStep()) return;
    const SavedText stored = SavedText::fromMap(rowMap(select));
    select.reset();
    const SavedText renamed = stored.with([&](SavedText::Fields& fields) {
      fields.name = name;
      fields.blocks = stored.effectiveBlocks();
    });
    rewriteSavedText(db, renamed, now());
    transaction.commit();
  };
  co_await run(std::move(job));
}

QCoro::Task<> PlovexDatabase::mergeSavedTexts(SavedText target, qint64 sourceId) {
  if (!target.id()) throw StoreStateError("Cannot update an item without an ID.");
  auto job = [this, target = std::move(target), sourceId](SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    rewriteSavedText(db, target, now());
    SQLite::Statement remove(db, "DELETE FROM saved_texts WHERE id = ?");
    remove.bind(1, int64_t(sourceId));
    remove.exec();
    transaction.commit();
  };
  co_await run(std::move(job));
}

QCoro::Task<> PlovexDatabase::deleteSavedText(qint64 fileId) {
  return run([fileId](SQLite::Database& db) {
    SQLite::Statement remove(db, "DELETE FROM saved_texts WHERE id = ?");
    remove.bind(1, int64_t(fileId));
    remove.exec();
  });
}

QCoro::Task<> PlovexDatabase::setFileLocked(qint64 fileId, bool locked) {
  return run([=](SQLite::Database& db) {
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
    if (!select.executeStep()) throw StoreStateError("File not found.");
    const QString existing = columnText(select.getColumn(0));  // null reads as empty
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
  return run([](SQLite::Database& db) { return readLibraries(db); });
}

QCoro::Task<Library> PlovexDatabase::addLibrary(QString name, QString quonLibraryId) {
  return run([this, name = std::move(name), requested = std::move(quonLibraryId)](SQLite::Database& db) {
    return insertLibrary(db, name, requested, options_.ids);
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
    if (!count.executeStep()) return 0;
    const SQLite::Column value = count.getColumn("item_count");
    return value.isNull() ? 0 : value.getInt64();
  });
}

QCoro::Task<std::optional<QString>> PlovexDatabase::getSetting(QString key) {
  return run([key = std::move(key)](SQLite::Database& db) -> std::optional<QString> {
    SQLite::Statement select(db, "SELECT setting_value FROM app_settings WHERE setting_key = ? LIMIT 1");
    select.bind(1, utf8(key));
    if (!select.executeStep()) return std::nullopt;
    return columnText(select.getColumn(0));
  });
}

// Each key of app_settings.h is named before the call it goes into (GCC 12: see the header).
QCoro::Task<std::optional<QString>> PlovexDatabase::getSetting(QLatin1String key) {
  const QString name(key);
  co_return co_await getSetting(name);
}

QCoro::Task<QString> PlovexDatabase::getSettingText(QString key) {
  const std::optional<QString> value = co_await getSetting(key);
  co_return value.value_or(QString());
}

QCoro::Task<QString> PlovexDatabase::getSettingText(QLatin1String key) {
  const QString name(key);
  co_return co_await getSettingText(name);
}

QCoro::Task<> PlovexDatabase::setSetting(QLatin1String key, QString value) {
  const QString name(key);
  co_await setSetting(name, value);
}

QCoro::Task<> PlovexDatabase::setSetting(QString key, QString value) {
  return run([key = std::move(key), value = std::move(value)](SQLite::Database& db) { upsertSetting(db, key, value); });
}

QCoro::Task<> PlovexDatabase::setSettings(QList<std::pair<QString, QString>> values) {
  auto job = [values = std::move(values)](SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    for (const auto& [key, value] : values) upsertSetting(db, key, value);
    transaction.commit();
  };
  co_await run(std::move(job));
}

}  // namespace marrowvane
