// The store against a bare SQLite read of the same rows, and inserting one File at a time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/core/store/plovex_database.h"

using namespace marrowvane;

namespace {

// Fixed at 100,000; also the modulus for the names in SampleFile, where every value of i must give
// a distinct name.
constexpr int kFiles = 100'000;

// Blocks until a QCoro task finishes by spinning a local event loop, then returns its value or
// rethrows its exception on the caller's stack.
template <typename T>
T Wait(QCoro::Task<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  QEventLoop loop;
  // Set by the runner; if the task finishes before exec(), the check below skips the loop, since a
  // quit() issued before exec() would not stop it.
  bool done = false;
  auto runner = [](QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done,
                   QEventLoop* loop) -> QCoro::Task<> {
    try {
      result->emplace(co_await task);
    } catch (...) {
      *error = std::current_exception();
    }
    *done = true;
    loop->quit();
  };
  // Holding the returned task in a local keeps the runner coroutine alive until Wait returns.
  auto running = runner(std::move(task), &result, &error, &done, &loop);
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

SavedText SampleFile(int i) {
  const QString content = QStringLiteral("Dear customer, thank you for your message number %1. We will reply within "
                                         "two working days. Kind regards, the support team.")
                              .arg(i);
  // 7919 shares no factor with 100,000, so i * 7919 % kFiles hits every number below kFiles once;
  // e.g. i = 13 gives 102,947 % 100,000 = "Reply 002947". Names stay distinct, and their sorted
  // order differs from insertion order. Zero-padding to six digits makes text order match numeric
  // order.
  return SavedText(SavedText::Fields{.libraryId = 1 + i % 3,
                                     .name = QStringLiteral("Reply %1").arg(i * 7919 % kFiles, 6, 10, QChar(u'0')),
                                     .content = content,
                                     .folder = QStringLiteral("Folder %1").arg(i % 20),
                                     .folder2 = i % 2 ? QStringLiteral("Sub") : QString(),
                                     .blocks = {QuonContentBlock::textBlock(content)},
                                     .createdAt = 1'700'000'000'000 + i,
                                     .updatedAt = 1'700'000'000'000 + i,
                                     .fileType = QStringLiteral("normal")});
}

// A file of kFiles Files, written once per process in one transaction.
struct Fixture {
  QTemporaryDir folder;
  // Members initialise in declaration order, so folder exists before its path is taken.
  QString path = folder.filePath("quon.db");
  std::unique_ptr<PlovexDatabase> store;

  // Rows are written with a raw prepared INSERT inside one transaction, not through addSavedText,
  // so building the fixture stays quick.
  Fixture() {
    PlovexDatabase::Options options;
    options.path = path;
    store = std::make_unique<PlovexDatabase>(std::move(options));
    auto fill = [](SQLite::Database& db) {
      SQLite::Transaction transaction(db);
      SQLite::Statement insert(db,
                               "INSERT INTO saved_texts (quon_file_id, library_id, name, content, folder, folder2, "
                               "image_path, blocks_json, created_at, updated_at, is_locked, file_type) VALUES "
                               "(:quon_file_id, :library_id, :name, :content, :folder, :folder2, :image_path, "
                               ":blocks_json, :created_at, :updated_at, :is_locked, :file_type)");
      for (int i = 0; i < kFiles; ++i) {
        // Each row gets a freshly generated quonFileId.
        const SavedText file = SampleFile(i).with([](SavedText::Fields& f) { f.quonFileId = generateQuonFileId(); });
        PlovexDatabase::bindSavedText(insert, file);
        insert.exec();
        // Resetting lets the one prepared statement be rebound and run again for the next row.
        insert.reset();
      }
      transaction.commit();
      return 0;
    };
    Wait(store->run(std::move(fill)));
  }
};

// Built on first call from whichever benchmark runs first; each benchmark calls it before its
// timed loop, so the fill is never timed.
Fixture& Files() {
  static Fixture fixture;
  return fixture;
}

void BM_GetSavedTexts(benchmark::State& state) {
  Fixture& fixture = Files();
  for (auto _ : state) {
    const QList<SavedText> files = Wait(fixture.store->getSavedTexts());
    // Marks the run as failed rather than timing a short result.
    if (files.size() != kFiles) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(files.data());
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The baseline: the same query through SQLite's C interface on a connection of its own,
// every column copied out.
struct BareRow {
  int64_t id, libraryId, createdAt, updatedAt, isLocked;
  std::string quonFileId, name, content, folder, folder2, imagePath, blocksJson, fileType;
};

std::string TextAt(sqlite3_stmt* row, int column) {
  // Length comes from sqlite3_column_bytes, fetched after the text, so embedded NULs survive; a
  // NULL column yields an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return text ? std::string(text, size_t(sqlite3_column_bytes(row, column))) : std::string();
}

void BM_BarePreparedRead(benchmark::State& state) {
  Fixture& fixture = Files();
  // A separate read-only connection to the same file, so the baseline does not share the store's
  // connection.
  SQLite::Database db(fixture.path.toStdString(), SQLite::OPEN_READONLY);
  db.exec("PRAGMA temp_store = MEMORY");  // as the store's own connection
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db.getHandle(),
                     "SELECT id, quon_file_id, library_id, name, content, folder, folder2, image_path, "
                     "blocks_json, created_at, updated_at, is_locked, file_type "
                     "FROM saved_texts ORDER BY name COLLATE NOCASE",
                     -1, &select, nullptr);
  for (auto _ : state) {
    std::vector<BareRow> rows;
    // Rewinds the statement so each iteration reads all rows from the first one again.
    sqlite3_reset(select);
    while (sqlite3_step(select) == SQLITE_ROW) {
      // Brace order follows BareRow: the five integers (columns 0, 2, 9, 10, 11), then the strings
      // (columns 1, 3 to 8, 12).
      rows.push_back({sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 2),
                      sqlite3_column_int64(select, 9), sqlite3_column_int64(select, 10),
                      sqlite3_column_int64(select, 11), TextAt(select, 1), TextAt(select, 3), TextAt(select, 4),
                      TextAt(select, 5), TextAt(select, 6), TextAt(select, 7), TextAt(select, 8),
                      TextAt(select, 12)});
    }
    if (rows.size() != size_t(kFiles)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(rows.data());
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// 10,000 Files added one after the other, each awaited as a screen would.
void BM_AddSavedText10000(benchmark::State& state) {
  QTemporaryDir folder;
  PlovexDatabase::Options options;
  options.path = folder.filePath("quon.db");
  PlovexDatabase store(std::move(options));
  // This first awaited call opens the database before timing starts.
  Wait(store.countItemsInLibrary(1));  // open outside the timing
  for (auto _ : state) {
    // The same i values repeat in the second iteration, so it inserts into a table that already
    // holds 10,000 rows.
    for (int i = 0; i < 10'000; ++i) benchmark::DoNotOptimize(Wait(store.addSavedText(SampleFile(i))));
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}

// The store's statements run on its worker: wall time is what the caller waits for.
BENCHMARK(BM_BarePreparedRead)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_GetSavedTexts)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
// Exactly two iterations, 20,000 inserts in all.
BENCHMARK(BM_AddSavedText10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Wait needs a running application object for its QEventLoop.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
