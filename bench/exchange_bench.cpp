// Portable files and backups at size: a Library with about 500 MB of media exported,
// imported into a fresh store, backed up and restored into a fresh installation by
// quon-tool (the screens' code paths, each run its own process so its peak memory can
// be read), beside `cp` + `sync` of the same media files in the same run. Everything
// runs again at a second, larger size, so that a peak that grows with the document
// shows.
//   build/bench/exchange_bench [files] [media MB] [second media MB]
// Goals: each operation within 3x the time of `cp` + `sync`; peak memory of each under
// 300 MB at both sizes.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/core/store/plovex_database.h"

using namespace marrowvane;

extern char** environ;

namespace {

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
  int exitCode = -1;
};

// Runs |program| with |arguments| and reads its time and peak resident memory.
Run spawn(const QByteArray& program, const std::vector<QByteArray>& arguments) {
  std::vector<QByteArray> owned;
  owned.push_back(program);
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (QByteArray& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = clock.nsecsElapsed() / 1e9;
  run.peakKilobytes = usage.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Run tool(const std::vector<QByteArray>& arguments) { return spawn(QUON_TOOL, arguments); }

// `cp` of every media file into a new folder, then `sync` of the copies: the bytes
// read, written and on the disk, as an operation that keeps them must do at least.
double copyAndSync(const QStringList& sources, const QString& target) {
  QDir().mkpath(target);
  std::vector<QByteArray> copy, sync;
  for (const QString& source : sources) {
    copy.push_back(source.toUtf8());
    sync.push_back((target + u'/' + QFileInfo(source).fileName()).toUtf8());
  }
  copy.push_back(target.toUtf8());
  const Run copied = spawn("cp", copy);
  const Run synced = spawn("sync", sync);
  QDir(target).removeRecursively();
  if (copied.exitCode != 0 || synced.exitCode != 0) std::fprintf(stderr, "exchange_bench: cp or sync failed\n");
  return copied.seconds + synced.seconds;
}

// Sizes of |files| media that add up to |mediaBytes|: every twentieth is twelve times
// the others (a video of some length: its Base64 is more than a reader keeps in
// memory at once).
std::vector<qint64> mediaSizes(int files, qint64 mediaBytes) {
  std::vector<int> weights;
  int sum = 0;
  for (int i = 0; i < files; ++i) sum += weights.emplace_back(i % 20 == 19 ? 12 : 1);
  std::vector<qint64> sizes;
  for (int w : weights) sizes.push_back(mediaBytes * w / sum);
  return sizes;
}

// One Library "Bench Library" of |files| Files, each with a text block and one media
// block of incompressible bytes; a few settings, as an installation has.
QCoro::Task<QStringList> makeLibrary(const QString& documents, int files, qint64 mediaBytes) {
  PlovexDatabase::Options options;
  options.path = documents + "/quon.db";
  PlovexDatabase store(options);
  const Library library = co_await store.addLibrary("Bench Library");
  for (const char* key : {"email", "user_name", "security_question", "quon_publish_secret"})
    co_await store.setSetting(QString::fromLatin1(key), QStringLiteral("value of ") + QLatin1String(key));
  const char* folders[] = {"quon_images", "quon_pdfs", "quon_audio", "quon_videos"};
  const char* endings[] = {".png", ".pdf", ".m4a", ".mp4"};
  for (const char* folder : folders) QDir().mkpath(documents + "/" + folder);
  const std::vector<qint64> sizes = mediaSizes(files, mediaBytes);
  QStringList media;
  QList<SavedText> rows;
  for (int i = 0; i < files; ++i) {
    QByteArray bytes(qsizetype(sizes[size_t(i)] & ~qint64(3)), Qt::Uninitialized);
    QRandomGenerator(quint32(i)).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const int kind = i % 20 == 19 ? 3 : i % 3;
    const QString path = QStringLiteral("%1/%2/quon_%3%4").arg(documents, folders[kind]).arg(i).arg(endings[kind]);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    media.append(path);
    SavedText::Fields f;
    f.libraryId = library.id();
    f.name = QStringLiteral("File %1").arg(i, 5, 10, QChar('0'));
    f.folder = QStringLiteral("Folder %1").arg(i % 20);
    f.content = QStringLiteral("Some text of File %1. ").arg(i).repeated(20);
    const QuonContentBlock block = kind == 0   ? QuonContentBlock::imageBlock(path)
                                   : kind == 1 ? QuonContentBlock::pdfBlock(path, "PDF", "inline")
                                   : kind == 2 ? QuonContentBlock::audioBlock(path)
                                               : QuonContentBlock::videoBlock(path);
    f.blocks = {QuonContentBlock::textBlock(f.content), block};
    f.quonFileId = QStringLiteral("quon_%1_0000000000000000").arg(i);
    f.createdAt = f.updatedAt = 1700000000000 + i;
    rows.append(SavedText(f));
  }
  // One transaction: the inputs are not what is measured.
  auto insert = [rows](SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    SQLite::Statement statement(db,
                                "INSERT INTO saved_texts (quon_file_id, library_id, name, content, folder, folder2, "
                                "image_path, blocks_json, created_at, updated_at, is_locked, file_type) VALUES "
                                "(:quon_file_id, :library_id, :name, :content, :folder, :folder2, :image_path, "
                                ":blocks_json, :created_at, :updated_at, :is_locked, :file_type)");
    for (const SavedText& file : rows) {
      statement.reset();
      statement.clearBindings();
      PlovexDatabase::bindSavedText(statement, file);
      statement.exec();
    }
    transaction.commit();
  };
  co_await store.run(std::move(insert));
  co_return media;
}

struct Base {
  Run exported, imported, backedUp, restored;
};

// The process alone: each operation on one small File.
QCoro::Task<Base> measureBase(const QString& root) {
  const QString tiny = root + "/tiny";
  co_await makeLibrary(tiny, 1, 1000);
  Base base;
  const QString document = root + "/tiny.quon", backup = root + "/tiny.quonbackup";
  base.exported = tool({"export", "--documents", tiny.toUtf8(), "--library", "Bench Library", document.toUtf8()});
  base.imported = tool({"import", document.toUtf8(), "--documents", (root + "/tiny-import").toUtf8()});
  base.backedUp = tool({"backup", "--documents", tiny.toUtf8(), backup.toUtf8()});
  base.restored = tool({"restore", "--documents", (root + "/tiny-restore").toUtf8(), backup.toUtf8()});
  co_return base;
}

QCoro::Task<> benchOneSize(const QString& root, int files, qint64 mediaBytes, const Base& base) {
  const QString source = root + "/source";
  const QStringList media = co_await makeLibrary(source, files, mediaBytes);
  const QString document = root + "/bench.quon", backup = root + "/bench.quonbackup";
  const double mb = mediaBytes / 1e6;

  // The shared disk's speed changes from minute to minute: `cp` + `sync` runs before
  // each operation, and each is measured against the median of those runs.
  std::vector<double> copies;
  copies.push_back(copyAndSync(media, root + "/copy"));
  const Run exported = tool({"export", "--documents", source.toUtf8(), "--library", "Bench Library", document.toUtf8()});
  copies.push_back(copyAndSync(media, root + "/copy"));
  const Run imported = tool({"import", document.toUtf8(), "--documents", (root + "/imported").toUtf8()});
  copies.push_back(copyAndSync(media, root + "/copy"));
  const Run backedUp = tool({"backup", "--documents", source.toUtf8(), backup.toUtf8()});
  copies.push_back(copyAndSync(media, root + "/copy"));
  const Run restored = tool({"restore", "--documents", (root + "/restored").toUtf8(), backup.toUtf8()});
  copies.push_back(copyAndSync(media, root + "/copy"));
  const double documentMb = QFileInfo(document).size() / 1e6, backupMb = QFileInfo(backup).size() / 1e6;
  std::vector<double> sorted = copies;
  std::sort(sorted.begin(), sorted.end());
  const double copied = sorted[sorted.size() / 2];

  std::printf("exchange_bench: %d Files, %.1f MB of media; document %.1f MB, backup %.1f MB\n", files, mb, documentMb,
              backupMb);
  std::printf("  cp + sync            %6.2f s  %7.1f MB/s (median of", copied, mb / copied);
  for (const double c : copies) std::printf(" %.2f", c);
  std::printf(" s)\n");
  auto line = [&](const char* what, const Run& run, const Run& alone) {
    const double peakMb = run.peakKilobytes / 1024.0, aloneMb = alone.peakKilobytes / 1024.0;
    std::printf("  %-8s  %6.2f s  %7.1f MB/s  %4.2fx cp + sync %s  peak %6.1f MB %s (the process alone %.1f MB)%s\n",
                what, run.seconds, mb / run.seconds, run.seconds / copied, run.seconds / copied <= 3 ? "(met)   " : "(missed)",
                peakMb, peakMb < 300 ? "(met)   " : "(missed)", aloneMb, run.exitCode == 0 ? "" : "  FAILED");
  };
  line("export", exported, base.exported);
  line("import", imported, base.imported);
  line("backup", backedUp, base.backedUp);
  line("restore", restored, base.restored);
  std::fflush(stdout);
  if (qEnvironmentVariableIsSet("MARROWVANE_BENCH_KEEP")) co_return;
  for (const QString& folder : {source, root + "/imported", root + "/restored"}) QDir(folder).removeRecursively();
  QFile::remove(document);
  QFile::remove(backup);
}

QCoro::Task<> bench(int files, qint64 mediaBytes, qint64 secondMediaBytes) {
  QTemporaryDir root;
  // MARROWVANE_BENCH_KEEP=1 keeps the folder, to look at a run again.
  if (qEnvironmentVariableIsSet("MARROWVANE_BENCH_KEEP")) {
    root.setAutoRemove(false);
    std::printf("kept in %s\n", qPrintable(root.path()));
  }
  const Base base = co_await measureBase(root.path());
  co_await benchOneSize(root.path(), files, mediaBytes, base);
  if (secondMediaBytes > 0)
    co_await benchOneSize(root.path(), int(files * secondMediaBytes / mediaBytes), secondMediaBytes, base);
}

// Catches everything itself: the one task nobody awaits.
QCoro::Task<> benchAndQuit(int files, qint64 mediaBytes, qint64 secondMediaBytes) {
  try {
    co_await bench(files, mediaBytes, secondMediaBytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exchange_bench failed: %s\n", e.what());
  }
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 250;
  const qint64 mediaMb = argc > 2 ? std::atoll(argv[2]) : 500;
  const qint64 secondMb = argc > 3 ? std::atoll(argv[3]) : 1000;
  QTimer::singleShot(0, [=] { (void)benchAndQuit(files, mediaMb * 1000 * 1000, secondMb * 1000 * 1000); });
  return app.exec();
}
