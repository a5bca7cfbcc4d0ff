// Portable files at size: a Library of 1,000 Files with 200 MB of media exported and
// imported by quon-tool (the screens' code paths, each run its own process so its peak
// memory can be read), beside a plain copy of the same media bytes in the same run.
//   build/bench/exchange_bench [files] [media MB]
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/core/plovex_database.h"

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

// Copies every file of |sources| into |target|, as a plain copy: read, write, and
// optionally wait for the disk after each file as the import does.
double plainCopy(const QStringList& sources, const QString& target, bool flush) {
  QDir().mkpath(target);
  QElapsedTimer clock;
  clock.start();
  for (const QString& source : sources) {
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    QFile out(target + "/" + QFileInfo(source).fileName());
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(in.readAll());
    out.flush();
    if (flush) ::fsync(out.handle());
  }
  return clock.nsecsElapsed() / 1e9;
}

QCoro::Task<QStringList> makeLibrary(const QString& documents, int files, qint64 mediaBytes) {
  PlovexDatabase::Options options;
  options.path = documents + "/quon.db";
  PlovexDatabase store(options);
  const Library library = co_await store.addLibrary("Bench Library");
  const char* folders[] = {"quon_images", "quon_pdfs", "quon_audio", "quon_videos"};
  const char* endings[] = {".png", ".pdf", ".m4a", ".mp4"};
  for (const char* folder : folders) QDir().mkpath(documents + "/" + folder);
  const qint64 each = mediaBytes / files;
  QByteArray bytes(qsizetype(each), Qt::Uninitialized);
  QStringList media;
  for (int i = 0; i < files; ++i) {
    // Incompressible bytes, different for every file.
    QRandomGenerator(quint32(i)).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const int kind = i % 4;
    const QString path = QStringLiteral("%1/%2/quon_%3%4").arg(documents, folders[kind]).arg(i).arg(endings[kind]);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    media.append(path);
    SavedText::Fields f;
    f.libraryId = library.id();
    f.name = QStringLiteral("File %1").arg(i, 4, 10, QChar('0'));
    f.folder = QStringLiteral("Folder %1").arg(i % 20);
    const QString text = QStringLiteral("Some text of File %1. ").arg(i).repeated(20);
    f.content = text;
    QuonContentBlock block = kind == 0   ? QuonContentBlock::imageBlock(path)
                             : kind == 1 ? QuonContentBlock::pdfBlock(path, "PDF", "inline")
                             : kind == 2 ? QuonContentBlock::audioBlock(path)
                                         : QuonContentBlock::videoBlock(path);
    f.blocks = {QuonContentBlock::textBlock(text), block};
    co_await store.addSavedText(SavedText(f));
  }
  co_return media;
}

QCoro::Task<> bench(int files, qint64 mediaBytes) {
  QTemporaryDir root;
  // MARROWVANE_BENCH_KEEP=1 keeps the folders (the document, both stores) for a profiler.
  if (qEnvironmentVariableIsSet("MARROWVANE_BENCH_KEEP")) {
    root.setAutoRemove(false);
    std::printf("kept in %s\n", qPrintable(root.path()));
  }
  const QString source = root.path() + "/source", target = root.path() + "/target", tiny = root.path() + "/tiny";
  const QStringList media = co_await makeLibrary(source, files, mediaBytes);
  const QString document = root.path() + "/bench.quon";
  const double mb = mediaBytes / 1e6;

  const double copy = plainCopy(media, root.path() + "/copy", false);
  const double copyFlushed = plainCopy(media, root.path() + "/copy-flushed", true);
  const Run exported = tool({"export", "--documents", source.toUtf8(), "--library", "Bench Library", document.toUtf8()});
  const Run imported = tool({"import", document.toUtf8(), "--documents", target.toUtf8()});
  const double documentMb = QFileInfo(document).size() / 1e6;

  // The process alone: an export and an import of one small File.
  co_await makeLibrary(tiny, 1, 1000);
  const QString small = root.path() + "/tiny.quon";
  const Run baseExport = tool({"export", "--documents", tiny.toUtf8(), "--library", "Bench Library", small.toUtf8()});
  const Run baseImport = tool({"import", small.toUtf8(), "--documents", (tiny + "2").toUtf8()});

  std::printf("exchange_bench: %d Files, %.1f MB of media, document %.1f MB\n", files, mb, documentMb);
  std::printf("  plain copy            %6.2f s  %7.1f MB/s\n", copy, mb / copy);
  std::printf("  plain copy + fsync    %6.2f s  %7.1f MB/s\n", copyFlushed, mb / copyFlushed);
  auto line = [&](const char* what, const Run& run, const Run& base) {
    const double peakMb = run.peakKilobytes / 1024.0, baseMb = base.peakKilobytes / 1024.0;
    std::printf("  %-20s  %6.2f s  %7.1f MB/s  %4.1fx the copy (%4.1fx with fsync)  peak %6.1f MB (%.1f without the"
                " process's own %.1f MB) = %.2fx the document%s\n",
                what, run.seconds, mb / run.seconds, run.seconds / copy, run.seconds / copyFlushed, peakMb,
                peakMb - baseMb, baseMb, (peakMb - baseMb) / documentMb, run.exitCode == 0 ? "" : "  FAILED");
  };
  line("export (quon-tool)", exported, baseExport);
  line("import (quon-tool)", imported, baseImport);
}

// Catches everything itself: the one task nobody awaits.
QCoro::Task<> benchAndQuit(int files, qint64 mediaBytes) {
  try {
    co_await bench(files, mediaBytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exchange_bench failed: %s\n", e.what());
  }
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  const qint64 mediaMb = argc > 2 ? std::atoll(argv[2]) : 200;
  QTimer::singleShot(0, [=] { (void)benchAndQuit(files, mediaMb * 1000 * 1000); });
  return app.exec();
}
