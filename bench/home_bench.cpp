// The home screen with 100,000 Files (--files=N for another count): building the search index, filtering per
// keystroke, filtering and redrawing the list per keystroke, and the time from showing
// the screen to its first list page, beside the bare sorted SQLite read of the same
// rows. The first page and the bare read run at two sizes: the 100,000 Files of about
// 400 characters (a store of about 135 MB), and 100,572 Files of which one in ten is
// long, 3,000 to 17,000 characters (about 340 MB), as a store grows in years
// of use. Goals: the first page within 1 s of the window; peak memory within 2.5x the
// database.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <SQLiteCpp/SQLiteCpp.h>
#include <malloc.h>
#include <sqlite3.h>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "app/core/store/app_settings.h"
#include "app/core/home/home_file_index.h"
#include "app/core/home/home_saved_text_list.h"
#include "app/core/home/marrowvane_app.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"
#include "engine/binary_messenger.h"

using namespace marrowvane;

namespace {

// How many Files every benchmark works with: --files=N, 100,000 by default.
int gFiles = 100'000;
// --db=PATH keeps the store files there (PATH and PATH-large) and uses them again when
// they hold the Files they should.
QString gDatabasePath;

// The two stores of the first-page benchmarks.
struct StoreSize {
  int files;
  bool someLong;  // one File in ten is long
  const char* label;
};
const StoreSize kStoreSizes[] = {{0, false, "Files of about 400 characters"},
                                 {100'572, true, "one File in ten long"}};
int filesOf(const StoreSize& size) { return size.files > 0 ? size.files : gFiles; }

// Files as people write them: a name of a few words, one to three text blocks of
// about 400 characters in all, two folder levels, a few words with accents.
class TextMaker {
 public:
  explicit TextMaker(uint32_t seed) : random_(seed) {}

  int number(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random_); }

  QString word() {
    static const char* const kWords[] = {
        "the",      "and",      "meeting",  "notes",   "project", "customer", "reply",    "order",    "invoice",
        "please",   "thank",    "you",      "for",     "your",    "message",  "we",       "will",     "send",
        "tomorrow", "morning",  "budget",   "review",  "draft",   "final",    "version",  "team",     "week",
        "recipe",   "butter",   "flour",    "sugar",   "oven",    "minutes",  "bake",     "until",    "golden",
        "travel",   "train",    "station",  "hotel",   "booking", "number",   "address",  "street",   "city",
        "call",     "back",     "about",    "the",     "contract", "signed",  "copy",     "attached", "see",
        "below",    "list",     "items",    "check",   "done",    "open",     "question", "answer",   "ideas",
        "garden",   "plant",    "water",    "every",   "second",  "day",      "summer",   "winter",   "school",
        "homework", "reading",  "chapter",  "page",    "book",    "library",  "account",  "password", "reminder",
        "doctor",   "appointment", "Monday", "Friday", "report",  "sales",    "quarter",  "growth",   "plan",
        "is",       "a",        "to",       "of",      "in",      "it",       "on",       "with",     "as",
        "was",      "at",       "by",       "this",    "that",    "from",     "or",       "have",     "not"};
    static const char* const kAccented[] = {"café", "naïve", "Müller", "déjà", "Straße", "señor", "crème", "Ångström"};
    if (number(0, 399) == 0) return QString::fromUtf8(kAccented[number(0, int(std::size(kAccented)) - 1)]);
    return QString::fromLatin1(kWords[number(0, int(std::size(kWords)) - 1)]);
  }

  // Sentences until about |length| characters.
  QString paragraph(int length) {
    QString text;
    while (text.size() < length) {
      if (!text.isEmpty()) text += u' ';
      const int words = number(5, 14);
      for (int w = 0; w < words; ++w) {
        QString next = word();
        if (w == 0) next[0] = next[0].toUpper();
        text += next;
        text += w + 1 < words ? (number(0, 9) == 0 ? QStringLiteral(", ") : QStringLiteral(" ")) : QStringLiteral(".");
      }
    }
    return text;
  }

 private:
  std::minstd_rand random_;
};

SavedText SampleFile(int i, bool someLong = false) {
  static const char* const kFolders[] = {"Work",    "Home",   "Recipes", "Letters", "Travel",  "School",
                                         "Finance", "Health", "Garden",  "Ideas",   "Clients", "Archive"};
  static const char* const kSubfolders[] = {"2023", "2024", "Drafts", "Done", "Important", "Old"};
  TextMaker maker(uint32_t(i) * 2654435761u + 17);
  QString name;
  for (int w = maker.number(2, 5); w > 0; --w) name += (name.isEmpty() ? QString() : QStringLiteral(" ")) + maker.word();
  name[0] = name[0].toUpper();
  if (maker.number(0, 3) == 0) name += QStringLiteral(" %1").arg(maker.number(1, 999));
  const bool isLong = someLong && i % 10 == 3;
  const int blockCount = isLong ? maker.number(2, 6) : std::array{1, 1, 1, 2, 2, 3}[size_t(maker.number(0, 5))];
  const int total = isLong ? maker.number(3'000, 17'000) : maker.number(300, 500);
  QList<QuonContentBlock> blocks;
  QStringList texts;
  for (int b = 0; b < blockCount; ++b) {
    texts.append(maker.paragraph(total / blockCount));
    blocks.append(QuonContentBlock::textBlock(texts.back()));
  }
  const qint64 created = 1'650'000'000'000 + qint64(maker.number(0, 60'000'000)) * 1000;
  return SavedText(SavedText::Fields{
      .libraryId = 1,
      .name = name,
      .content = texts.join(QStringLiteral("\n\n")),
      .folder = maker.number(0, 9) == 0 ? QString() : QString::fromLatin1(kFolders[maker.number(0, 11)]),
      .folder2 = maker.number(0, 2) == 0 ? QString() : QString::fromLatin1(kSubfolders[maker.number(0, 5)]),
      .blocks = blocks,
      .createdAt = created,
      .updatedAt = created + qint64(maker.number(0, 1'000'000)) * 1000,
      .fileType = QStringLiteral("normal")});
}

// In name order, as the store hands them over.
const QList<SavedText>& SampleFiles() {
  static const QList<SavedText> files = [] {
    QList<SavedText> list;
    for (int i = 0; i < gFiles; ++i) list.append(SampleFile(i).with([&](SavedText::Fields& f) { f.id = i + 1; }));
    std::sort(list.begin(), list.end(),
              [](const SavedText& a, const SavedText& b) { return a.name().toLower() < b.name().toLower(); });
    return list;
  }();
  return files;
}

std::shared_ptr<const HomeFileIndex> SampleIndex() {
  static const auto index = std::make_shared<const HomeFileIndex>(SampleFiles());
  return index;
}

void BM_BuildIndex(benchmark::State& state) {
  (void)SampleFiles();  // made once, outside the timing
  for (auto _ : state) {
    HomeFileIndex index(SampleFiles());
    benchmark::DoNotOptimize(index.size());
  }
  state.SetItemsProcessed(state.iterations() * gFiles);
}

// What the search field may hold after a keystroke, with the Folder filters.
struct Keystroke {
  const char* search;
  const char* folder1;
  const char* label;
};
const Keystroke kKeystrokes[] = {
    {"", "", "no search"},
    {"r", "", "one letter (nearly all pass)"},
    {"meeting notes", "", "two words"},
    {"golden oven minutes", "", "three words, content"},
    {"zzz", "", "no match"},
    {"done", "work", "with Folder 1"},
};

void BM_FilterKeystroke(benchmark::State& state) {
  const auto index = SampleIndex();
  const Keystroke& keystroke = kKeystrokes[state.range(0)];
  HomeFileFilter filter;
  filter.searchText = keystroke.search;
  filter.folder1 = keystroke.folder1;
  size_t visible = 0;
  for (auto _ : state) {
    visible = index->visibleFiles(filter).size();
    benchmark::DoNotOptimize(visible);
  }
  state.SetLabel(std::string(keystroke.label) + ", " + std::to_string(visible) + " visible");
}

void BM_FilterKeystrokeFolderOrder(benchmark::State& state) {
  const auto index = SampleIndex();
  HomeFileFilter filter;
  filter.searchText = "meeting notes";
  filter.sortMode = "folder";
  for (auto _ : state) benchmark::DoNotOptimize(index->visibleFiles(filter).size());
}

// Filter, hand the rows to the list and draw the rows in view, as one keystroke does.
void BM_KeystrokeOnScreen(benchmark::State& state) {
  const auto index = SampleIndex();
  HomeSavedTextList list;
  list.resize(512, 480);
  list.show();
  QCoreApplication::processEvents();
  const char* texts[] = {"m", "me", "mee", "meet", "meeting", "meeting ", "meeting n"};
  size_t step = 0;
  for (auto _ : state) {
    HomeFileFilter filter;
    filter.searchText = texts[step++ % std::size(texts)];
    list.setItems(false, index, index->visibleFiles(filter));
    list.view()->viewport()->repaint();
  }
}

// Memory of the process: resident now ("VmRSS") or the kernel's high-water mark of it
// ("VmHWM"), which ResetPeakMemory sets back to what is resident now.
double ResidentMb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  return 0;
}
double PeakResidentMb() { return ResidentMb("VmHWM:"); }
void ResetPeakMemory() {
  malloc_trim(0);  // what earlier benchmarks freed goes back to the system first
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Writes the Files of |size|, as the store writes them, and the e-mail setting into a
// store file once per process.
struct StoreFile {
  QTemporaryDir folder;
  const StoreSize size;
  QString path;

  explicit StoreFile(const StoreSize& storeSize) : size(storeSize) {
    const QString suffix = size.someLong ? QStringLiteral("-large") : QString();
    path = gDatabasePath.isEmpty() ? folder.filePath("quon" + suffix + ".db") : gDatabasePath + suffix;
    const int files = filesOf(size);
    if (QFileInfo::exists(path) && holds(files)) return;
    QFile::remove(path);
    PlovexDatabase::Options options;
    options.path = path;
    PlovexDatabase store(std::move(options));
    auto fill = [files, someLong = size.someLong](SQLite::Database& db) {
      SQLite::Transaction transaction(db);
      SQLite::Statement insert(db,
                               "INSERT INTO saved_texts (quon_file_id, library_id, name, content, folder, folder2, "
                               "image_path, blocks_json, created_at, updated_at, is_locked, file_type) VALUES "
                               "(:quon_file_id, :library_id, :name, :content, :folder, :folder2, :image_path, "
                               ":blocks_json, :created_at, :updated_at, :is_locked, :file_type)");
      for (int i = 0; i < files; ++i) {
        const SavedText file =
            SampleFile(i, someLong).with([](SavedText::Fields& f) { f.quonFileId = generateQuonFileId(); });
        PlovexDatabase::bindSavedText(insert, file);
        insert.exec();
        insert.reset();
      }
      SQLite::Statement email(db, "INSERT OR REPLACE INTO app_settings VALUES ('email', 'ada@example.com')");
      email.exec();
      transaction.commit();
      return 0;
    };
    bool done = false;
    auto run = [](PlovexDatabase& store, decltype(fill) job, bool* done) -> QCoro::Task<> {
      co_await store.run(std::move(job));
      *done = true;
    };
    auto task = run(store, std::move(fill), &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  double sizeMb() const { return double(QFileInfo(path).size()) / (1024 * 1024); }

  bool holds(int files) const {
    try {
      SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
      return db.execAndGet("SELECT COUNT(*) FROM saved_texts").getInt() == files;
    } catch (const std::exception&) {
      return false;
    }
  }
};

StoreFile& SharedStoreFile(int size = 0) {
  static StoreFile standard(kStoreSizes[0]);
  if (size == 0) return standard;
  static StoreFile large(kStoreSizes[1]);
  return large;
}

// Notes the first paint of the list's rows.
class FirstRowsPainted : public QObject {
 public:
  explicit FirstRowsPainted(HomeSavedTextList* list) : list_(list) { list->view()->viewport()->installEventFilter(this); }
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && list_->model()->rowCount() > 0) painted = true;
    return false;
  }

 private:
  HomeSavedTextList* list_;
};

// From show() to the first list page drawn, through the start-up sequence: the
// settings, the Libraries, and the Files on the store's worker (and, where the screen
// shows a first page before all Files are read, until then; all_files_ms is the time
// until every File is read and the list takes clicks). The window keeps drawing
// meanwhile (the spinner turns). The peak
// memory (peak_MB, peak_per_db) is that of the whole process during its first start,
// against the database file; later starts in the same process (later_peak_MB) find
// memory the allocator kept from the earlier ones.
void BM_FirstListPage(benchmark::State& state) {
  StoreFile& file = SharedStoreFile(int(state.range(0)));
  state.SetLabel(file.size.label);
  qint64 longestStall = 0;
  double firstMs = -1;  // the very first start of the process, as a user's would be
  double allFilesMs = 0;  // the slowest start until every File was read
  double beforeMb = 0;  // what the process holds before the screen is made
  double firstPeakMb = 0;
  double laterPeakMb = 0;
  for (auto _ : state) {
    ResetPeakMemory();
    if (beforeMb == 0) beforeMb = ResidentMb("VmRSS:");
    PlovexDatabase::Options options;
    options.path = file.path;
    auto store = std::make_unique<PlovexDatabase>(std::move(options));
    MessengerLink link;
    PlovexHomePage::Services services;
    services.store = store.get();
    services.messenger = &link.app();
    auto page = std::make_unique<PlovexHomePage>(std::move(services));
    page->resize(1280, 720);
    HomeSavedTextList* list = page->findChild<HomeSavedTextList*>();
    FirstRowsPainted watch(list);
    // The longest the event loop was kept from running, to show the window never froze.
    QElapsedTimer clock;
    clock.start();
    page->show();
    qint64 last = clock.elapsed();
    while (!watch.painted && clock.elapsed() < 20'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const qint64 now = clock.elapsed();
      longestStall = std::max(longestStall, now - last);
      last = now;
      if (!watch.painted) QThread::usleep(200);
    }
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (!watch.painted) state.SkipWithError("the list was never drawn");
    const double paintedMs = double(clock.nsecsElapsed()) / 1e6;
    // Then until every File is read and the list takes clicks: the peak covers that.
    while (!page->fileIndex() && clock.elapsed() < 60'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const qint64 now = clock.elapsed();
      longestStall = std::max(longestStall, now - last);
      last = now;
      if (!page->fileIndex()) QThread::usleep(200);
    }
    allFilesMs = std::max(allFilesMs, double(clock.nsecsElapsed()) / 1e6);
    if (firstMs < 0) {
      firstMs = paintedMs;
      firstPeakMb = PeakResidentMb();
    } else {
      laterPeakMb = std::max(laterPeakMb, PeakResidentMb());
    }
    page.reset();
    store.reset();
    QThreadPool::globalInstance()->waitForDone();  // the old index is let go on the pool
  }
  state.counters["first_ms"] = firstMs;
  state.counters["all_files_ms"] = allFilesMs;
  state.counters["longest_stall_ms"] = double(longestStall);
  state.counters["before_MB"] = beforeMb;
  state.counters["peak_MB"] = firstPeakMb;
  state.counters["later_peak_MB"] = laterPeakMb;
  state.counters["db_MB"] = file.sizeMb();
  state.counters["peak_per_db"] = firstPeakMb / file.sizeMb();
}

// The part of the first page that is the store's: reading every File on its worker.
// Letting the Files go again is not timed.
void BM_StoreReadOfAllFiles(benchmark::State& state) {
  StoreFile& file = SharedStoreFile();
  PlovexDatabase::Options options;
  options.path = file.path;
  PlovexDatabase store(std::move(options));
  QList<SavedText> files;
  for (auto _ : state) {
    state.PauseTiming();
    files = {};
    state.ResumeTiming();
    bool done = false;
    auto read = [](PlovexDatabase& store, bool* done, QList<SavedText>* files) -> QCoro::Task<> {
      *files = co_await store.getSavedTexts();
      *done = true;
    };
    auto task = read(store, &done, &files);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (files.size() != gFiles) state.SkipWithError("wrong count");
  }
}

// The limit to compare with: every File's row through SQLite's C interface on a
// connection of its own, every column copied out as UTF-8. In name order, as SQLite
// sorts it (the store's query before), and in table order (the store's query now,
// which sorts in memory).
void BM_BareSqliteRead(benchmark::State& state) {
  const bool sorted = state.range(1) == 1;
  StoreFile& file = SharedStoreFile(int(state.range(0)));
  state.SetLabel(std::string(file.size.label) + (sorted ? ", ORDER BY name COLLATE NOCASE" : ", table order"));
  state.counters["db_MB"] = file.sizeMb();
  SQLite::Database db(file.path.toStdString(), SQLite::OPEN_READONLY);
  db.exec("PRAGMA temp_store = MEMORY");  // as the store's own connection
  struct Row {
    int64_t integers[5];
    std::string texts[8];
  };
  auto text = [](sqlite3_stmt* row, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(row, column))) : std::string();
  };
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    const std::string sql =
        std::string("SELECT id, library_id, created_at, updated_at, is_locked, quon_file_id, name, content, folder, "
                    "folder2, image_path, blocks_json, file_type FROM saved_texts") +
        (sorted ? " ORDER BY name COLLATE NOCASE" : "");
    sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &select, nullptr);
    std::vector<Row> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
      Row& row = rows.emplace_back();
      for (int c = 0; c < 5; ++c) row.integers[c] = sqlite3_column_int64(select, c);
      for (int c = 0; c < 8; ++c) row.texts[c] = text(select, 5 + c);
    }
    sqlite3_finalize(select);
    if (rows.size() != size_t(filesOf(file.size))) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(rows.data());
  }
}

// The start-up figures come first, while the process holds nothing else (the larger
// store's peak then holds what the allocator kept of the smaller one's: before_MB).
BENCHMARK(BM_FirstListPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_BareSqliteRead)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_StoreReadOfAllFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FilterKeystroke)->DenseRange(0, int(std::size(kKeystrokes)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystrokeFolderOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeOnScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // --files=N and --db=PATH are ours; the rest is Google Benchmark's.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0)
      gFiles = std::max(1, std::atoi(argv[i] + 8));
    else if (std::strncmp(argv[i], "--db=", 5) == 0)
      gDatabasePath = QString::fromLocal8Bit(argv[i] + 5);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  QApplication app(argc, argv);
  MarrowvaneApp::prepareApplication(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("files", std::to_string(gFiles));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
