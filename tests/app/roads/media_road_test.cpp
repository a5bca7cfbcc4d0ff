// Playing a File's audio and video in the viewer, as a person does: open the File from
// the home list, press play in the preview and in the full viewer, go back, choose
// another File, close the window while it plays.
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/core/widgets/app_page.h"
#include "app/core/home/home_preview_pane.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/file/media/audio_block_view.h"
#include "app/file/media/audio_player_client.h"
#include "app/file/viewer/saved_text_view_page.h"
#include "app/file/media/video_block_view.h"
#include "engine/method_channel.h"
#include "media_fixture.h"
#include "road_fixture.h"
#include "tests/app/core/await.h"
#include "test_support.h"

namespace marrowvane::test {
namespace {

using namespace std::chrono_literals;

// Made under the Documents folder, where the store looks for media. mkpath makes the folder if
// needed and leaves an existing one alone.
QString mediaFolder(const char* name) {
  const QString folder = RoadFixture::documents() + QLatin1Char('/') + QLatin1String(name);
  QDir().mkpath(folder);
  return folder;
}

// A colour test picture with a tone, made by ffmpeg.
QString makeVideo(const QString& path, int seconds) {
  // Uses ffmpeg's lavfi sources for a test picture and a 440 Hz tone. Both run |seconds| long at
  // 320 by 240 and 30 frames per second, in H.264 with AAC.
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("testsrc=duration=%1:size=320x240:rate=30").arg(seconds), "-f", "lavfi", "-i",
                QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
  // A timeout or a non-zero exit gives an empty path after recording the error, so callers check
  // isEmpty() before using the clip.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
    return {};
  }
  return path;
}

// When the label is missing, returns a "(no name)" text instead of crashing. Waits on it then just
// time out, and failure messages show which label was absent.
QString text(QWidget* view, const char* name) {
  const auto* label = view->findChild<QLabel*>(QLatin1String(name));
  return label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
}
// Returns null when no such button exists, so the caller must check before clicking.
QToolButton* button(QWidget* view, const char* name) { return view->findChild<QToolButton*>(QLatin1String(name)); }

class MediaRoad : public RoadFixture {
 protected:
  // Whether the audio library still has the player |id|: a live one answers setPitch.
  bool libraryHasPlayer(const std::string& id) {
    // setPitch at 1.0 changes nothing and sends no event. A live player accepts it, while a
    // removed player's channel does not answer ok, so reply->ok() tells whether the player is
    // there.
    std::optional<MethodReply> reply;
    MethodChannel(&appMessenger(), std::string(AudioPlayerClient::kMethodsChannel) + "." + id)
        .InvokeMethod("setPitch", EncodableMap{{"pitch", 1.0}}, [&](MethodReply r) { reply = std::move(r); });
    EXPECT_TRUE(RunUntil([&] { return reply.has_value(); }));
    return reply && reply->ok();
  }
  // The preview shows a viewer that has made all its blocks.
  static bool previewReady(const HomePreviewPane& preview) {
    // The preview's viewer is created later, so it can be null or not yet ready while the File
    // loads.
    const auto* viewer = qobject_cast<const SavedTextViewPage*>(preview.viewer());
    return viewer && viewer->isReady();
  }
  // Each AudioBlockView has its own AudioPlayerClient, and that client's id names its channel on
  // the audio library.
  static std::string playerOf(AudioBlockView* audio) { return audio->findChild<AudioPlayerClient*>()->id().toStdString(); }
};

TEST_F(MediaRoad, AudioAndVideoPlayInThePreviewAndTheFullViewer) {
  const QString song = mediaFolder("quon_audio") + QStringLiteral("/quon_1712345678901234_Song.wav");
  WriteSineWave(song, 4.0);
  const QString clip = makeVideo(mediaFolder("quon_videos") + QStringLiteral("/quon_1712345678901235_Clip.mp4"), 4);
  ASSERT_FALSE(clip.isEmpty());
  // Marks a returning user, so no welcome dialog covers the list before the rows are clicked.
  knownUser();
  Await(store().addSavedText(SavedText(SavedText::Fields{
      .libraryId = 1, .name = QStringLiteral("Concert"), .content = QStringLiteral("Programme"),
      .blocks = {QuonContentBlock::textBlock(QStringLiteral("Programme")), QuonContentBlock::audioBlock(song),
                 QuonContentBlock::videoBlock(clip)}})));
  Await(store().addSavedText(SavedText(SavedText::Fields{
      .libraryId = 1, .name = QStringLiteral("Shopping"), .content = QStringLiteral("milk"),
      .blocks = {QuonContentBlock::textBlock(QStringLiteral("milk"))}})));
  // The second File, "Shopping", has no media. Choosing it later empties the preview's players.
  MarrowvaneApp& window = start();

  // The preview shows the File's players; its audio plays through the audio library.
  ASSERT_TRUE(clickFileRow(QStringLiteral("Concert")));
  auto* preview = window.findChild<HomePreviewPane*>();
  ASSERT_TRUE(RunUntil([&] { return previewReady(*preview); }));
  auto* audio = preview->viewer()->findChild<AudioBlockView*>();
  ASSERT_TRUE(audio);
  ASSERT_TRUE(preview->viewer()->findChild<VideoBlockView*>());
  EXPECT_EQ(audio->findChild<WrappingLabel*>(QStringLiteral("displayName"))->text(), QStringLiteral("Song.wav"));
  QToolButton* play = button(audio, "playPause");
  EXPECT_EQ(play->toolTip(), QStringLiteral("Play"));
  QTest::mouseClick(play, Qt::LeftButton);
  // Play's tooltip turns to "Pause" once playback starts. On failure, the status label's text goes
  // into the message.
  ASSERT_TRUE(RunUntil([&] { return play->toolTip() == QStringLiteral("Pause"); })) << text(audio, "status").toStdString();
  ASSERT_TRUE(RunUntil([&] { return text(audio, "duration") == QStringLiteral("0:04"); }));
  // Playback runs in real time, so seeing "0:01" can take about a second plus start-up, hence the
  // five seconds.
  ASSERT_TRUE(RunUntil([&] { return text(audio, "position") == QStringLiteral("0:01"); }, 5s));
  EXPECT_GT(audio->findChild<QSlider*>(QStringLiteral("slider"))->value(), 900);
  const std::string previewPlayer = playerOf(audio);
  // Records the preview's player id, so the later steps can check whether that player is still
  // there once the views change.
  EXPECT_TRUE(libraryHasPlayer(previewPlayer));

  // The full viewer: the video shows its first picture, plays, and its time moves.
  QToolButton* openFull = nullptr;
  // Finds the button by its tooltip, and the last match wins.
  for (QToolButton* candidate : preview->findChildren<QToolButton*>())
    if (candidate->toolTip() == QStringLiteral("Open full file viewer")) openFull = candidate;
  ASSERT_TRUE(openFull);
  QTest::mouseClick(openFull, Qt::LeftButton);
  SavedTextViewPage* full = nullptr;
  // The preview also holds a SavedTextViewPage, which is embedded, so only a non-embedded ready
  // page counts as the full viewer.
  ASSERT_TRUE(RunUntil([&] {
    for (SavedTextViewPage* page : window.findChildren<SavedTextViewPage*>())
      if (!page->isEmbedded() && page->isReady()) full = page;
    return full != nullptr;
  }));
  auto* video = full->findChild<VideoBlockView*>();
  auto* fullAudio = full->findChild<AudioBlockView*>();
  ASSERT_TRUE(video && fullAudio);
  // The video view writes its time as "00:04", while the audio view writes "0:04".
  ASSERT_TRUE(RunUntil([&] { return text(video, "duration") == QStringLiteral("00:04"); }));
  ASSERT_TRUE(RunUntil([&] { return video->framesShown() >= 1; }));
  // The first picture shows while paused. At 30 frames per second, one second of play must add
  // more than five frames to this count.
  const uint64_t pausedFrames = video->framesShown();
  QToolButton* playVideo = button(video, "playPause");
  QTest::mouseClick(playVideo, Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return playVideo->toolTip() == QStringLiteral("Pause"); }));
  ASSERT_TRUE(RunUntil([&] { return text(video, "position") == QStringLiteral("00:01"); }, 5s));
  EXPECT_GT(video->framesShown(), pausedFrames + 5);
  QTest::mouseClick(button(fullAudio, "playPause"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return button(fullAudio, "playPause")->toolTip() == QStringLiteral("Pause"); }));
  const std::string fullPlayer = playerOf(fullAudio);
  // The full viewer makes its own audio player rather than sharing the preview's one.
  EXPECT_NE(fullPlayer, previewPlayer);

  // Back: the full viewer's player goes, the preview's plays on.
  QPointer<SavedTextViewPage> closing(full);
  QTest::mouseClick(button(full, "back"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return window.pages()->currentPage() == window.homePage(); }));
  // Going back deletes the page with deleteLater, and the test's own waits do not process those
  // deletions, so they are run here before the checks.
  deleteLaterObjects();
  EXPECT_TRUE(closing.isNull());
  EXPECT_FALSE(libraryHasPlayer(fullPlayer));
  EXPECT_TRUE(libraryHasPlayer(previewPlayer));

  // Another File in the preview: the first File's player goes.
  ASSERT_TRUE(clickFileRow(QStringLiteral("Shopping")));
  // Changing the preview's File removes the old player asynchronously, so the check waits.
  ASSERT_TRUE(RunUntil([&] { return !libraryHasPlayer(previewPlayer); }));

  // The window closes while both blocks play.
  ASSERT_TRUE(clickFileRow(QStringLiteral("Concert")));
  ASSERT_TRUE(RunUntil([&] { return previewReady(*preview); }));
  audio = preview->viewer()->findChild<AudioBlockView*>();
  video = preview->viewer()->findChild<VideoBlockView*>();
  ASSERT_TRUE(audio && video);
  QTest::mouseClick(button(audio, "playPause"), Qt::LeftButton);
  QTest::mouseClick(button(video, "playPause"), Qt::LeftButton);
  // Both blocks are confirmed playing before the close, so shutdown happens with live players.
  ASSERT_TRUE(RunUntil([&] { return video->playing() && button(audio, "playPause")->toolTip() == QStringLiteral("Pause"); }));
  // Tears down in the program's order while playback runs: the app first, then the plug-in.
  closeWindow();
  // Lets late callbacks from the closed players run, so a crash after the teardown still shows up
  // in this test.
  RunFor(200ms);
}

}  // namespace
}  // namespace marrowvane::test
