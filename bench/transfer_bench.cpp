// Transfers at size: a Library of 100 Files with 500 MB of media sent and received
// through the fake transfer service on 127.0.0.1, beside plain curl transfers of the
// same document in the same run. The send runs as quon-tool (the screens' code path,
// its own process, so its peak memory can be read); the download is the transfer
// client itself, in this process, and the whole receive (download and import) is
// quon-tool again.
//   build/bench/transfer_bench [files] [media MB]
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include "app/build_values.h"
#include "app/core/store/plovex_database.h"
#include "app/exchange/transfer/transfer_service_client.h"
#include "tests/app/exchange/fake_transfer_service.h"

using namespace marrowvane;

extern char** environ;

namespace {

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
  int exitCode = -1;
  QByteArray out;
};

// VmHWM of a running process in kilobytes; 0 once it is gone.
long peakOf(pid_t pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// Runs |program| (searched on PATH) with |arguments|, its output collected, and reads
// its time and peak resident memory.
Run spawn(const QByteArray& program, const std::vector<QByteArray>& arguments) {
  std::vector<QByteArray> owned{program};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (QByteArray& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  QTemporaryDir scratch;
  const QByteArray outPath = QFile::encodeName(scratch.filePath("out"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return {};
  // The child's own peak, read while it runs: the kernel's figure at exit also counts
  // this process's peak, whose memory the child shared until its exec.
  int status = 0;
  long peak = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    peak = std::max(peak, peakOf(pid));
    QThread::msleep(5);
  }
  Run run;
  run.seconds = clock.nsecsElapsed() / 1e9;
  run.peakKilobytes = peak;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  QFile out(scratch.filePath("out"));
  if (out.open(QIODevice::ReadOnly)) run.out = out.readAll();
  return run;
}

QCoro::Task<> makeLibrary(const QString& documents, int files, qint64 mediaBytes) {
  PlovexDatabase::Options options;
  options.path = documents + "/quon.db";
  PlovexDatabase store(options);
  const Library library = co_await store.addLibrary("Bench Library");
  QDir().mkpath(documents + "/quon_images");
  const qint64 each = mediaBytes / files;
  QByteArray bytes(qsizetype(each), Qt::Uninitialized);
  for (int i = 0; i < files; ++i) {
    // Incompressible bytes, different for every file.
    QRandomGenerator(quint32(i)).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString path = QStringLiteral("%1/quon_images/quon_%2.png").arg(documents).arg(i);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    SavedText::Fields f;
    f.libraryId = library.id();
    f.name = QStringLiteral("File %1").arg(i, 4, 10, QChar('0'));
    f.blocks = {QuonContentBlock::textBlock(QStringLiteral("Text of File %1").arg(i)), QuonContentBlock::imageBlock(path)};
    co_await store.addSavedText(SavedText(f));
  }
}

// The fake service on a thread of its own, so that it answers while this thread waits
// for a child process.
class ServiceThread {
 public:
  ServiceThread() {
    thread_.start();
    context_.moveToThread(&thread_);
    onService([this] {
      service_ = new test::FakeTransferService;
      service_->accessKey = QByteArray(build_values::kTransferAccessKey);
      service_->expiresUtc = QStringLiteral("2099-01-01T00:00:00Z");
    });
  }
  ~ServiceThread() {
    onService([this] { delete service_; });
    thread_.quit();
    thread_.wait();
  }
  // Runs |work| on the service's thread and waits for it.
  template <typename Work>
  void onService(Work work) {
    QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
  }
  QUrl base() {
    QUrl url;
    onService([&] { url = service_->base(); });
    return url;
  }
  QByteArray payload(const QString& code) {
    QByteArray bytes;
    onService([&] {
      const auto found = service_->payloads.find(code);
      if (found != service_->payloads.end()) bytes = found->second.bytes;
    });
    return bytes;
  }

 private:
  QThread thread_;
  QObject context_;
  test::FakeTransferService* service_ = nullptr;
};

QCoro::Task<> bench(int files, qint64 mediaBytes) {
  QTemporaryDir root;
  const QString source = root.path() + "/source", target = root.path() + "/target", saved = root.path() + "/saved";
  co_await makeLibrary(source, files, mediaBytes);
  ServiceThread service;
  const QByteArray base = service.base().toString().toUtf8();
  const QByteArray key = "X-QUON-Test-Key: " + QByteArray(build_values::kTransferAccessKey);
  const double mediaMb = mediaBytes / 1e6;

  // The send: the Library written to its temporary file and streamed up.
  const Run sent = spawn(QUON_TOOL, {"send", "--documents", source.toUtf8(), "--library", "Bench Library", "--service", base});
  const QString code = QString::fromUtf8(sent.out.split('\n').value(0));
  const QByteArray document = service.payload(code);
  const double documentMb = document.size() / 1e6;
  const QString documentPath = root.path() + "/bench.quon";
  {
    QFile file(documentPath);
    file.open(QIODevice::WriteOnly);
    file.write(document);
  }
  // A plain upload of the same bytes, streamed from the file.
  const Run curlUp = spawn("curl", {"-s", "-o", "/dev/null", "-X", "POST", "-T", QFile::encodeName(documentPath), "-H",
                                    "Content-Type: application/octet-stream", "-H", "X-QUON-Filename: bench.quon", "-H",
                                    key, base + "api/upload.php"});
  // A send of one small Library: the process alone.
  const QString tiny = root.path() + "/tiny";
  co_await makeLibrary(tiny, 1, 1000);
  const Run tinySend = spawn(QUON_TOOL, {"send", "--documents", tiny.toUtf8(), "--library", "Bench Library", "--service", base});

  // The download into memory, as the receive does it.
  TransferServiceConfig config;
  config.base = service.base();
  config.accessKey = QByteArray(build_values::kTransferAccessKey);
  QElapsedTimer clock;
  clock.start();
  TransferServiceClient client(config);
  std::function<void(qint64, qint64)> noProgress;
  const TransferDownload downloaded = co_await client.download(code, std::move(noProgress));
  const double download = clock.nsecsElapsed() / 1e9;
  const bool downloadOk = downloaded.found && downloaded.bytes == document;
  const Run curlDown =
      spawn("curl", {"-s", "-o", "/dev/null", "-H", key, base + "api/receive.php?code=" + code.toUtf8()});
  // The whole receive: download, import into a fresh store, confirmation.
  const Run received = spawn(QUON_TOOL, {"receive", code.toUtf8(), "--documents", target.toUtf8(), "--save-to",
                                         saved.toUtf8(), "--service", base});

  std::printf("transfer_bench: %d Files, %.1f MB of media, document %.1f MB, over 127.0.0.1\n", files, mediaMb,
              documentMb);
  std::printf("  curl upload             %6.2f s  %7.1f MB/s\n", curlUp.seconds, documentMb / curlUp.seconds);
  std::printf("  send (quon-tool)        %6.2f s  %7.1f MB/s  %4.2fx curl  peak %6.1f MB (a one-File send: %.1f MB)%s\n",
              sent.seconds, documentMb / sent.seconds, sent.seconds / curlUp.seconds, sent.peakKilobytes / 1024.0,
              tinySend.peakKilobytes / 1024.0, sent.exitCode == 0 ? "" : "  FAILED");
  std::printf("  curl download           %6.2f s  %7.1f MB/s\n", curlDown.seconds, documentMb / curlDown.seconds);
  std::printf("  download (client)       %6.2f s  %7.1f MB/s  %4.2fx curl%s\n", download, documentMb / download,
              download / curlDown.seconds, downloadOk ? "" : "  FAILED");
  std::printf("  receive (quon-tool)     %6.2f s  %7.1f MB/s  %4.2fx curl  peak %6.1f MB (download, import, confirm)%s\n",
              received.seconds, documentMb / received.seconds, received.seconds / curlDown.seconds,
              received.peakKilobytes / 1024.0, received.exitCode == 0 ? "" : "  FAILED");
}

// Catches everything itself: the one task nobody awaits.
QCoro::Task<> benchAndQuit(int files, qint64 mediaBytes) {
  try {
    co_await bench(files, mediaBytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer_bench failed: %s\n", e.what());
  }
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 100;
  const qint64 mediaMb = argc > 2 ? std::atoll(argv[2]) : 500;
  QTimer::singleShot(0, [=] { (void)benchAndQuit(files, mediaMb * 1000 * 1000); });
  return app.exec();
}
