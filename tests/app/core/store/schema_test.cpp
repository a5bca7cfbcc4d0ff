/*
 * Tests how the store opens its SQLite file: the schema it creates for a new file, the steps that
 * bring older versions up to version 11, and the failures it reports. Each test uses the fixture's
 * file path, often writes an older schema there with makeFile, then makes a request through
 * store() and checks the file with query, schema, userVersion and ColumnsOf. The open is triggered
 * by the first request, whether database() or one such as getSavedTexts(). Failures come back as
 * SQLite's own message, read with FailureOf, and a failed open leaves the file as it was so that a
 * later request can retry.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include "app/core/store/plovex_database.h"
#include "tests/app/core/store_fixture.h"

using namespace marrowvane;
using marrowvane::test::Await;
using marrowvane::test::FailureOf;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Tests set ids_ and busyTimeoutMs_ before their first store() call so the open uses them.
class PlovexSchema : public test::StoreFixture {};


// The values arrive from query as strings and are matched against the fixture's id patterns.
bool IsFileId(const std::string& id) { return test::kFileIdShape.match(QString::fromStdString(id)).hasMatch(); }
bool IsLibraryId(const std::string& id) { return test::kLibraryIdShape.match(QString::fromStdString(id)).hasMatch(); }

// name, type, not null, default, primary key of every column, in table order.
Rows ColumnsOf(test::StoreFixture& f, const std::string& table) {
  return f.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
}

// Only id is the primary key, and name and content are the only NOT NULL columns without a
// default.
const Rows kSavedTextsColumns = {
    {"id", "INTEGER", "0", "NULL", "1"},          {"quon_file_id", "TEXT", "1", "''", "0"},
    {"library_id", "INTEGER", "1", "1", "0"},     {"name", "TEXT", "1", "NULL", "0"},
    {"content", "TEXT", "1", "NULL", "0"},        {"folder", "TEXT", "1", "''", "0"},
    {"folder2", "TEXT", "1", "''", "0"},          {"image_path", "TEXT", "1", "''", "0"},
    {"blocks_json", "TEXT", "1", "''", "0"},      {"created_at", "INTEGER", "1", "0", "0"},
    {"updated_at", "INTEGER", "1", "0", "0"},     {"is_locked", "INTEGER", "1", "0", "0"},
    {"file_type", "TEXT", "1", "'normal'", "0"},
};

TEST_F(PlovexSchema, NewFileHasTheThreeTablesMyLibraryAndVersion11) {
  // Awaiting database() alone creates the file, the three tables and the first library.
  Await(store().database());
  EXPECT_EQ(userVersion(), 11);
  EXPECT_EQ(ColumnsOf(*this, "saved_texts"), kSavedTextsColumns);
  EXPECT_EQ(ColumnsOf(*this, "app_settings"),
            (Rows{{"setting_key", "TEXT", "0", "NULL", "1"}, {"setting_value", "TEXT", "1", "NULL", "0"}}));
  EXPECT_EQ(ColumnsOf(*this, "libraries"), (Rows{{"id", "INTEGER", "0", "NULL", "1"},
                                                 {"name", "TEXT", "1", "NULL", "0"},
                                                 {"quon_library_id", "TEXT", "1", "''", "0"}}));
  const Rows libraries = query("SELECT id, name, quon_library_id FROM libraries");
  ASSERT_EQ(libraries.size(), 1u);
  EXPECT_EQ(libraries[0][0], "1");
  EXPECT_EQ(libraries[0][1], "My Library");
  // The first library is given a generated quonlib id when it is created.
  EXPECT_TRUE(IsLibraryId(libraries[0][2])) << libraries[0][2];
  EXPECT_TRUE(query("SELECT * FROM saved_texts").empty());
  EXPECT_TRUE(query("SELECT * FROM app_settings").empty());
}

TEST_F(PlovexSchema, SqliteShellShowsTheTablesAsDefined) {
  const QString shell = QStandardPaths::findExecutable("sqlite3");
  if (shell.isEmpty()) GTEST_SKIP() << "no sqlite3 shell";
  Await(store().database());
  // The store is closed before the shell reads the file.
  closeStore();
  QProcess process;
  process.start(shell, {path(), ".schema"});
  ASSERT_TRUE(process.waitForFinished(10000));
  // The exact text fixes the column order, AUTOINCREMENT, the case-insensitive unique library
  // name, and the sqlite_sequence table that SQLite adds for AUTOINCREMENT.
  EXPECT_EQ(process.readAllStandardOutput().toStdString(),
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
            ");\n"
            "CREATE TABLE sqlite_sequence(name,seq);\n"
            "CREATE TABLE app_settings (\n"
            "  setting_key TEXT PRIMARY KEY,\n"
            "  setting_value TEXT NOT NULL\n"
            ");\n"
            "CREATE TABLE libraries (\n"
            "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
            "  name TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
            "  quon_library_id TEXT NOT NULL DEFAULT ''\n"
            ");\n");
}

TEST_F(PlovexSchema, DefaultFileIsQuonDbInDocumentsWhichIsCreatedWhenMissing) {
  const QString documents = QDir::homePath() + "/Documents";
  // Removing Documents first checks that the open creates the missing folder as well as the file.
  QDir(documents).removeRecursively();
  EXPECT_EQ(PlovexDatabase::defaultPath(), documents + "/quon.db");
  {
    PlovexDatabase store;
    Await(store.database());
  }
  EXPECT_TRUE(QFile::exists(documents + "/quon.db"));
  QDir(documents).removeRecursively();
}

TEST_F(PlovexSchema, Version1FileGainsEveryColumnAndIdsWithoutLosingARow) {
  // A version 1 file has only id, name and content, and three rows, one of them with empty
  // content.
  makeFile({"CREATE TABLE saved_texts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, content TEXT NOT NULL)",
            "INSERT INTO saved_texts (name, content) VALUES ('First', 'one'), ('Second', 'two'), ('Third', '')",
            "PRAGMA user_version = 1"});
  // Every id is made in the same microsecond: only the random tail tells them apart.
  QuonIdSource sameMicrosecond = QuonIdSource::system();
  sameMicrosecond.nowMicros = [] { return qint64(42); };
  // Every id the upgrade makes therefore starts with quon_42_.
  ids_ = sameMicrosecond;
  const auto files = Await(store().getSavedTexts());
  EXPECT_EQ(userVersion(), 11);

  ASSERT_EQ(files.size(), 3);
  QSet<QString> fileIds;
  for (const SavedText& file : files) {
    EXPECT_EQ(file.folder(), "");
    EXPECT_EQ(file.folder2(), "");
    EXPECT_EQ(file.libraryId(), 1);
    EXPECT_EQ(file.imagePath(), "");
    EXPECT_EQ(file.createdAt(), 0);
    EXPECT_EQ(file.updatedAt(), 0);
    EXPECT_FALSE(file.isLocked());
    EXPECT_EQ(file.fileType(), "normal");
    EXPECT_TRUE(file.quonFileId().startsWith("quon_42_")) << file.quonFileId().toStdString();
    fileIds.insert(file.quonFileId());
  }
  // Three distinct ids show that the random tails alone keep them apart.
  EXPECT_EQ(fileIds.size(), 3);
  EXPECT_EQ(files[0].name(), "First");
  EXPECT_EQ(files[0].blocks(), QList{QuonContentBlock::textBlock("one")});
  // The upgrade leaves blocks_json empty; the block list comes from content only when the row is
  // read.
  EXPECT_EQ(query("SELECT blocks_json FROM saved_texts WHERE name = 'First'"), (Rows{{""}}));

  const Rows libraries = query("SELECT id, name, quon_library_id FROM libraries");
  ASSERT_EQ(libraries.size(), 1u);
  EXPECT_EQ(libraries[0][0], "1");
  EXPECT_EQ(libraries[0][1], "My Library");
  EXPECT_TRUE(IsLibraryId(libraries[0][2]));
  EXPECT_TRUE(query("SELECT * FROM app_settings").empty());
  // Later columns are appended in the order of the steps.
  Rows names;
  for (const auto& column : ColumnsOf(*this, "saved_texts")) names.push_back({column[0]});
  // Upgraded columns follow the order of the steps, with quon_file_id last, whereas a new file has
  // it second.
  EXPECT_EQ(names, (Rows{{"id"}, {"name"}, {"content"}, {"folder"}, {"folder2"}, {"library_id"}, {"image_path"},
                         {"blocks_json"}, {"created_at"}, {"updated_at"}, {"is_locked"}, {"file_type"},
                         {"quon_file_id"}}));
}

TEST_F(PlovexSchema, Version4FileKeepsItsExistingLibraryOne) {
  // A version 4 file already has libraries 1 and 2 and a setting; the upgrade must keep their ids,
  // names and values and give both libraries ids.
  makeFile({"CREATE TABLE saved_texts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, content TEXT NOT NULL,"
            " folder TEXT NOT NULL DEFAULT '', folder2 TEXT NOT NULL DEFAULT '')",
            "CREATE TABLE app_settings (setting_key TEXT PRIMARY KEY, setting_value TEXT NOT NULL)",
            "CREATE TABLE libraries (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE)",
            "INSERT INTO libraries (id, name) VALUES (1, 'Work'), (2, 'Home')",
            "INSERT INTO saved_texts (name, content, folder, folder2) VALUES ('A', 'a', 'F1', 'F2')",
            "INSERT INTO app_settings VALUES ('sort_mode', 'folder')",
            "PRAGMA user_version = 4"});
  const auto libraries = Await(store().getLibraries());
  ASSERT_EQ(libraries.size(), 2);
  // The list is not in id order: Home, with id 2, comes before Work, with id 1.
  EXPECT_EQ(libraries[0].id(), 2);
  EXPECT_EQ(libraries[0].name(), "Home");
  EXPECT_EQ(libraries[1].id(), 1);
  EXPECT_EQ(libraries[1].name(), "Work");
  EXPECT_TRUE(IsLibraryId(libraries[0].quonLibraryId().toStdString()));
  EXPECT_TRUE(IsLibraryId(libraries[1].quonLibraryId().toStdString()));
  EXPECT_NE(libraries[0].quonLibraryId(), libraries[1].quonLibraryId());
  EXPECT_EQ(Await(store().getSetting("sort_mode")), "folder");
  const auto files = Await(store().getSavedTexts());
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].folder(), "F1");
  EXPECT_EQ(files[0].folder2(), "F2");
  // The existing file falls into library 1 through the column default.
  EXPECT_EQ(files[0].libraryId(), 1);
}

TEST_F(PlovexSchema, Version9FileWithSomeIdsFillsOnlyTheMissingOnes) {
  // At version 9 every column exists, but quon_file_id is nullable with no default; rows 2 and 3
  // hold an empty and a null id.
  makeFile({"CREATE TABLE saved_texts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, content TEXT NOT NULL,"
            " folder TEXT NOT NULL DEFAULT '', folder2 TEXT NOT NULL DEFAULT '', library_id INTEGER NOT NULL DEFAULT 1,"
            " image_path TEXT NOT NULL DEFAULT '', blocks_json TEXT NOT NULL DEFAULT '',"
            " created_at INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL DEFAULT 0,"
            " is_locked INTEGER NOT NULL DEFAULT 0, file_type TEXT NOT NULL DEFAULT 'normal', quon_file_id TEXT)",
            "CREATE TABLE app_settings (setting_key TEXT PRIMARY KEY, setting_value TEXT NOT NULL)",
            "CREATE TABLE libraries (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE)",
            "INSERT INTO libraries (id, name) VALUES (1, 'My Library')",
            "INSERT INTO saved_texts (id, name, content, quon_file_id, created_at, is_locked) VALUES"
            " (1, 'kept', 'k', 'quon_5_00000000000000ff', 77, 1), (2, 'empty', 'e', '', 0, 0),"
            " (3, 'null', 'n', NULL, 0, 0)",
            "PRAGMA user_version = 9"});
  const auto columnsBefore = ColumnsOf(*this, "saved_texts").size();
  Await(store().database());
  // The upgrade adds no column to a file that already has them all.
  EXPECT_EQ(ColumnsOf(*this, "saved_texts").size(), columnsBefore);
  const Rows rows = query("SELECT id, quon_file_id, created_at, is_locked FROM saved_texts ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  // Row 1 keeps its id and its other values as they were.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "quon_5_00000000000000ff", "77", "1"}));
  EXPECT_TRUE(IsFileId(rows[1][1])) << rows[1][1];
  EXPECT_TRUE(IsFileId(rows[2][1])) << rows[2][1];
  // The empty and the null id each get a fresh, distinct id.
  EXPECT_NE(rows[1][1], rows[2][1]);
  EXPECT_EQ(userVersion(), 11);
}

TEST_F(PlovexSchema, LaterVersionKeepsItsTablesAndIsSetTo11) {
  // A version 12 file with an extra column, an extra table and rows that have no ids.
  makeFile({"CREATE TABLE saved_texts (id INTEGER PRIMARY KEY AUTOINCREMENT, quon_file_id TEXT NOT NULL DEFAULT '',"
            " library_id INTEGER NOT NULL DEFAULT 1, name TEXT NOT NULL, content TEXT NOT NULL,"
            " folder TEXT NOT NULL DEFAULT '', folder2 TEXT NOT NULL DEFAULT '', image_path TEXT NOT NULL DEFAULT '',"
            " blocks_json TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL DEFAULT 0,"
            " updated_at INTEGER NOT NULL DEFAULT 0, is_locked INTEGER NOT NULL DEFAULT 0,"
            " file_type TEXT NOT NULL DEFAULT 'normal', colour TEXT NOT NULL DEFAULT 'red')",
            "CREATE TABLE libraries (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
            " quon_library_id TEXT NOT NULL DEFAULT '')",
            "CREATE TABLE app_settings (setting_key TEXT PRIMARY KEY, setting_value TEXT NOT NULL)",
            "CREATE TABLE future_things (x)",
            "INSERT INTO libraries (id, name) VALUES (1, 'No id yet')",
            "INSERT INTO saved_texts (name, content, colour) VALUES ('From the future', 'c', 'blue')",
            "PRAGMA user_version = 12"});
  const Rows schemaBefore = schema();
  const auto files = Await(store().getSavedTexts());
  EXPECT_EQ(userVersion(), 11);
  // A later version has no table changed and no id filled, yet its version is set back to 11.
  EXPECT_EQ(schema(), schemaBefore);
  EXPECT_EQ(query("SELECT quon_file_id FROM saved_texts"), (Rows{{""}}));
  EXPECT_EQ(query("SELECT quon_library_id FROM libraries"), (Rows{{""}}));
  ASSERT_EQ(files.size(), 1);
  // The file still reads despite its unknown colour column.
  EXPECT_EQ(files[0].name(), "From the future");
}

TEST_F(PlovexSchema, FailingUpgradeLeavesTheOldVersionAndTablesAndIsRetried) {
  // A version 3 file that already has the column step 4 adds.
  makeFile({"CREATE TABLE saved_texts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, content TEXT NOT NULL,"
            " folder TEXT NOT NULL DEFAULT '', folder2 TEXT NOT NULL DEFAULT '')",
            "CREATE TABLE app_settings (setting_key TEXT PRIMARY KEY, setting_value TEXT NOT NULL)",
            "INSERT INTO saved_texts (name, content) VALUES ('Survivor', 's')",
            "PRAGMA user_version = 3"});
  const Rows schemaBefore = schema();
  // The step that adds folder columns fails on the existing folder2 column, and SQLite's message
  // is passed on unchanged.
  EXPECT_EQ(FailureOf(store().getSavedTexts()), "duplicate column name: folder2");
  // The failed upgrade leaves the version, the tables and the row exactly as they were.
  EXPECT_EQ(userVersion(), 3);
  EXPECT_EQ(schema(), schemaBefore);
  EXPECT_EQ(query("SELECT name FROM saved_texts"), (Rows{{"Survivor"}}));

  // Nothing of the failed open is kept: once the file is mended the same store opens it.
  makeFile({"PRAGMA user_version = 4"});
  const auto files = Await(store().getSavedTexts());
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].name(), "Survivor");
  EXPECT_EQ(userVersion(), 11);
}

TEST_F(PlovexSchema, FileThatIsNoDatabaseGivesSqlitesMessageAndStaysAsItWas) {
  // Plain text repeated into a file that is not a SQLite database.
  const QByteArray text = QByteArray("These are my notes, not a database.\n").repeated(200);
  {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  EXPECT_EQ(FailureOf(store().getLibraries()), "file is not a database");
  // A write request fails with the same message.
  EXPECT_EQ(FailureOf(store().setSetting("k", "v")), "file is not a database");
  closeStore();
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Neither failed request changed a byte of the file.
  EXPECT_EQ(file.readAll(), text);
}

TEST_F(PlovexSchema, OpeningWaitsForAnotherConnectionsLockToBeReleased) {
  makeFile({"CREATE TABLE t (x)"});  // version 0 with a table: the create step would run
  QObject scope;  // the release is cancelled if the test ends first
  // Another connection holds an exclusive lock, so the open has to wait.
  std::unique_ptr<SQLite::Database> other = holdExclusiveLock();
  // After 300 ms the lock is released while the open is still waiting.
  QTimer::singleShot(300, &scope, [&other] { other.reset(); });  // rolls back and closes
  Await(store().database());
  // other is null only if the timer fired, so the open did wait for the release.
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(userVersion(), 11);
}

TEST_F(PlovexSchema, LockNeverReleasedFailsAfterTheBusyTimeOutAndTheNextOpenSucceeds) {
  makeFile({"CREATE TABLE t (x)"});
  // The short timeout keeps the test brief; the lock is not released before it runs out.
  busyTimeoutMs_ = 200;
  auto other = holdExclusiveLock();
  QElapsedTimer waited;
  waited.start();
  EXPECT_EQ(FailureOf(store().database()), "database is locked");
  // The failure arrives no sooner than the busy timeout.
  EXPECT_GE(waited.elapsed(), 200);
  other.reset();
  // Once the lock is gone the same store opens, so the failed attempt left nothing that blocks a
  // retry.
  Await(store().database());
  EXPECT_EQ(userVersion(), 11);
}

TEST_F(PlovexSchema, FolderInPlaceOfTheFileFails) {
  // A directory at the database path makes SQLite refuse to open it, and its message is passed on.
  ASSERT_TRUE(QDir().mkpath(path()));
  EXPECT_EQ(FailureOf(store().database()), "unable to open database file");
}

}  // namespace
