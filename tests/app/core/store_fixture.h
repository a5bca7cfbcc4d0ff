#pragma once

#include <QRegularExpression>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "app/core/store/plovex_database.h"
#include "await.h"

namespace marrowvane::test {

// The shapes of the stable ids.
inline const QRegularExpression kFileIdShape("^quon_[0-9]+_[0-9a-f]{16}$");
inline const QRegularExpression kLibraryIdShape("^quonlib_[0-9]+_[0-9a-f]{16}$");

// A store on a file of its own in a fresh folder, with a clock the test sets.
class StoreFixture : public ::testing::Test {
 public:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  QString path() const { return folder_.filePath("quon.db"); }
  std::string path8() const { return path().toStdString(); }

  PlovexDatabase& store() {
    if (!store_) {
      PlovexDatabase::Options options;
      options.path = path();
      options.nowMillis = [this] { return nowMillis_.load(); };
      if (ids_) options.ids = *ids_;
      if (busyTimeoutMs_) options.busyTimeoutMs = *busyTimeoutMs_;
      store_ = std::make_unique<PlovexDatabase>(std::move(options));
    }
    return *store_;
  }
  // Closes the store's file (after everything issued has run).
  void closeStore() { store_.reset(); }

  // Writes a file by raw SQL, as an earlier build would have left it.
  void makeFile(const std::vector<std::string>& statements) {
    SQLite::Database db(path8(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const auto& sql : statements) db.exec(sql);
  }

  // Reads by a connection of the test's own.
  template <typename T = std::string>
  std::vector<std::vector<T>> query(const std::string& sql) {
    SQLite::Database db(path8(), SQLite::OPEN_READONLY);
    SQLite::Statement statement(db, sql);
    std::vector<std::vector<T>> rows;
    while (statement.executeStep()) {
      std::vector<T> row;
      for (int i = 0; i < statement.getColumnCount(); ++i) {
        const auto column = statement.getColumn(i);
        if constexpr (std::is_same_v<T, std::string>)
          row.push_back(column.isNull() ? "NULL" : column.getString());
        else
          row.push_back(T(column.getInt64()));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // A connection of another process's kind that holds the file's exclusive lock until
  // it is destroyed.
  std::unique_ptr<SQLite::Database> holdExclusiveLock() {
    auto other = std::make_unique<SQLite::Database>(path8(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    other->exec("BEGIN EXCLUSIVE");
    return other;
  }

  int userVersion() { return int(query<int64_t>("PRAGMA user_version")[0][0]); }
  // type, name and SQL text of everything in the file's schema.
  std::vector<std::vector<std::string>> schema() {
    return query("SELECT type, name, sql FROM sqlite_master ORDER BY name");
  }

  QTemporaryDir folder_;
  std::atomic<qint64> nowMillis_{1'000};
  std::optional<QuonIdSource> ids_;
  std::optional<int> busyTimeoutMs_;
  std::unique_ptr<PlovexDatabase> store_;
};

}  // namespace marrowvane::test
