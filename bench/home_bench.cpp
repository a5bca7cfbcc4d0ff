// The home screen with 100,000 Files: building the search index, filtering per
// keystroke, filtering and redrawing the list per keystroke, and the time from showing
// the screen to its first list page.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <SQLiteCpp/SQLiteCpp.h>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/core/app_settings.h"
#include "app/core/home_file_index.h"
#include "app/core/home_saved_text_list.h"
#include "app/core/marrowvane_app.h"
#include "app/core/plovex_database.h"
#include "app/core/plovex_home_page.h"
#include "engine/binary_messenger.h"

using namespace marrowvane;

namespace {

constexpr int kFiles = 100'000;

SavedText SampleFile(int i) {
  const QString content = QStringLiteral("Dear customer, thank you for your message number %1. We will reply within "
                                         "two working days. Kind regards, the support team.")
                              .arg(i);
  return SavedText(SavedText::Fields{.id = i + 1,
                                     .libraryId = 1,
                                     .name = QStringLiteral("Reply %1").arg(i * 7919 % kFiles, 6, 10, QChar(u'0')),
                                     .content = content,
                                     .folder = QStringLiteral("Folder %1").arg(i % 20),
                                     .folder2 = i % 2 ? QStringLiteral("Sub") : QString(),
                                     .blocks = {QuonContentBlock::textBlock(content)}});
}

// In name order, as the store hands them over.
const QList<SavedText>& SampleFiles() {
  static const QList<SavedText> files = [] {
    QList<SavedText> list;
    for (int i = 0; i < kFiles; ++i) list.append(SampleFile(i));
    std::sort(list.begin(), list.end(), [](const SavedText& a, const SavedText& b) { return a.name() < b.name(); });
    return list;
  }();
  return files;
}

std::shared_ptr<const HomeFileIndex> SampleIndex() {
  static const auto index = std::make_shared<const HomeFileIndex>(SampleFiles());
  return index;
}

void BM_BuildIndex(benchmark::State& state) {
  for (auto _ : state) {
    HomeFileIndex index(SampleFiles());
    benchmark::DoNotOptimize(index.size());
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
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
    {"reply 0421", "", "two words"},
    {"message number 99999", "", "three words, content"},
    {"zzz", "", "no match"},
    {"sub", "folder 7", "with Folder 1"},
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
  filter.searchText = "reply 0421";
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
  const char* texts[] = {"r", "re", "rep", "repl", "reply", "reply ", "reply 0"};
  size_t step = 0;
  for (auto _ : state) {
    HomeFileFilter filter;
    filter.searchText = texts[step++ % std::size(texts)];
    list.setItems(false, index, index->visibleFiles(filter));
    list.view()->viewport()->repaint();
  }
}

// Writes kFiles Files and the e-mail setting into a store file once per process.
struct StoreFile {
  QTemporaryDir folder;
  QString path = folder.filePath("quon.db");

  StoreFile() {
    PlovexDatabase::Options options;
    options.path = path;
    PlovexDatabase store(std::move(options));
    auto fill = [](SQLite::Database& db) {
      SQLite::Transaction transaction(db);
      SQLite::Statement insert(db,
                               "INSERT INTO saved_texts (quon_file_id, library_id, name, content, folder, folder2, "
                               "blocks_json) VALUES (?, 1, ?, ?, ?, ?, ?)");
      for (int i = 0; i < kFiles; ++i) {
        const SavedText file = SampleFile(i);
        insert.bind(1, generateQuonFileId().toStdString());
        insert.bind(2, file.name().toStdString());
        insert.bind(3, file.content().toStdString());
        insert.bind(4, file.folder().toStdString());
        insert.bind(5, file.folder2().toStdString());
        insert.bind(6, file.blocksJson().toStdString());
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
};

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

// From show() to the first list page drawn, through the whole start-up sequence: the
// settings, the Libraries, all Files read on the store's worker, and the index built
// on a pool thread. The window keeps drawing meanwhile (the spinner turns).
StoreFile& SharedStoreFile() {
  static StoreFile file;
  return file;
}

void BM_FirstListPage(benchmark::State& state) {
  StoreFile& file = SharedStoreFile();
  for (auto _ : state) {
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
    qint64 longestStall = 0;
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
    state.counters["longest_stall_ms"] = double(longestStall);
    page.reset();
    store.reset();
  }
}

// The part of the first page that is the store's: reading every File on its worker.
void BM_StoreReadOfAllFiles(benchmark::State& state) {
  StoreFile& file = SharedStoreFile();
  PlovexDatabase::Options options;
  options.path = file.path;
  PlovexDatabase store(std::move(options));
  for (auto _ : state) {
    bool done = false;
    qsizetype count = 0;
    auto read = [](PlovexDatabase& store, bool* done, qsizetype* count) -> QCoro::Task<> {
      const QList<SavedText> files = co_await store.getSavedTexts();
      *count = files.size();
      *done = true;
    };
    auto task = read(store, &done, &count);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (count != kFiles) state.SkipWithError("wrong count");
  }
}

BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FilterKeystroke)->DenseRange(0, int(std::size(kKeystrokes)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystrokeFolderOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeOnScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreReadOfAllFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstListPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  MarrowvaneApp::prepareApplication(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
