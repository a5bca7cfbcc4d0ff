#include "app/core/store/plovex_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>
#include <vector>

namespace marrowvane::plovex_schema {

namespace {

// library_id defaults to 1, the id that create and upgrade give "My Library".
constexpr const char* kCreateSavedTexts =
    "CREATE TABLE saved_texts (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  quon_file_id TEXT NOT NULL DEFAULT '',\n"
    "  library_id INTEGER NOT NULL DEFAULT 1,\n"
    "  name TEXT NOT NULL,\n"
    "  content TEXT NOT NULL,\n"
    "  folder TEXT NOT NULL DEFAULT '',\n"
    "  folder2 TEXT NOT NULL DEFAULT '',\n"
    "  image_path TEXT NOT NULL DEFAULT '',\n"
    "  blocks_json TEXT NOT NULL DEFAULT '',\n"
    "  created_at INTEGER NOT NULL DEFAULT 0,\n"
    "  updated_at INTEGER NOT NULL DEFAULT 0,\n"
    "  is_locked INTEGER NOT NULL DEFAULT 0,\n"
    "  file_type TEXT NOT NULL DEFAULT 'normal'\n"
    ")";

constexpr const char* kCreateAppSettings =
    "CREATE TABLE app_settings (\n"
    "  setting_key TEXT PRIMARY KEY,\n"
    "  setting_value TEXT NOT NULL\n"
    ")";

// The name is unique without regard to letter case, so adding "my library" beside "My Library"
// fails with SQLite's constraint error.
constexpr const char* kCreateLibraries =
    "CREATE TABLE libraries (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  name TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "  quon_library_id TEXT NOT NULL DEFAULT ''\n"
    ")";

// Upgrades create their tables only where an earlier build has not already made them.
constexpr const char* kUpgradeCreateAppSettings =
    "CREATE TABLE IF NOT EXISTS app_settings (\n"
    "  setting_key TEXT PRIMARY KEY,\n"
    "  setting_value TEXT NOT NULL\n"
    ")";

// This has no quon_library_id column. The step for version 11 adds it and fills it, whether the
// table came from here or from an earlier build.
constexpr const char* kUpgradeCreateLibraries =
    "CREATE TABLE IF NOT EXISTS libraries (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  name TEXT NOT NULL UNIQUE COLLATE NOCASE\n"
    ")";

const std::string kMyLibrary = "My Library";

// A newly created SQLite file reads 0 here, which migrate takes as "create everything".
int userVersion(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

// ADD COLUMN fails on a column the table already has, so the steps for versions 10 and 11 check
// first.
bool hasColumn(SQLite::Database& db, const char* table, const char* column) {
  // PRAGMA arguments cannot be bound; |table| is always one of our own names.
  SQLite::Statement info(db, std::string("PRAGMA table_info(") + table + ")");
  while (info.executeStep()) {
    if (info.getColumn("name").getString() == column) return true;
  }
  return false;
}

// Binds |values| to the statement's ? parameters 1, 2, … in order, then runs it once.
void insertLibrary(SQLite::Database& db, const char* sql, const std::vector<std::string>& values) {
  SQLite::Statement insert(db, sql);
  for (size_t i = 0; i < values.size(); ++i) insert.bind(int(i + 1), values[i]);
  insert.exec();
}

void create(SQLite::Database& db, const QuonIdSource& ids) {
  db.exec(kCreateSavedTexts);
  db.exec(kCreateAppSettings);
  db.exec(kCreateLibraries);
  // Id 1 matches the default of saved_texts.library_id.
  insertLibrary(db, "INSERT INTO libraries (id, name, quon_library_id) VALUES (1, ?, ?)",
                {kMyLibrary, generateQuonLibraryId(ids).toStdString()});
}

// Gives every row of |table| whose id column is empty or null its own new id.
void fillMissingIds(SQLite::Database& db, const char* table, const char* column, QString (*generate)(const QuonIdSource&),
                    const QuonIdSource& ids) {
  // A NULL column reads as an empty string here, so NULL and '' rows are both collected.
  const std::string select = std::string("SELECT id, ") + column + " FROM " + table;
  // The ids are gathered first and updated only after the SELECT has stepped to its end.
  std::vector<int64_t> missing;
  SQLite::Statement rows(db, select);
  while (rows.executeStep()) {
    if (rows.getColumn(1).getString().empty()) missing.push_back(rows.getColumn(0).getInt64());
  }
  SQLite::Statement update(db, std::string("UPDATE ") + table + " SET " + column + " = ? WHERE id = ?");
  for (int64_t id : missing) {
    update.bind(1, generate(ids).toStdString());
    update.bind(2, id);
    update.exec();
    // The reset lets the same prepared UPDATE be bound again for the next id. Each row gets its
    // own freshly generated id.
    update.reset();
  }
}

// Each step runs when |from| is below the version that introduced it. For example, from = 7 runs
// the steps for 8, 9, 10 and 11 in that order.
void upgrade(SQLite::Database& db, int from, const QuonIdSource& ids) {
  if (from < 2) db.exec("ALTER TABLE saved_texts ADD COLUMN folder TEXT NOT NULL DEFAULT ''");
  if (from < 3) db.exec(kUpgradeCreateAppSettings);
  if (from < 4) db.exec("ALTER TABLE saved_texts ADD COLUMN folder2 TEXT NOT NULL DEFAULT ''");
  if (from < 5) {
    db.exec(kUpgradeCreateLibraries);
    // OR IGNORE keeps a row 1 that already exists.
    insertLibrary(db, "INSERT OR IGNORE INTO libraries (id, name) VALUES (1, ?)", {kMyLibrary});
    db.exec("ALTER TABLE saved_texts ADD COLUMN library_id INTEGER NOT NULL DEFAULT 1");
  }
  if (from < 6) db.exec("ALTER TABLE saved_texts ADD COLUMN image_path TEXT NOT NULL DEFAULT ''");
  if (from < 7) db.exec("ALTER TABLE saved_texts ADD COLUMN blocks_json TEXT NOT NULL DEFAULT ''");
  if (from < 8) {
    db.exec("ALTER TABLE saved_texts ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0");
    db.exec("ALTER TABLE saved_texts ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0");
  }
  if (from < 9) {
    db.exec("ALTER TABLE saved_texts ADD COLUMN is_locked INTEGER NOT NULL DEFAULT 0");
    db.exec("ALTER TABLE saved_texts ADD COLUMN file_type TEXT NOT NULL DEFAULT 'normal'");
  }
  if (from < 10) {
    if (!hasColumn(db, "saved_texts", "quon_file_id"))
      db.exec("ALTER TABLE saved_texts ADD COLUMN quon_file_id TEXT NOT NULL DEFAULT ''");
    fillMissingIds(db, "saved_texts", "quon_file_id", &generateQuonFileId, ids);
  }
  if (from < 11) {
    if (!hasColumn(db, "libraries", "quon_library_id"))
      db.exec("ALTER TABLE libraries ADD COLUMN quon_library_id TEXT NOT NULL DEFAULT ''");
    fillMissingIds(db, "libraries", "quon_library_id", &generateQuonLibraryId, ids);
  }
}

void migrate(SQLite::Database& db, const QuonIdSource& ids) {
  // A file already at kVersion is not locked at all.
  if (userVersion(db) == kVersion) return;
  // EXCLUSIVE makes another process wait up to the busy time-out while this one creates or
  // upgrades the file.
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::EXCLUSIVE);
  // Read again inside the lock: another process may have upgraded it meanwhile.
  const int version = userVersion(db);
  // A version above kVersion runs neither branch. Its tables stay as they are, but user_version is
  // still set to kVersion below.
  if (version == 0)
    create(db, ids);
  else if (version >= 1 && version < kVersion)
    upgrade(db, version, ids);
  // A later version keeps its tables; reads ignore columns they do not know.
  db.exec("PRAGMA user_version = " + std::to_string(kVersion));
  // If anything before this throws, the Transaction's destructor rolls back, leaving the file at
  // its old version.
  transaction.commit();
}

}  // namespace

std::unique_ptr<SQLite::Database> open(const QString& path, const QuonIdSource& ids, int busyTimeoutMs) {
  const QFileInfo file(path);
  // With OPEN_CREATE, SQLite can make the file but not a missing folder, so the folder is made
  // first.
  QDir().mkpath(file.absolutePath());
  // The path is encoded the way the platform's file API expects. OPEN_NOMUTEX relies on the
  // connection being used from one thread only.
  auto db = std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
                                               busyTimeoutMs);
  migrate(*db, ids);
  // Sorting every File by name would otherwise spill to temporary files on disk.
  db->exec("PRAGMA temp_store = MEMORY");
  return db;
}

}  // namespace marrowvane::plovex_schema
