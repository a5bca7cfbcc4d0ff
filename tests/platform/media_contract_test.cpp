// The media classes' contract, run on the fake engine and on libmpv with the null audio output.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "media_fixture.h"
#include "platform/media/fake_media_engine.h"
#include "platform/media/libmpv_engine.h"
#include "test_support.h"

namespace marrowvane::test {
namespace {

using namespace std::chrono_literals;
using media::MediaPlaybackItem;
using media::MediaPlaybackList;
using media::MediaPlayer;
using media::TimeSpan;

// Picks the backend that SetUp installs; every contract test runs once with each value.
enum class Engine { Fake, Libmpv };

void PrintTo(Engine engine, std::ostream* out) { *out << (engine == Engine::Fake ? "the fake engine" : "libmpv"); }

// Becomes the suffix of each generated test name.
std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::Fake ? "Fake" : "Libmpv";
}

// SetUp installs the chosen engine through ScopedMediaEngine, so the media objects the test
// creates afterwards run on it. The fixture folder is removed and made again each time, so no
// files carry over from an earlier test.
class MediaContract : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::Fake)
      engine_ = std::make_shared<media::FakeMediaEngine>();
    else
      engine_ = std::make_shared<media::LibmpvEngine>(media::LibmpvEngine::Options{"null"});
    scope_ = std::make_unique<media::ScopedMediaEngine>(engine_);
    folder_ = QDir(PrivateHome()).filePath("media fixtures");
    QDir(folder_).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder_));
  }

  // Every player is closed first, then logs and players are dropped. The engine scope goes last,
  // so each Close still runs on the engine SetUp installed.
  void TearDown() override {
    for (auto& player : players_) player.Close();
    logs_.clear();
    players_.clear();
    scope_.reset();
  }

  // Writes a sine wave of `seconds` into the fixture folder. Names with spaces make their file
  // addresses percent-encoded.
  QString Wave(const QString& name, double seconds) {
    const QString path = QDir(folder_).filePath(name);
    WriteSineWave(path, seconds);
    return path;
  }

  // A paused player with a log, not yet given its list.
  MediaPlayer NewPlayer() {
    MediaPlayer player;
    player.AutoPlay(false);
    player.CommandManager().IsEnabled(false);
    players_.push_back(player);
    return player;
  }

  // Held through unique_ptr so the returned reference stays valid when logs_ grows.
  EventLog& Log(const MediaPlayer& player, const MediaPlaybackList& list, const std::vector<MediaPlaybackItem>& items) {
    logs_.push_back(std::make_unique<EventLog>(player, list, items));
    return *logs_.back();
  }

  MediaPlaybackList ListOf(const std::vector<MediaPlaybackItem>& items) {
    MediaPlaybackList list;
    for (const auto& item : items) list.Items().Append(item);
    return list;
  }

  std::shared_ptr<media::MediaEngine> engine_;
  std::unique_ptr<media::ScopedMediaEngine> scope_;
  QString folder_;
  std::vector<MediaPlayer> players_;
  std::vector<std::unique_ptr<EventLog>> logs_;
};

// The space in the file name must come out as %20, or the test would not cover percent-decoding. A
// local file reports full download progress. No handler may have run on the test thread.
TEST_P(MediaContract, OpensWithItsNaturalDurationAndReportsOffThePlatformThread) {
  const QString path = Wave("half second.wav", 0.5);
  const std::u16string address = FileAddress(path);
  ASSERT_NE(address.find(u"%20"), std::u16string::npos);
  std::vector<MediaPlaybackItem> items{ItemFor(address)};
  auto list = ListOf(items);
  auto player = NewPlayer();
  auto& log = Log(player, list, items);
  player.Source(list);

  ASSERT_TRUE(log.WaitForEvent("opened"));
  auto session = player.PlaybackSession();
  EXPECT_NEAR(std::chrono::duration<double>(session.NaturalDuration()).count(), 0.5, 0.02);
  EXPECT_EQ(session.PlaybackState(), media::MediaPlaybackState::Paused);
  EXPECT_EQ(session.DownloadProgress(), 1.0);
  EXPECT_EQ(list.CurrentItemIndex(), 0u);
  EXPECT_EQ(log.Only({"current", "opened"}), (std::vector<std::string>{"current 0 0", "opened"}));
  EXPECT_FALSE(log.Threads().count(std::this_thread::get_id()));
}

// MoveTo updates the current item at once, before its events arrive. The second opened comes with
// the 0.3 s duration of b.wav.
TEST_P(MediaContract, MovingRaisesCurrentItemChangedThenOpened) {
  std::vector<MediaPlaybackItem> items{ItemFor(FileAddress(Wave("a.wav", 0.5))),
                                       ItemFor(FileAddress(Wave("b.wav", 0.3)))};
  auto list = ListOf(items);
  auto player = NewPlayer();
  auto& log = Log(player, list, items);
  player.Source(list);
  ASSERT_TRUE(log.WaitForEvent("opened"));

  list.MoveTo(1);
  EXPECT_EQ(list.CurrentItemIndex(), 1u);
  EXPECT_EQ(list.CurrentItem(), items[1]);
  ASSERT_TRUE(log.WaitForEvent("opened", 2));
  EXPECT_EQ(log.Only({"current", "opened"}),
            (std::vector<std::string>{"current 0 0", "opened", "current 1 3", "opened"}));
  EXPECT_NEAR(std::chrono::duration<double>(player.PlaybackSession().NaturalDuration()).count(), 0.3, 0.02);
}

// Play follows the shuffled order, starting from items[2]; the log gives positions in `items`, so
// that order reads 2, 0, 1. After the last item ends, the session stays Paused.
TEST_P(MediaContract, ShuffledOrderPlaysInThatOrder) {
  std::vector<MediaPlaybackItem> items{ItemFor(FileAddress(Wave("one.wav", 0.2))),
                                       ItemFor(FileAddress(Wave("two.wav", 0.2))),
                                       ItemFor(FileAddress(Wave("three.wav", 0.2)))};
  auto list = ListOf(items);
  list.ShuffleEnabled(true);
  list.SetShuffledItems({items[2], items[0], items[1]});
  list.StartingItem(items[2]);
  auto player = NewPlayer();
  auto& log = Log(player, list, items);
  player.Source(list);
  player.Play();

  ASSERT_TRUE(log.WaitForEvent("ended"));
  EXPECT_EQ(log.Only({"current", "ended"}),
            (std::vector<std::string>{"current 2 0", "current 0 1", "current 1 1", "ended"}));
  EXPECT_EQ(player.PlaybackSession().PlaybackState(), media::MediaPlaybackState::Paused);
}

// With repeat on, the end of the second item makes the first current again instead of raising
// ended, which is why no "ended" is expected.
TEST_P(MediaContract, AutoRepeatWrapsToTheFirstItem) {
  std::vector<MediaPlaybackItem> items{ItemFor(FileAddress(Wave("first.wav", 0.2))),
                                       ItemFor(FileAddress(Wave("second.wav", 0.2)))};
  auto list = ListOf(items);
  list.AutoRepeatEnabled(true);
  auto player = NewPlayer();
  auto& log = Log(player, list, items);
  player.Source(list);
  player.Play();

  ASSERT_TRUE(log.WaitFor([](const std::vector<std::string>& events) {
    return std::count(events.begin(), events.end(), "current 0 1") >= 1;
  }));
  EXPECT_EQ(log.Only({"current", "ended"}),
            (std::vector<std::string>{"current 0 0", "current 1 1", "current 0 1"}));
}

// The first item starts 300 ms into a 2 s file and is limited to 400 ms, so its natural duration
// is 0.4 s and its position starts near 0. The second item starts at 1.6 s, so it also lasts 2.0 −
// 1.6 = 0.4 s, as the last check expects.
TEST_P(MediaContract, ClipWithStartTimeAndDurationLimitEndsWhenItShould) {
  const auto address = FileAddress(Wave("long.wav", 2.0));
  auto source = media::MediaSource::CreateFromUri(media::Uri(address));
  std::vector<MediaPlaybackItem> items{MediaPlaybackItem::CreateWithStartTimeAndDurationLimit(source, Ms(300), Ms(400)),
                                       MediaPlaybackItem::CreateWithStartTime(source, Ms(1600))};
  auto list = ListOf(items);
  auto player = NewPlayer();
  auto& log = Log(player, list, items);
  player.Source(list);
  ASSERT_TRUE(log.WaitForEvent("opened"));
  auto session = player.PlaybackSession();
  EXPECT_NEAR(std::chrono::duration<double>(session.NaturalDuration()).count(), 0.4, 0.02);
  EXPECT_LT(session.Position(), Ms(50));

  const auto started = std::chrono::steady_clock::now();
  player.Play();
  ASSERT_TRUE(log.WaitForEvent("current 1 1"));
  const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Without its limit the clip would play 1.7 s.
  EXPECT_GT(played, 0.3);
  EXPECT_LT(played, 1.2);

  ASSERT_TRUE(log.WaitForEvent("ended"));
  EXPECT_NEAR(std::chrono::duration<double>(session.NaturalDuration()).count(), 0.4, 0.02);
}

// The position setter reports the new value at once, and the same position must still hold once
// the seek has completed.
TEST_P(MediaContract, SeekingWithinTheItemCompletesAndHoldsThePosition) {
  std::vector<MediaPlaybackItem> items{ItemFor(FileAddress(Wave("seek.wav", 1.0)))};
  auto list = ListOf(items);
  auto player = NewPlayer();
  auto& log = Log(player, list, items);
  player.Source(list);
  ASSERT_TRUE(log.WaitForEvent("opened"));
  auto session = player.PlaybackSession();
  session.Position(Ms(600));
  EXPECT_EQ(session.Position(), Ms(600));
  ASSERT_TRUE(log.WaitForEvent("seeked"));
  EXPECT_NEAR(std::chrono::duration<double>(session.Position()).count(), 0.6, 0.02);
}

// A missing file fails its item with FileNotFound, never raises opened, and leaves the session in
// state None.
TEST_P(MediaContract, MissingFileFailsItsItem) {
  std::vector<MediaPlaybackItem> items{ItemFor(FileAddress(QDir(folder_).filePath("gone.wav")))};
  auto list = ListOf(items);
  auto player = NewPlayer();
  auto& log = Log(player, list, items);
  player.Source(list);
  ASSERT_TRUE(log.WaitForEvent("item failed 0 " + std::to_string(static_cast<int>(media::MediaErrorCode::FileNotFound))));
  EXPECT_TRUE(log.Only({"opened"}).empty());
  EXPECT_EQ(player.PlaybackSession().PlaybackState(), media::MediaPlaybackState::None);
}

// With repeat on, events keep arriving, so a handler still queued when Close returns would have
// its chance to run. `closed` is set only after Close returns, so handlers running during Close do
// not count as late. Once closed, the player refuses Play.
TEST_P(MediaContract, NoHandlerRunsOnceCloseReturned) {
  std::vector<MediaPlaybackItem> items{ItemFor(FileAddress(Wave("x.wav", 0.2))),
                                       ItemFor(FileAddress(Wave("y.wav", 0.2)))};
  auto list = ListOf(items);
  list.AutoRepeatEnabled(true);
  MediaPlayer player;
  std::atomic<bool> closed{false};
  std::atomic<int> late{0};
  std::atomic<int> seen{0};
  auto count = [&] {
    ++seen;
    if (closed) ++late;
    QThread::msleep(2);  // widens the window a racing handler would need
  };
  player.MediaOpened([&](const MediaPlayer&) { count(); });
  player.PlaybackSession().PlaybackStateChanged([&](const media::MediaPlaybackSession&) { count(); });
  list.CurrentItemChanged([&](const MediaPlaybackList&, const media::CurrentMediaPlaybackItemChangedEventArgs&) {
    count();
  });
  player.Source(list);
  ASSERT_TRUE(RunUntil([&] { return seen >= 6; }));
  player.Close();
  closed = true;
  RunFor(300ms);
  EXPECT_EQ(late, 0);
  EXPECT_THROW(player.Play(), media::PlatformError);
}

// The handler closes the player it is running for, through a copy built from `sender`; Close must
// return without waiting on that same handler.
TEST_P(MediaContract, CloseFromItsOwnHandlerDoesNotHang) {
  std::vector<MediaPlaybackItem> items{ItemFor(FileAddress(Wave("self.wav", 0.2)))};
  auto list = ListOf(items);
  MediaPlayer player;
  std::atomic<bool> done{false};
  player.MediaOpened([&done](const MediaPlayer& sender) {
    MediaPlayer(sender).Close();
    done = true;
  });
  player.Source(list);
  ASSERT_TRUE(RunUntil([&] { return done.load(); }));
}

// Addresses: which are taken, and which are refused before anything opens.
struct AddressCase {
  const char* name;
  std::function<std::u16string(const QString& wave)> address;
  enum { Plays, Refused, Invalid } outcome;
};

TEST_P(MediaContract, AddressTable) {
  const QString wave = Wave("target file.wav", 0.3);
  const std::vector<AddressCase> cases = {
      {"percent-encoded file address", [](const QString& w) { return FileAddress(w); }, AddressCase::Plays},
      {"localhost host",
       [](const QString& w) {
         return (QString("file://localhost") + QString::fromUtf8(QUrl::fromLocalFile(w).toEncoded(QUrl::RemoveScheme)).mid(2))
             .toStdU16String();
       },
       AddressCase::Plays},
      {"other host", [](const QString&) { return std::u16string(u"file://server/share/a.wav"); }, AddressCase::Refused},
      {"query on a file", [](const QString& w) { return FileAddress(w) + u"?x=1"; }, AddressCase::Refused},
      {"fd://0", [](const QString&) { return std::u16string(u"fd://0"); }, AddressCase::Refused},
      {"lavfi", [](const QString&) { return std::u16string(u"av://lavfi:sine=frequency=440"); }, AddressCase::Invalid},
      {"lavfi scheme", [](const QString&) { return std::u16string(u"lavfi://sine"); }, AddressCase::Refused},
      {"web address without host", [](const QString&) { return std::u16string(u"http:///a.mp3"); }, AddressCase::Refused},
      {"bare path", [](const QString& w) { return w.toStdU16String(); }, AddressCase::Invalid},
      {"empty", [](const QString&) { return std::u16string(); }, AddressCase::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string address = c.address(wave);
    if (c.outcome == AddressCase::Invalid) {
      try {
        media::Uri{address};
        ADD_FAILURE() << "taken";
      } catch (const media::PlatformError& e) {
        EXPECT_EQ(e.Code(), media::MediaErrorCode::InvalidAddress);
      }
      continue;
    }
    // This sits outside any try, so a Refused or Plays address that the Uri constructor rejects
    // makes the test fail on the thrown exception.
    const media::Uri uri(address);
    if (c.outcome == AddressCase::Refused) {
      try {
        media::MediaSource::CreateFromUri(uri);
        ADD_FAILURE() << "taken";
      } catch (const media::PlatformError& e) {
        EXPECT_EQ(e.Code(), media::MediaErrorCode::UnsupportedAddress);
      }
      continue;
    }
    std::vector<MediaPlaybackItem> items{ItemFor(address)};
    auto list = ListOf(items);
    auto player = NewPlayer();
    auto& log = Log(player, list, items);
    player.Source(list);
    EXPECT_TRUE(log.WaitForEvent("opened"));
  }
}

// Files named as audio whose content points at another file: refused, and the other file is
// never opened.
TEST_P(MediaContract, PlaylistDisguisedAsAudioFileIsRefusedAndItsReferencesNeverOpened) {
  const QString target = Wave("referenced.wav", 0.3);
  const QByteArray targetPath = target.toUtf8();
  const QByteArray targetAddress = QUrl::fromLocalFile(target).toEncoded();
  const std::vector<std::pair<const char*, QByteArray>> disguises = {
      {"m3u", "#EXTM3U\n#EXTINF:1,referenced\n" + targetPath + "\n"},
      {"pls", "[playlist]\nFile1=" + targetPath + "\nNumberOfEntries=1\nVersion=2\n"},
      {"hls", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + targetAddress + "\n#EXT-X-ENDLIST\n"},
      {"edit list", "# mpv EDL v0\n" + targetPath + "\n"},
      {"cue", "FILE \"referenced.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
      {"ffconcat", "ffconcat version 1.0\nfile '" + targetPath + "'\n"},
  };
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, targetPath.constData(), IN_OPEN | IN_ACCESS), 0);

  int n = 0;
  for (const auto& [name, content] : disguises) {
    SCOPED_TRACE(name);
    const QString path = QDir(folder_).filePath(QString("disguised %1.wav").arg(++n));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    std::vector<MediaPlaybackItem> items{ItemFor(FileAddress(path))};
    auto list = ListOf(items);
    auto player = NewPlayer();
    auto& log = Log(player, list, items);
    player.Source(list);
    player.Play();
    EXPECT_TRUE(log.WaitFor([](const std::vector<std::string>& events) {
      return std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("item failed 0", 0) == 0 || e == "opened";
      });
    }));
    EXPECT_TRUE(log.Only({"opened"}).empty());
    EXPECT_EQ(log.Only({"item failed"}).size(), 1u);
  }
  for (auto& player : players_) player.Close();
  char buffer[4096];
  const ssize_t got = read(watch, buffer, sizeof buffer);
  EXPECT_LT(got, 0) << "the referenced file was opened";
  close(watch);
}

INSTANTIATE_TEST_SUITE_P(Engines, MediaContract, ::testing::Values(Engine::Fake, Engine::Libmpv), EngineName);

// Runs only on libmpv. The locale is first set to something other than "C", and the assert stops
// the test if that failed. After the first player opens, the numeric locale must read "C".
TEST(LibmpvEngine, SetsTheNumericLocaleBeforeItsFirstPlayer) {
  std::setlocale(LC_NUMERIC, "C.UTF-8");
  ASSERT_STRNE(std::setlocale(LC_NUMERIC, nullptr), "C");
  auto engine = std::make_shared<media::LibmpvEngine>(media::LibmpvEngine::Options{"null"});
  media::ScopedMediaEngine scope(engine);
  QTemporaryDir folder;
  const QString path = folder.filePath("locale.wav");
  WriteSineWave(path, 0.2);
  std::vector<MediaPlaybackItem> items{ItemFor(FileAddress(path))};
  MediaPlaybackList list;
  list.Items().Append(items[0]);
  MediaPlayer player;
  player.AutoPlay(false);
  auto log = std::make_unique<EventLog>(player, list, items);
  player.Source(list);
  EXPECT_TRUE(log->WaitForEvent("opened"));
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  player.Close();
}

}  // namespace
}  // namespace marrowvane::test
