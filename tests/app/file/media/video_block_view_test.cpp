// The video block under a real X server: libmpv's software renderer into a texture of
// the engine, with libmpv's null audio output. The videos are made by ffmpeg here.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/file/media/video_block_view.h"
#include "tests/app/app_theme_environment.h"
#include "app/file/media/video_output.h"
#include "app/file/media/video_player.h"
#include "engine/texture_registrar.h"
#include "engine/texture_view.h"
#include "test_support.h"

namespace marrowvane::test {
namespace {

using namespace std::chrono_literals;

// Options that use libmpv's null audio output, so the tests need no sound device.
VideoBlockOptions silent() {
  VideoBlockOptions options;
  options.audioOutput = QStringLiteral("null");
  return options;
}

// The folder the video block plays from by default, under the private home; a video anywhere else
// is refused.
QString videoFolder() { return QDir(PrivateHome()).filePath(QStringLiteral("Documents/quon_videos")); }

// A colour test picture with a tone, |seconds| long, 320 by 240 at 30 frames a second.
QString makeVideo(const QString& name, int seconds) {
  // The folder has to exist before ffmpeg writes into it.
  QDir().mkpath(videoFolder());
  const QString path = videoFolder() + QLatin1Char('/') + name;
  QProcess ffmpeg;
  // Two generated inputs, a picture and a tone. -y replaces a file left by an earlier run, and
  // -shortest ends the output with the shorter stream.
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-loglevel", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc=duration=%1:size=320x240:rate=30").arg(seconds),
                "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
  // Waits up to a minute. On failure, ffmpeg's error output goes into the test report and an empty
  // path comes back, which each test checks before using it.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
    return {};
  }
  return path;
}

class VideoBlockViewTest : public ::testing::Test {
 protected:
  // One 5-second clip is made for the whole suite. Its name keeps the stored prefix and holds a
  // blank, '#' and '%', so the file address must be encoded for the clip to open.
  static void SetUpTestSuite() { clip_ = new QString(makeVideo(QStringLiteral("quon_1712345678901234_clip #1 100% take.mp4"), 5)); }
  static void TearDownTestSuite() { delete clip_; }

  // Builds a video block over the path with silent options and shows it at a fixed size, so the
  // picture gets a real size to draw into.
  std::unique_ptr<VideoBlockView> show(const QString& path) {
    auto view = std::make_unique<VideoBlockView>(QuonContentBlock::videoBlock(path), nullptr, silent());
    view->resize(640, 520);
    view->show();
    return view;
  }
  // Widgets are found by object name, so these names must match the ones the view sets.
  static QString text(VideoBlockView& view, const char* name) {
    return view.findChild<QLabel*>(QLatin1String(name))->text();
  }
  static QToolButton* button(VideoBlockView& view, const char* name) {
    return view.findChild<QToolButton*>(QLatin1String(name));
  }

  static QString* clip_;
};

QString* VideoBlockViewTest::clip_ = nullptr;

// How many pixels of the picture are neither black nor grey: the test source is colourful.
int colourfulPixels(const QImage& image) {
  // Samples every fourth pixel in each direction and counts those whose brightest and darkest
  // channels differ by more than 60. Black and grey pixels have nearly equal channels, so they are
  // not counted.
  int colourful = 0;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) {
      const QColor c = image.pixelColor(x, y);
      colourful += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
    }
  return colourful;
}

TEST_F(VideoBlockViewTest, PlaysTheStoredFileWithItsPictureTimesAndSeeks) {
  ASSERT_FALSE(clip_->isEmpty());
  auto view = show(*clip_);
  ASSERT_TRUE(view->opened());
  auto* slider = view->findChild<QSlider*>(QStringLiteral("slider"));
  auto* playPause = button(*view, "playPause");
  auto* picture = view->findChild<TextureView*>(QStringLiteral("picture"));
  ASSERT_TRUE(slider && playPause && picture);
  EXPECT_EQ(button(*view, "back10")->toolTip(), QStringLiteral("Back 10 seconds"));
  EXPECT_EQ(button(*view, "forward10")->toolTip(), QStringLiteral("Forward 10 seconds"));
  // The picture keeps a 16:9 shape: its height is the width times 9, divided by 16.
  EXPECT_EQ(picture->height(), picture->width() * 9 / 16);

  // Opened paused: the duration, the first picture, and no playing.
  ASSERT_TRUE(RunUntil([&] { return text(*view, "duration") == QStringLiteral("00:05"); }));
  EXPECT_EQ(text(*view, "position"), QStringLiteral("00:00"));
  EXPECT_TRUE(slider->isEnabled());
  EXPECT_EQ(slider->maximum(), 5000);
  EXPECT_EQ(playPause->toolTip(), QStringLiteral("Play"));
  ASSERT_TRUE(RunUntil([&] { return view->framesShown() >= 1; }));
  // More than 100 sampled pixels in colour show that a real frame was drawn, not a black texture.
  EXPECT_GT(colourfulPixels(picture->grab().toImage()), 100);

  playPause->click();
  // Playing is confirmed by the position moving past 300 ms and by more than three frames having
  // been shown.
  ASSERT_TRUE(RunUntil([&] { return view->playing() && view->position() > 300ms; }));
  EXPECT_EQ(playPause->toolTip(), QStringLiteral("Pause"));
  EXPECT_GT(view->framesShown(), 3u);
  playPause->click();
  ASSERT_TRUE(RunUntil([&] { return !view->playing(); }));
  EXPECT_EQ(playPause->toolTip(), QStringLiteral("Play"));

  slider->setValue(4000);  // as a user's drag ends there
  // The slider is in milliseconds, so 4000 seeks to 4 s; the check allows 100 ms either way.
  ASSERT_TRUE(RunUntil([&] { return view->position() >= 3900ms && view->position() <= 4100ms; }));
  EXPECT_EQ(text(*view, "position"), QStringLiteral("00:04"));
  button(*view, "back10")->click();
  // Ten seconds back from about 4 s is clamped to the start.
  ASSERT_TRUE(RunUntil([&] { return view->position() < 100ms; }));
  EXPECT_EQ(text(*view, "position"), QStringLiteral("00:00"));
  // The slider follows the player: its value is the position in milliseconds.
  EXPECT_EQ(slider->value(), static_cast<int>(view->position().count() / 1000));

  button(*view, "forward10")->click();  // 10 s on is past the end: the end
  ASSERT_TRUE(RunUntil([&] { return view->position() >= 4800ms; }));
  // Played to its end, the file waits there; play then starts it again.
  playPause->click();
  // Playing from near the end runs to the end, where the player stops and the button offers Play
  // again; the next press starts over from the beginning.
  ASSERT_TRUE(RunUntil([&] { return view->player()->atEnd() && !view->playing(); }));
  EXPECT_EQ(playPause->toolTip(), QStringLiteral("Play"));
  playPause->click();
  ASSERT_TRUE(RunUntil([&] { return view->playing() && view->position() < 2s; }));

  // Runs only when the environment names a folder: it pauses, seeks to 2.5 s, waits for the seek,
  // gives the frame 200 ms to be drawn, then saves a picture of the whole block.
  if (const char* folder = std::getenv("MARROWVANE_SCREENSHOT_DIR")) {
    playPause->click();
    slider->setValue(2500);
    RunUntil([&] { return !view->playing() && view->position() >= 2400ms; });
    RunFor(200ms);
    view->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("video_block.png")));
  }
  view.reset();  // while playing: returns at once, libmpv goes on the clean-up thread
}

TEST_F(VideoBlockViewTest, PathsOutsideTheStoreAndUnreadableFilesStayBlackAtZero) {
  ASSERT_FALSE(clip_->isEmpty());
  const QString outside = QDir(PrivateHome()).filePath(QStringLiteral("clip.mp4"));
  // QFile::copy does not overwrite, so a copy left by an earlier run is removed first.
  QFile::remove(outside);
  ASSERT_TRUE(QFile::copy(*clip_, outside));
  const QString broken = videoFolder() + QStringLiteral("/quon_2_broken.mp4");
  {
    // A file of 4096 'x' bytes inside the store: it passes the folder check but cannot be decoded.
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
  }
  for (const QString& path : {outside, broken, QString()}) {
    auto view = show(path);
    // Only the broken file is opened, because it lies inside the store; the copy outside and the
    // empty path are refused before any playback.
    EXPECT_EQ(view->opened(), path == broken) << path.toStdString();
    bool failed = false;
    QObject::connect(view->player(), &VideoPlayer::failed, [&] { failed = true; });
    // The broken file must report a failure, while the refused paths get 300 ms in which nothing
    // may happen.
    if (path == broken) EXPECT_TRUE(RunUntil([&] { return failed; }));
    else RunFor(300ms);
    // In every case the times stay at zero, the slider stays disabled with maximum 1 (the
    // zero-duration rule), and no frame is shown.
    EXPECT_EQ(text(*view, "duration"), QStringLiteral("00:00"));
    EXPECT_EQ(text(*view, "position"), QStringLiteral("00:00"));
    auto* slider = view->findChild<QSlider*>(QStringLiteral("slider"));
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->maximum(), 1);
    EXPECT_EQ(view->framesShown(), 0u);
  }
}

TEST_F(VideoBlockViewTest, FramesComeThroughTheEnginesRegistrarWhenOneIsGiven) {
  ASSERT_FALSE(clip_->isEmpty());
  // The registrar is declared outside the block so it outlives the view that registers with it.
  TextureRegistrar textures;
  {
    VideoBlockOptions options = silent();
    options.textures = &textures;
    VideoBlockView view(QuonContentBlock::videoBlock(*clip_), nullptr, options);
    view.resize(480, 420);
    view.show();
    ASSERT_TRUE(view.output());
    // A non-zero id shows that the output registered a texture with the given registrar.
    const int64_t id = view.output()->textureId();
    ASSERT_NE(id, 0);
    int frames = 0;
    // Counts only the frames announced for this view's texture.
    QObject::connect(&textures, &TextureRegistrar::frameAvailable, [&](qint64 frame) { frames += frame == id; });
    ASSERT_TRUE(RunUntil([&] { return frames >= 1 && view.framesShown() >= 1; }));
    // Frames are drawn at the picture's own size.
    const QImage frame = textures.CopyFrame(id, QSize());
    const auto* picture = view.findChild<TextureView*>(QStringLiteral("picture"));
    EXPECT_EQ(frame.size(), picture->size() * picture->devicePixelRatioF());
  }
  // Events run for a short while after the view is destroyed and before the registrar goes out of
  // scope.
  RunFor(50ms);  // the registration ends once the view is gone
}

}  // namespace
}  // namespace marrowvane::test
