// What tests of the audio library rely on: the fake's log, its scripted openings and
// events raised with any arguments; and list-layer rules that need no real engine.
#include <QDir>
#include <gtest/gtest.h>

#include "media_fixture.h"
#include "platform/media/fake_media_engine.h"
#include "test_support.h"

namespace marrowvane::test {
namespace {

using media::FakeMediaEngine;
using media::MediaPlaybackItem;
using media::MediaPlaybackList;
using media::MediaPlayer;
using media::TimeSpan;

// A scripted entry that opens normally and reports `duration`.
FakeMediaEngine::Media Lasting(TimeSpan duration) {
  FakeMediaEngine::Media media;
  media.duration = duration;
  return media;
}

// A scripted entry whose opening stays pending until the test calls CompleteOpening or
// FailOpening.
FakeMediaEngine::Media Held() {
  FakeMediaEngine::Media media;
  media.holdOpening = true;
  return media;
}

// engine_ must be declared before scope_, because scope_ is initialised from it. TearDown closes
// every player the engine knows, including those a test never closed.
class FakeEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = QDir(PrivateHome()).filePath("fake fixtures");
    ASSERT_TRUE(QDir().mkpath(folder_));
  }
  void TearDown() override {
    for (auto& player : engine_->Players()) player.Close();
  }

  // An item whose opening the script decides; the file need not exist.
  MediaPlaybackItem Scripted(const QString& name, FakeMediaEngine::Media media) {
    const QString path = QDir(folder_).filePath(name);
    engine_->Script(path.toStdString(), media);
    return ItemFor(FileAddress(path));
  }

  std::shared_ptr<FakeMediaEngine> engine_ = std::make_shared<FakeMediaEngine>();
  media::ScopedMediaEngine scope_{engine_};
  QString folder_;
};

// Objects are named by kind and numbered in creation order. Times are logged in 100 ns units: 100
// ms becomes 1000000 and 50 ms becomes 500000. Source lines are filtered out before comparing.
TEST_F(FakeEngine, LogsCallsWithTheNamesOfTheObjects) {
  auto a = Scripted("a.wav", Lasting(Ms(1000)));
  auto source = media::MediaSource::CreateFromUri(media::Uri(FileAddress(QDir(folder_).filePath("b.wav"))));
  auto b = MediaPlaybackItem::CreateWithStartTimeAndDurationLimit(source, Ms(100), Ms(200));
  MediaPlaybackList list;
  list.Items().Append(a);
  list.Items().InsertAt(0, b);
  list.StartingItem(a);
  list.SetShuffledItems({a, b});
  MediaPlayer player;
  player.CommandManager().IsEnabled(false);
  player.AutoPlay(false);
  player.Source(list);
  player.PlaybackSession().Position(Ms(50));
  list.Items().RemoveAt(0);
  player.Close();

  EXPECT_EQ(FakeMediaEngine::NameOf(a), "item1");
  EXPECT_EQ(FakeMediaEngine::NameOf(b), "item2");
  const auto calls = engine_->Calls();
  const std::vector<std::string> expected = {
      "item1 = MediaPlaybackItem.Create(source1)",
      "item2 = MediaPlaybackItem.CreateWithStartTimeAndDurationLimit(source2, 1000000, 2000000)",
      "list1 = MediaPlaybackList()",
      "list1.Items.Append(item1)",
      "list1.Items.InsertAt(0, item2)",
      "list1.StartingItem(item1)",
      "list1.SetShuffledItems([item1, item2])",
      "player1 = MediaPlayer()",
      "player1.CommandManager.IsEnabled(false)",
      "player1.AutoPlay(false)",
      "player1.Source(list1)",
      "player1.PlaybackSession.Position(500000)",
      "list1.Items.RemoveAt(0)",
      "player1.Close()",
  };
  std::vector<std::string> withoutSources;
  for (const auto& call : calls)
    if (call.rfind("source", 0) != 0) withoutSources.push_back(call);
  EXPECT_EQ(withoutSources, expected);
}

// WaitUntilIdle lets the fake finish its queued work, so reading Opening does not race the engine.
// EndItem moves on to the second item, which is also held, and FailOpening then fails it with the
// given code.
TEST_F(FakeEngine, HeldOpeningWaitsForTheTest) {
  std::vector<MediaPlaybackItem> items{Scripted("slow.mp3", Held()),
                                       Scripted("next.mp3", Held())};
  MediaPlaybackList list;
  for (auto& item : items) list.Items().Append(item);
  MediaPlayer player;
  player.AutoPlay(false);
  EventLog log(player, list, items);
  player.Source(list);
  engine_->WaitUntilIdle();
  EXPECT_EQ(player.PlaybackSession().PlaybackState(), media::MediaPlaybackState::Opening);
  EXPECT_TRUE(log.Only({"opened"}).empty());

  engine_->CompleteOpening(player, Ms(2500));
  ASSERT_TRUE(log.WaitForEvent("opened"));
  EXPECT_EQ(player.PlaybackSession().NaturalDuration(), Ms(2500));

  engine_->EndItem(player);
  ASSERT_TRUE(log.WaitForEvent("current 1 1"));
  engine_->FailOpening(player, media::MediaErrorCode::NetworkError);
  ASSERT_TRUE(log.WaitForEvent("item failed 1 " + std::to_string(static_cast<int>(media::MediaErrorCode::NetworkError))));
  player.Close();
}

// The Raise* calls deliver events with any arguments and need no real cause. Results are sorted
// because the handlers run on two threads, and the test thread must not be among them.
TEST_F(FakeEngine, RaisesAnyEventWithAnyArgumentsOffTheCallingThread) {
  std::vector<MediaPlaybackItem> items{Scripted("a.mp3", Lasting(Ms(1000))), Scripted("b.mp3", Lasting(Ms(1000))),
                                       Scripted("c.mp3", Lasting(Ms(1000)))};
  MediaPlaybackList list;
  for (auto& item : items) list.Items().Append(item);
  MediaPlayer player;
  std::mutex mutex;
  std::vector<std::string> seen;
  std::set<std::thread::id> threads;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
    threads.insert(std::this_thread::get_id());
  };
  player.MediaFailed([&](const MediaPlayer&, const media::MediaPlayerFailedEventArgs& args) {
    note("failed [" + QString::fromStdU16String(args.ErrorMessage()).toStdString() + "] " +
         std::to_string(args.ExtendedErrorCode()));
  });
  player.PlaybackSession().SeekCompleted([&](const media::MediaPlaybackSession&) { note("seeked"); });
  list.ItemFailed([&](const MediaPlaybackList&, const media::MediaPlaybackItemFailedEventArgs& args) {
    note("item failed " + FakeMediaEngine::NameOf(args.Item()) + " " + std::to_string(args.Error().ExtendedError()));
  });

  // The list has no player yet: its event comes from the fake's own thread.
  engine_->RaiseItemFailed(list, {items[2], {media::MediaPlaybackItemErrorCode::DecodingError, 42}});
  engine_->RaiseMediaFailed(player, {media::MediaPlayerError::Unknown, u"", 7});
  engine_->RaiseSessionEvent(player, FakeMediaEngine::SessionEvent::SeekCompleted);
  engine_->WaitUntilIdle();

  std::lock_guard lock(mutex);
  // Two threads deliver these, so only each thread's own order holds.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"failed [] 7", "item failed item3 42", "seeked"}));
  EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

// ReportEngineFailure raises MediaFailed, which the log records as "failed" plus the code.
TEST_F(FakeEngine, EngineFailureRaisesMediaFailed) {
  std::vector<MediaPlaybackItem> items{Scripted("a.mp3", Lasting(Ms(1000)))};
  MediaPlaybackList list;
  list.Items().Append(items[0]);
  MediaPlayer player;
  EventLog log(player, list, items);
  player.Source(list);
  ASSERT_TRUE(log.WaitForEvent("opened"));
  engine_->ReportEngineFailure(player, media::MediaErrorCode::AudioOutputFailed);
  EXPECT_TRUE(log.WaitForEvent("failed " + std::to_string(static_cast<int>(media::MediaErrorCode::AudioOutputFailed))));
  player.Close();
}

// After the moves, A is still current but now sits at index 2. Only the first current event
// appears, so moves around the playing item raise no CurrentItemChanged.
TEST_F(FakeEngine, ReorderingAroundThePlayingItemKeepsIt) {
  std::vector<MediaPlaybackItem> items{Scripted("a.mp3", Lasting(Ms(5000))), Scripted("b.mp3", Lasting(Ms(5000))),
                                       Scripted("c.mp3", Lasting(Ms(5000)))};
  MediaPlaybackList list;
  for (auto& item : items) list.Items().Append(item);
  MediaPlayer player;
  EventLog log(player, list, items);
  player.Source(list);
  ASSERT_TRUE(log.WaitForEvent("opened"));

  // [A, B, C] to [B, C, A] by moving B and C in front of A, as the audio library does.
  list.Items().RemoveAt(1);
  list.Items().InsertAt(0, items[1]);
  list.Items().RemoveAt(2);
  list.Items().InsertAt(1, items[2]);
  engine_->WaitUntilIdle();
  EXPECT_EQ(list.CurrentItem(), items[0]);
  EXPECT_EQ(list.CurrentItemIndex(), 2u);
  EXPECT_EQ(log.Only({"current"}), (std::vector<std::string>{"current 0 0"}));

  // Removing the playing item moves on to the one after it in play order.
  list.Items().RemoveAt(2);
  ASSERT_TRUE(log.WaitForEvent("opened", 2));
  EXPECT_EQ(log.Only({"current"}), (std::vector<std::string>{"current 0 0", "current 1 3"}));
  player.Close();
}

// An empty source has no current item. The first Append opens it and starts playing, since
// AutoPlay is left on. Appending the same item again and moving past the single item both throw.
TEST_F(FakeEngine, ItemsAddedToAnEmptySourceStartPlaying) {
  std::vector<MediaPlaybackItem> items{Scripted("late.mp3", Lasting(Ms(1000)))};
  MediaPlaybackList list;
  MediaPlayer player;
  EventLog log(player, list, items);
  player.Source(list);
  EXPECT_EQ(list.CurrentItemIndex(), media::kNoCurrentItemIndex);
  list.Items().Append(items[0]);
  ASSERT_TRUE(log.WaitForEvent("opened"));
  EXPECT_EQ(player.PlaybackSession().PlaybackState(), media::MediaPlaybackState::Playing);
  EXPECT_THROW(list.Items().Append(items[0]), media::PlatformError);
  EXPECT_THROW(list.MoveTo(1), media::PlatformError);
  player.Close();
}

// A list can be the source of only one player at a time; closing that player frees it for another.
TEST_F(FakeEngine, AListFeedsOnePlayerAtATime) {
  MediaPlaybackList list;
  MediaPlayer first;
  MediaPlayer second;
  first.Source(list);
  EXPECT_THROW(second.Source(list), media::PlatformError);
  first.Close();
  EXPECT_NO_THROW(second.Source(list));
  second.Close();
}

}  // namespace
}  // namespace marrowvane::test
