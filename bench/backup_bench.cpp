// Backup and restore at size: an installation of 10,000 Files with 2 GB of media backed
// up and restored into a fresh one by quon-tool (the screens' code paths, each run its
// own process so its peak memory can be read), beside a plain copy of the same media
// bytes in the same run: left to the page cache, flushed once all are written (as the
// restore flushes its media), and flushed after each file. The inputs are made here, in
// a temporary folder that goes at the end.
//   build/bench/backup_bench [files] [media MB]
// Goals: backup and restore within 3x the time of the plain copy; peak memory under
// 300 MB whatever the size of the backup.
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

// Runs quon-tool with |arguments| and reads its time and peak resident memory.
Run tool(const std::vector<QByteArray>& arguments) {
  std::vector<char*> argv;
  QByteArray program(QUON_TOOL);
  argv.push_back(program.data());
  std::vector<QByteArray> owned = arguments;
  for (QByteArray& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) != 0) return {};
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = clock.nsecsElapsed() / 1e9;
  run.peakKilobytes = usage.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// How a plain copy waits for the disk: not at all, after each file, or for all files
// once all are written (as the restore's media writer does).
enum class Flush { None, EachFile, AtTheEnd };

// Copies every file of |sources| into |target| in chunks, as a plain copy.
double plainCopy(const QStringList& sources, const QString& target, Flush flush) {
  QDir().mkpath(target);
  QByteArray buffer(4 << 20, Qt::Uninitialized);
  QStringList written;
  QElapsedTimer clock;
  clock.start();
  for (const QString& source : sources) {
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    QFile out(target + "/" + QFileInfo(source).fileName());
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (qint64 got; (got = in.read(buffer.data(), buffer.size())) > 0;) out.write(buffer.constData(), got);
    out.flush();
    if (flush == Flush::EachFile) ::fsync(out.handle());
    written.append(out.fileName());
  }
  if (flush == Flush::AtTheEnd) {
    for (const QString& path : written) {
      QFile file(path);
      file.open(QIODevice::ReadOnly);
      ::fsync(file.handle());
    }
  }
  const double seconds = clock.nsecsElapsed() / 1e9;
  QDir(target).removeRecursively();
  return seconds;
}

// An installation of |files| Files over five Libraries, each File with a text block and
// one media block of |mediaBytes| / |files| incompressible bytes; some settings.
QCoro::Task<QStringList> makeInstallation(const QString& documents, int files, qint64 mediaBytes) {
  PlovexDatabase::Options options;
  options.path = documents + "/quon.db";
  PlovexDatabase store(options);
  QList<qint64> libraries{1};
  for (int l = 1; l < 5; ++l) libraries.append((co_await store.addLibrary(QStringLiteral("Library %1").arg(l))).id());
  for (const char* key : {"email", "user_name", "security_question", "security_answer_hash", "quon_publish_secret"})
    co_await store.setSetting(QString::fromLatin1(key), QStringLiteral("value of ") + QLatin1String(key));

  const char* folders[] = {"quon_images", "quon_pdfs", "quon_audio", "quon_videos"};
  const char* endings[] = {".png", ".pdf", ".m4a", ".mp4"};
  for (const char* folder : folders) QDir().mkpath(documents + "/" + folder);
  const qint64 each = mediaBytes / files;
  QByteArray bytes(qsizetype(each), Qt::Uninitialized);
  QStringList media;
  QList<SavedText> rows;
  for (int i = 0; i < files; ++i) {
    // Different for every file.
    QRandomGenerator(quint32(i)).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const int kind = i % 4;
    const QString path = QStringLiteral("%1/%2/quon_%3%4").arg(documents, folders[kind]).arg(i).arg(endings[kind]);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    media.append(path);
    SavedText::Fields f;
    f.libraryId = libraries[i % libraries.size()];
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
                                "INSERT INTO saved_texts (quon_file_id, library_id, name, content, folder, blocks_json, "
                                "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const SavedText& file : rows) {
      statement.reset();
      statement.bind(1, file.quonFileId().toStdString());
      statement.bind(2, int64_t(file.libraryId()));
      statement.bind(3, file.name().toStdString());
      statement.bind(4, file.content().toStdString());
      statement.bind(5, file.folder().toStdString());
      statement.bind(6, file.blocksJson().toStdString());
      statement.bind(7, int64_t(file.createdAt()));
      statement.bind(8, int64_t(file.updatedAt()));
      statement.exec();
    }
    transaction.commit();
  };
  co_await store.run(std::move(insert));
  co_return media;
}

QCoro::Task<> bench(int files, qint64 mediaBytes) {
  QTemporaryDir root;
  // BACKUP_BENCH_KEEP=1 keeps the folder (its path on stderr), to look at a run again.
  root.setAutoRemove(qEnvironmentVariableIntValue("BACKUP_BENCH_KEEP") == 0);
  if (!root.autoRemove()) std::fprintf(stderr, "backup_bench: keeping %s\n", qPrintable(root.path()));
  const QString source = root.path() + "/source", target = root.path() + "/target";
  const QString tinySource = root.path() + "/tiny", tinyTarget = root.path() + "/tiny-target";
  const QStringList media = co_await makeInstallation(source, files, mediaBytes);
  const QString backup = root.path() + "/bench.quonbackup", tinyBackup = root.path() + "/tiny.quonbackup";
  const double mb = mediaBytes / 1e6;

  const double copy = plainCopy(media, root.path() + "/copy", Flush::None);
  const double copyFlushedAtEnd = plainCopy(media, root.path() + "/copy-flushed-at-end", Flush::AtTheEnd);
  const double copyFlushed = plainCopy(media, root.path() + "/copy-flushed", Flush::EachFile);
  const Run backedUp = tool({"backup", "--documents", source.toUtf8(), backup.toUtf8()});
  const double backupMb = QFileInfo(backup).size() / 1e6;
  const Run restored = tool({"restore", "--documents", target.toUtf8(), backup.toUtf8()});

  // The process alone: a backup and a restore of one small File.
  co_await makeInstallation(tinySource, 1, 1000);
  const Run baseBackup = tool({"backup", "--documents", tinySource.toUtf8(), tinyBackup.toUtf8()});
  const Run baseRestore = tool({"restore", "--documents", tinyTarget.toUtf8(), tinyBackup.toUtf8()});

  std::printf("backup_bench: %d Files, %.1f MB of media, backup file %.1f MB\n", files, mb, backupMb);
  std::printf("  plain copy            %6.2f s  %7.1f MB/s\n", copy, mb / copy);
  std::printf("  plain copy, fsync of every file at the end  %6.2f s  %7.1f MB/s\n", copyFlushedAtEnd,
              mb / copyFlushedAtEnd);
  std::printf("  plain copy, fsync after each file          %6.2f s  %7.1f MB/s\n", copyFlushed, mb / copyFlushed);
  auto line = [&](const char* what, const Run& run, const Run& base) {
    const double peakMb = run.peakKilobytes / 1024.0, baseMb = base.peakKilobytes / 1024.0;
    std::printf("  %-20s  %6.2f s  %7.1f MB/s  %4.1fx the copy (%4.1fx flushed at the end, %4.1fx flushed each file)"
                "  peak %6.1f MB (%.1f without the process's own %.1f MB)%s\n",
                what, run.seconds, mb / run.seconds, run.seconds / copy, run.seconds / copyFlushedAtEnd,
                run.seconds / copyFlushed, peakMb, peakMb - baseMb, baseMb, run.exitCode == 0 ? "" : "  FAILED");
  };
  line("backup (quon-tool)", backedUp, baseBackup);
  line("restore (quon-tool)", restored, baseRestore);
}

// Catches everything itself: the one task nobody awaits.
QCoro::Task<> benchAndQuit(int files, qint64 mediaBytes) {
  try {
    co_await bench(files, mediaBytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backup_bench failed: %s\n", e.what());
  }
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const qint64 mediaMb = argc > 2 ? std::atoll(argv[2]) : 2000;
  QTimer::singleShot(0, [=] { (void)benchAndQuit(files, mediaMb * 1000 * 1000); });
  return app.exec();
}
