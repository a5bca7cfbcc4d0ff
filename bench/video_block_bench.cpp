// A video block playing a 1080p, 30 frames a second video for 10 s in a window:
// frames shown against frames decoded, and the longest time the GUI thread was kept
// from its event loop. Run it under an X server (scripts/with-xvfb); it makes the
// video with ffmpeg in a temporary home folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/core/marrowvane_app.h"
#include "app/file/video_block_view.h"
#include "app/file/video_output.h"
#include "app/file/video_player.h"

using namespace marrowvane;
using namespace std::chrono_literals;

namespace {

constexpr int kSeconds = 10;
constexpr int kRate = 30;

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

  VideoBlockOptions options;
  options.audioOutput = QStringLiteral("null");
  VideoBlockView view(QuonContentBlock::videoBlock(video), nullptr, options);
  view.resize(1280, 860);
  view.show();
  QElapsedTimer wait;
  wait.start();
  while (view.duration() <= 0s && wait.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  if (view.duration() <= 0s) {
    std::fprintf(stderr, "the video did not open\n");
    return 1;
  }

  // The longest stretch between two turns of the event loop while the video plays: a
  // precise 1 ms timer that notes the gaps between its runs.
  qint64 longestGapUs = 0;
  QElapsedTimer clock;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  qint64 last = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed() / 1000;
    longestGapUs = std::max(longestGapUs, now - last);
    if (now - last > 8000 && std::getenv("BENCH_GAPS")) std::fprintf(stderr, "gap %lld us at %lld ms\n", (long long)(now - last), (long long)now / 1000);
    last = now;
  });

  const uint64_t shownBefore = view.framesShown();
  const VideoOutput::Stats before = view.output()->stats();
  bool started = false;
  QTimer::singleShot(0, [&] {
    clock.start();
    tick.start();
    view.player()->play();
    started = true;
  });
  QElapsedTimer played;
  played.start();
  // Until the end of the file (the player stops there), at most 14 s.
  while (played.elapsed() < 14000) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (started && played.elapsed() > 1000 && !view.playing()) break;
  }
  tick.stop();
  const qint64 playedMs = played.elapsed();

  const VideoOutput::Stats after = view.output()->stats();
  const VideoPlayer::DropCounts drops = view.player()->dropCounts();
  const uint64_t shown = view.framesShown() - shownBefore;
  const uint64_t rendered = after.rendered - before.rendered;
  const uint64_t decoded = rendered + static_cast<uint64_t>(drops.output) + static_cast<uint64_t>(drops.decoder);
  const double dropped = decoded ? 100.0 * static_cast<double>(decoded - std::min(decoded, shown)) / static_cast<double>(decoded) : 0;

  std::printf("picture %dx%d, played for %lld ms (the file holds %d frames)\n", view.findChild<QWidget*>("picture")->width(),
              view.findChild<QWidget*>("picture")->height(), playedMs, kSeconds * kRate);
  std::printf("%-44s %8llu\n", "frames decoded (drawn + dropped by libmpv)", static_cast<unsigned long long>(decoded));
  std::printf("%-44s %8llu\n", "  drawn by the render thread", static_cast<unsigned long long>(rendered));
  std::printf("%-44s %8lld\n", "  dropped by libmpv's output (late)", static_cast<long long>(drops.output));
  std::printf("%-44s %8lld\n", "  dropped by the decoder", static_cast<long long>(drops.decoder));
  std::printf("%-44s %8llu\n", "frames shown (painted by the view)", static_cast<unsigned long long>(shown));
  std::printf("%-44s %8.2f %%\n", "dropped (goal: at most 2 %)", dropped);
  std::printf("%-44s %8.2f ms\n", "longest GUI-thread block", static_cast<double>(longestGapUs) / 1000.0);
  return 0;
}
