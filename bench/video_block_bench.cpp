// A video block playing a 1080p, 30 frames a second video for 10 s in a window:
// frames shown against frames decoded, and the longest time the GUI thread was kept
// from its event loop. Run it under an X server (scripts/with-xvfb); it makes the
// video with ffmpeg in a temporary home folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/core/home/marrowvane_app.h"
#include "app/file/media/video_block_view.h"
#include "app/file/media/video_output.h"
#include "app/file/media/video_player.h"

using namespace marrowvane;
using namespace std::chrono_literals;

namespace {

constexpr int kSeconds = 10;
constexpr int kRate = 30;

qint64 threadCpuMicros() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return qint64(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

bool makeVideo(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("testsrc2=duration=%1:size=1920x1080:rate=%2").arg(kSeconds).arg(kRate), "-f", "lavfi",
                "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(kSeconds), "-c:v", "libx264", "-preset",
                "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
  if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
    return false;
  }
  return true;
}

struct Run {
  bool opened = false;
  QSize picture;
  double playedMs = 0;
  double rendered = 0;
  double shown = 0;
  VideoPlayer::DropCounts drops;
  double guiCpuUs = 0;
  double longestGapUs = 0, longestGapCpuUs = 0, longestCpuUs = 0;

  double decoded() const { return rendered + static_cast<double>(drops.output + drops.decoder); }
  double droppedPercent() const { return decoded() > 0 ? 100.0 * std::max(0.0, decoded() - shown) / decoded() : 0; }
  double guiCpuMsPerFrame() const { return shown > 0 ? guiCpuUs / 1000.0 / shown : 0; }
};

// Plays the whole file once in a fresh view. With |monitor|, a precise 1 ms timer notes
// the longest stretch between two turns of the event loop, in wall time and in the GUI
// thread's own processor time (on a loaded machine the rest of a gap is time the thread
// waited to be scheduled).
Run play(const QString& video, bool monitor) {
  Run run;
  VideoBlockOptions options;
  options.audioOutput = QStringLiteral("null");
  VideoBlockView view(QuonContentBlock::videoBlock(video), nullptr, options);
  view.resize(1280, 860);
  view.show();
  QElapsedTimer wait;
  wait.start();
  while ((view.duration() <= 0s || view.framesShown() == 0) && wait.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  if (view.duration() <= 0s) return run;
  run.opened = true;
  run.picture = view.findChild<QWidget*>(QStringLiteral("picture"))->size();

  QElapsedTimer clock;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  qint64 last = 0, lastCpu = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed() / 1000;
    const qint64 cpu = threadCpuMicros();
    if (now - last > run.longestGapUs) {
      run.longestGapUs = static_cast<double>(now - last);
      run.longestGapCpuUs = static_cast<double>(cpu - lastCpu);
    }
    run.longestCpuUs = std::max(run.longestCpuUs, static_cast<double>(cpu - lastCpu));
    last = now;
    lastCpu = cpu;
  });

  const uint64_t shownBefore = view.framesShown();
  const VideoOutput::Stats before = view.output()->stats();
  const qint64 startCpu = threadCpuMicros();
  clock.start();
  lastCpu = startCpu;
  if (monitor) tick.start();
  view.player()->play();
  QElapsedTimer played;
  played.start();
  // Until the end of the file (the player stops there), at most 14 s; the loop sleeps
  // between events, as the app's does.
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (played.elapsed() > 14000 || (played.elapsed() > 1000 && !view.playing())) loop.quit();
  });
  check.start(100);
  loop.exec();
  check.stop();
  tick.stop();
  run.playedMs = static_cast<double>(played.elapsed());
  run.guiCpuUs = static_cast<double>(threadCpuMicros() - startCpu);
  run.rendered = static_cast<double>(view.output()->stats().rendered - before.rendered);
  run.shown = static_cast<double>(view.framesShown() - shownBefore);
  run.drops = view.player()->dropCounts();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  // The media store of a fresh home, so no real user's files are touched.
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    std::fprintf(stderr, "no DISPLAY: run under scripts/with-xvfb for figures that mean something\n");
  QApplication application(argc, argv);
  MarrowvaneApp::prepareApplication(application);

  const QString folder = home.filePath(QStringLiteral("Documents/quon_videos"));
  QDir().mkpath(folder);
  const QString video = folder + QStringLiteral("/quon_1_1080p.mp4");
  std::printf("making a %d s 1920x1080 %d fps video with ffmpeg...\n", kSeconds, kRate);
  if (!makeVideo(video)) return 1;

  const Run plain = play(video, false);
  const Run watched = play(video, true);
  if (!plain.opened || !watched.opened) {
    std::fprintf(stderr, "the video did not open\n");
    return 1;
  }
  std::printf("picture %dx%d; the file holds %d frames\n", plain.picture.width(), plain.picture.height(), kSeconds * kRate);
  std::printf("%-48s %8s %8s\n", "", "plain", "watched");
  auto row = [](const char* what, double a, double b, const char* unit) {
    std::printf("%-48s %8.2f %8.2f %s\n", what, a, b, unit);
  };
  row("played for", plain.playedMs, watched.playedMs, "ms");
  row("frames decoded (drawn + dropped by libmpv)", plain.decoded(), watched.decoded(), "");
  row("  drawn by the render thread", plain.rendered, watched.rendered, "");
  row("  dropped by libmpv's output (late)", plain.drops.output, watched.drops.output, "");
  row("  dropped by the decoder", plain.drops.decoder, watched.drops.decoder, "");
  row("frames shown (painted by the view)", plain.shown, watched.shown, "");
  row("dropped (goal: at most 2 %)", plain.droppedPercent(), watched.droppedPercent(), "%");
  row("GUI-thread processor time per frame shown", plain.guiCpuMsPerFrame(), watched.guiCpuMsPerFrame(), "ms");
  std::printf("%-48s %8s %8.2f ms (%.2f ms of it on the processor)\n", "longest GUI-thread block", "",
              watched.longestGapUs / 1000.0, watched.longestGapCpuUs / 1000.0);
  std::printf("%-48s %8s %8.2f ms\n", "most processor time in one block", "", watched.longestCpuUs / 1000.0);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) std::printf("machine load average %.1f on %d processors\n", load[0], QThread::idealThreadCount());
  std::printf("(plain: nothing else runs; watched: a 1 ms timer notes the GUI thread's blocks, and costs time itself)\n");
  return 0;
}
