/*
 * Checks the pure rules behind the audio and video blocks: how durations are written, which name a
 * stored file shows, how a position maps onto the slider, how positions and seeks are clamped, how
 * a path becomes a file address, and which paths may be played as stored videos. Most tests run a
 * table of cases and stream each case's input into any failure message, so a broken row can be
 * told apart. Only the last test touches the disk, inside the private home that test support
 * provides.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include "app/file/media/media_block_rules.h"
#include "test_support.h"

namespace marrowvane::test {
namespace {

using namespace std::chrono_literals;
using namespace marrowvane::media_block;

TEST(MediaBlockRules, TimesReadAsEachBlockWritesThem) {
  // Audio writes whole minutes with no hour field, while video adds hours once past 59 minutes.
  // For example, 3725 s is 62 min 5 s, so audio gives "62:05" and video "01:02:05". Parts of a
  // second are dropped, so 999 ms shows as zero, and a negative span also shows as zero.
  const struct {
    TimeSpan span;
    const char* audio;
    const char* video;
  } cases[] = {
      {0s, "0:00", "00:00"},
      {999ms, "0:00", "00:00"},
      {65s, "1:05", "01:05"},
      {75s, "1:15", "01:15"},
      {3725s, "62:05", "01:02:05"},
      {36000s, "600:00", "10:00:00"},
      {-5s, "0:00", "00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatAudioDuration(c.span), QLatin1String(c.audio)) << c.span.count();
    EXPECT_EQ(formatVideoDuration(c.span), QLatin1String(c.video)) << c.span.count();
  }
}

TEST(MediaBlockRules, DisplayNameDropsFoldersAndTheStoredPrefix) {
  // Both separators count as folder breaks on any platform. The prefix is removed only when digits
  // and then an underscore follow it, and only once, so "quon_12_quon_34_Song.mp3" keeps its
  // second prefix. A name that ends up empty, or a path with no name at all, shows as "Audio".
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {R"(C:\Users\ada\Documents\quon_audio\quon_1712345678901234_Song.mp3)", "Song.mp3"},
      {"/home/ada/Documents/quon_audio/quon_1712345678901234_Song.mp3", "Song.mp3"},
      {"/music/Song.mp3", "Song.mp3"},
      {"/music/quon_Song.mp3", "quon_Song.mp3"},              // no digits: no prefix
      {"/music/quon_12_quon_34_Song.mp3", "quon_34_Song.mp3"},  // one prefix only
      {"/music/quon_1712345678901234_", "Audio"},
      {"/music/", "Audio"},
      {"", "Audio"},
  };
  for (const auto& c : cases) EXPECT_EQ(displayName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

TEST(MediaBlockRules, SliderIsOffAtZeroUntilTheDurationIsKnown) {
  // The slider counts milliseconds. A zero duration gives a disabled slider with maximum 1, and
  // the value is clamped to that maximum, so 3 s shows as 1. Otherwise the maximum is the duration
  // in milliseconds and the value is the position in whole milliseconds, clamped into 0..maximum:
  // 1500 µs gives 1, 12 s of a 10 s file gives 10000, and -1 s gives 0. A duration under one
  // millisecond is still non-zero, so the slider is enabled with maximum 1.
  const struct {
    TimeSpan position, duration;
    int maximum, value;
    bool enabled;
  } cases[] = {
      {0s, 0s, 1, 0, false},
      {3s, 0s, 1, 1, false},
      {1500us, 10s, 10000, 1, true},
      {4s, 10s, 10000, 4000, true},
      {12s, 10s, 10000, 10000, true},
      {-1s, 10s, 10000, 0, true},
      {0s, 400us, 1, 0, true},  // under a millisecond: still a known duration
  };
  for (const auto& c : cases) {
    const SliderSpan span = sliderSpan(c.position, c.duration);
    EXPECT_EQ(span.maximum, c.maximum) << c.position.count() << " " << c.duration.count();
    EXPECT_EQ(span.value, c.value) << c.position.count() << " " << c.duration.count();
    EXPECT_EQ(span.enabled, c.enabled) << c.position.count() << " " << c.duration.count();
  }
  // The reverse mapping reads a slider value back as milliseconds.
  EXPECT_EQ(sliderPosition(1234), 1234ms);
}

TEST(MediaBlockRules, AudioPositionNeverShowsPastTheDuration) {
  // With no position the shown time is zero. With no duration, or a zero one, the position passes
  // through unchanged; otherwise it is capped at the duration.
  EXPECT_EQ(shownAudioPosition(std::nullopt, std::nullopt), 0s);
  EXPECT_EQ(shownAudioPosition(7s, std::nullopt), 7s);
  EXPECT_EQ(shownAudioPosition(7s, 5s), 5s);
  EXPECT_EQ(shownAudioPosition(3s, 5s), 3s);
  EXPECT_EQ(shownAudioPosition(7s, 0s), 7s);
}

TEST(MediaBlockRules, RelativeSeeksStayInsideTheVideo) {
  // The step is in seconds, and the target is clamped to 0 below and to the duration above: 55 s
  // plus 10 s in a 60 s video lands on 60 s.
  EXPECT_EQ(relativeSeekTarget(4s, 60s, -10), 0s);
  EXPECT_EQ(relativeSeekTarget(55s, 60s, 10), 60s);
  EXPECT_EQ(relativeSeekTarget(20s, 60s, 10), 30s);
  EXPECT_EQ(relativeSeekTarget(20s, 60s, -10), 10s);
  EXPECT_EQ(relativeSeekTarget(20s, 0s, 10), 30s);  // unknown duration: no upper bound
}

TEST(MediaBlockRules, FileAddressesKeepHashPercentAndBlanksLiteral) {
  const QString path = QStringLiteral("/home/ada/Documents/quon_audio/quon_1_My #1 100% mix.mp3");
  const QString address = fileAddress(path);
  // A blank becomes %20, '#' becomes %23 and '%' becomes %25. Left raw, '#' would start a URL
  // fragment and '%' an escape, and the round trip through QUrl below would no longer give back
  // the path.
  EXPECT_EQ(address, QStringLiteral("file:///home/ada/Documents/quon_audio/quon_1_My%20%231%20100%25%20mix.mp3"));
  EXPECT_EQ(QUrl(address).toLocalFile(), path);
}

TEST(MediaBlockRules, OnlyRegularFilesInsideTheVideoFolderPlay) {
  // Real files and symbolic links are made under the private home, so the check runs against
  // resolved paths; the links need a file system that supports them.
  const QDir home(PrivateHome());
  const QString store = home.filePath(QStringLiteral("Documents/quon_videos"));
  ASSERT_TRUE(QDir().mkpath(store + "/import_1"));
  ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("elsewhere"))));
  // Writes one byte, so the path exists as a regular, non-empty file; the result is true only when
  // both the open and the write succeed.
  auto touch = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
  };
  const QString inside = store + "/quon_1_clip #1 100%.mp4";
  const QString nested = store + "/import_1/quon_2_clip.mp4";
  const QString outside = home.filePath(QStringLiteral("elsewhere/clip.mp4"));
  // The sibling's path starts with the store folder's path as a string, but the file lies beside
  // the folder, not inside it.
  const QString sibling = home.filePath(QStringLiteral("Documents/quon_videos_old.mp4"));
  ASSERT_TRUE(touch(inside) && touch(nested) && touch(outside) && touch(sibling));
  const QString linkOut = store + "/quon_3_link.mp4";
  ASSERT_TRUE(QFile::link(outside, linkOut));
  const QString linkIn = home.filePath(QStringLiteral("elsewhere/link_in.mp4"));
  ASSERT_TRUE(QFile::link(inside, linkIn));

  // Accepted paths come back resolved: the '..' walk and the link from outside both yield the
  // stored file's own path, because the link's target is what gets checked.
  EXPECT_EQ(storedVideoFile(inside, store), inside);
  EXPECT_EQ(storedVideoFile(nested, store), nested);
  EXPECT_EQ(storedVideoFile(store + "/import_1/../quon_1_clip #1 100%.mp4", store), inside);
  EXPECT_EQ(storedVideoFile(linkIn, store), inside);  // resolved: it names a stored file
  // Each of these gives an empty string: a file outside, the lookalike sibling, a link inside that
  // points out, the folder and a subfolder themselves, a missing file, a '..' escape, a relative
  // path, an empty path and a Windows-style path.
  for (const QString& refused : {outside, sibling, linkOut, store, store + "/import_1", store + "/missing.mp4",
                                 store + "/../elsewhere/clip.mp4", QStringLiteral("quon_videos/quon_1_clip.mp4"),
                                 QString(), QStringLiteral(R"(C:\Users\ada\Documents\quon_videos\quon_1_clip.mp4)")})
    EXPECT_TRUE(storedVideoFile(refused, store).isEmpty()) << refused.toStdString();
  // A store folder that does not exist accepts nothing.
  EXPECT_TRUE(storedVideoFile(inside, home.filePath(QStringLiteral("missing"))).isEmpty());
  // The default store is the same folder these files were made in, under the private home.
  EXPECT_EQ(defaultVideoFolder(), home.filePath(QStringLiteral("Documents/quon_videos")));
}

}  // namespace
}  // namespace marrowvane::test
