// The audio channel protocol, driven as the app drives it: the real plug-in through its
// exported function, the real codec and messenger, and the scripted media engine below.
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <limits>

#include "media_fixture.h"
#include "platform/media/fake_media_engine.h"
#include "platform/media/media_engine.h"
#include "platform/media/platform_error.h"
#include "soundline_app.h"
#include "test_support.h"

namespace marrowvane::test {
namespace {

namespace media = marrowvane::platform::media;
using media::FakeMediaEngine;
using media::MediaPlayer;
using media::TimeSpan;
using Kind = MethodReply::Kind;

// The three item addresses are scripted in SetUp to last 3, 4 and 5 seconds.
const std::string kA = "https://media.test/a.mp3";
const std::string kB = "https://media.test/b.mp3";
const std::string kC = "https://media.test/c.mp3";
// The id that SetUp's Init gives the player, and that every per-player call below uses.
const std::string kP = "p1";

// Native times count 1e7 units per second, so Seconds(4) is 40000000. The channel reports the same
// time as 4000000, ten times smaller.
TimeSpan Seconds(double s) { return TimeSpan{static_cast<int64_t>(s * 1e7)}; }

// With |held| true, the fake keeps the item opening until the test calls CompleteOpening. This is
// how a load is kept waiting.
FakeMediaEngine::Media Lasting(double seconds, bool held = false) {
  FakeMediaEngine::Media media;
  media.duration = Seconds(seconds);
  media.holdOpening = held;
  return media;
}

// Ids a, b and c, lasting 3, 4 and 5 seconds under SetUp's scripts.
EncodableMap ThreeItems() {
  return Concatenating("root", {Progressive("a", kA), Progressive("b", kB), Progressive("c", kC)});
}

// |index| and |position| are the item and the channel-scale start time the load asks for. Both can
// be chosen out of range to test refusals.
EncodableMap LoadArguments(EncodableMap tree, int64_t index = 0, int64_t position = 0) {
  return EncodableMap{{"audioSource", std::move(tree)}, {"initialIndex", index}, {"initialPosition", position}};
}

// 0 is idle, 1 loading, 2 buffering, 3 ready and 4 completed, as the tests below use them.
int64_t State(const EncodableMap& event) { return IntOf(event, "processingState"); }

class AudioPlayerChannel : public ::testing::Test {
 protected:
  // The scripts are set before Init, so the player that Init makes finds them.
  void SetUp() override {
    fake_->Script(kA, Lasting(3));
    fake_->Script(kB, Lasting(4));
    fake_->Script(kC, Lasting(5));
    app_ = std::make_unique<SoundlineApp>();
    app_->Init(kP);
    // The fixture's ScopedMediaEngine is in force when Init runs, so the plug-in's player must
    // come from fake_.
    ASSERT_EQ(fake_->Players().size(), 1u);  // the plug-in made its player on the engine chosen here
  }

  // The app is dropped first so its players close. Waiting for idle then lets the fake's queued
  // callbacks finish before fake_ itself goes.
  void TearDown() override {
    app_.reset();
    fake_->WaitUntilIdle();
  }

  // The newest native player: the one the last load made.
  MediaPlayer Native() { return fake_->Players().back(); }

  // Everything the engine raised so far has reached the app.
  void Settle() {
    // Asks a call that broadcasts nothing and waits for its reply. Replies follow the events
    // raised before them, so once the answer arrives, every earlier engine event has been
    // delivered.
    fake_->WaitUntilIdle();
    ASSERT_TRUE(app_->Ask(kP, "setPitch", EncodableMap{{"pitch", 1.0}}).ok());
  }

  // Loads and waits until the list has opened.
  void LoadOpened(EncodableMap tree, int64_t index = 0, int64_t position = 0) {
    // A load is answered only once its list has opened, so an ok reply here means the list is
    // open.
    const auto reply = app_->Ask(kP, "load", LoadArguments(std::move(tree), index, position));
    ASSERT_TRUE(reply.ok()) << reply.code << " " << reply.message;
  }

  EncodableMap LastEvent() {
    auto event = app_->LastEvent(kP);
    // Returns an empty map when the player has sent no event yet.
    return event.value_or(EncodableMap{});
  }

  // fake_ and scope_ come before app_, so the engine stays in force until the app is gone.
  std::shared_ptr<FakeMediaEngine> fake_ = std::make_shared<FakeMediaEngine>();
  media::ScopedMediaEngine scope_{fake_};
  std::unique_ptr<SoundlineApp> app_;
};

struct Refusal {
  // An empty player id sends the call on the global channel, which owns init and dispose, instead
  // of on a player's channel.
  std::string player;  // empty: the global channel
  std::string method;
  EncodableValue arguments;
  std::string code;
  std::string message;
};

TEST_F(AudioPlayerChannel, RefusesBadCallsBeforeAnyEffect) {
  LoadOpened(ThreeItems());
  Settle();
  const size_t eventsBefore = app_->Events(kP).size();
  const MediaPlayer native = Native();
  // Compares the code and the message as one pair, so a mismatch prints both.
  const auto error = [](std::string code, std::string message) { return std::make_pair(code, message); };
  // Every row fails the method's own argument checks, before any effect. The kinds include wrong
  // map types, numbers out of range, NaN and infinity, integer fields given as doubles, unknown
  // source types, and tree ids or indexes that do not match the loaded list.
  const std::vector<Refusal> table = {
      {kP, "setVolume", EncodableValue(), "argument_error", "Method arguments must be a map"},
      {kP, "setVolume", EncodableMap{{"volume", int32_t{1}}}, "argument_error", "Missing or invalid volume"},
      {kP, "setVolume", EncodableMap{{"volume", 1.5}}, "argument_error", "Invalid volume or speed"},
      {kP, "setVolume", EncodableMap{{"volume", -0.1}}, "argument_error", "Invalid volume or speed"},
      {kP, "setVolume", EncodableMap{{"volume", std::nan("")}}, "argument_error", "Invalid volume or speed"},
      {kP, "setSpeed", EncodableMap{{"speed", 0.0}}, "argument_error", "Invalid volume or speed"},
      {kP, "setSpeed", EncodableMap{{"speed", std::numeric_limits<double>::infinity()}}, "argument_error",
       "Invalid volume or speed"},
      {kP, "setSpeed", EncodableMap{}, "argument_error", "Missing or invalid speed"},
      {kP, "setPitch", EncodableMap{{"pitch", 1.5}}, "unsupported", "setPitch is not supported on Windows"},
      {kP, "setPitch", EncodableMap{{"pitch", int32_t{1}}}, "argument_error", "Missing or invalid pitch"},
      {kP, "setSkipSilence", EncodableMap{{"enabled", true}}, "unsupported",
       "setSkipSilence is not supported on Windows"},
      {kP, "setSkipSilence", EncodableMap{{"enabled", "no"}}, "argument_error", "Missing or invalid enabled"},
      {kP, "setLoopMode", EncodableMap{{"loopMode", int32_t{3}}}, "argument_error", "Invalid playback mode"},
      {kP, "setLoopMode", EncodableMap{{"loopMode", -1}}, "argument_error", "Invalid playback mode"},
      {kP, "setLoopMode", EncodableMap{}, "argument_error", "Missing loopMode"},
      {kP, "setLoopMode", EncodableMap{{"loopMode", 1.0}}, "argument_error", "Expected an integer"},
      {kP, "setShuffleMode", EncodableMap{{"shuffleMode", int64_t{2}}}, "argument_error", "Invalid playback mode"},
      {kP, "seek", EncodableMap{{"index", int32_t{3}}}, "argument_error", "Invalid seek index or position"},
      {kP, "seek", EncodableMap{{"index", int32_t{-2}}}, "argument_error", "Invalid seek index or position"},
      {kP, "seek", EncodableMap{{"position", int32_t{-1}}}, "argument_error", "Invalid seek index or position"},
      {kP, "seek", EncodableMap{{"position", 1.0}}, "argument_error", "Expected an integer"},
      {kP, "load", EncodableMap{}, "argument_error", "Missing or invalid audioSource"},
      {kP, "load", EncodableMap{{"audioSource", EncodableMap{{"id", "x"}, {"type", "mp3"}}}}, "argument_error",
       "Unsupported audio source type: mp3"},
      {kP, "load", EncodableMap{{"audioSource", ThreeItems()}, {"initialIndex", 1.0}}, "argument_error",
       "Expected an integer"},
      {kP, "setShuffleOrder", EncodableMap{{"audioSource", Concatenating("other", {Progressive("a", kA)})}},
       "argument_error", "Shuffle source does not match loaded tree"},
      {kP, "concatenatingMove",
       EncodableMap{{"id", "root"}, {"currentIndex", 0}, {"newIndex", 3}, {"shuffleOrder", Order({0, 1, 2})}},
       "argument_error", "Playlist index is out of bounds"},
      {kP, "concatenatingRemoveRange",
       EncodableMap{{"id", "a"}, {"startIndex", 0}, {"endIndex", 1}, {"shuffleOrder", Order({0, 1})}},
       "argument_error", "Unknown concatenating source id"},
      {kP, "concatenatingInsertAll",
       EncodableMap{{"id", "root"}, {"index", 0}, {"children", EncodableList{Progressive("d", kA)}},
                    {"shuffleOrder", Order({0, 1, 2})}},
       "argument_error", "shuffleOrder has incorrect length"},
      {"", "init", EncodableMap{}, "argument_error", "id argument missing"},
      {"", "init", EncodableMap{{"id", int32_t{5}}}, "argument_error", "id argument missing"},
      {"", "disposePlayer", EncodableMap{}, "argument_error", "id argument missing"},
      {"", "disposeAllPlayers", EncodableValue(), "argument_error", "arguments must be a map"},
      {"", "init", EncodableList{}, "argument_error", "arguments must be a map"},
  };
  for (const Refusal& row : table) {
    SCOPED_TRACE(row.method + " -> " + row.message);
    const MethodReply reply = app_->Ask(row.player, row.method, row.arguments);
    EXPECT_EQ(reply.kind, Kind::kError);
    EXPECT_EQ(error(reply.code, reply.message), error(row.code, row.message));
    // Refusals carry no details, only a code and a message.
    EXPECT_TRUE(reply.details.IsNull());
  }
  // An unknown method is not implemented on both the player's channel and the global channel,
  // rather than an argument error.
  EXPECT_EQ(app_->Ask(kP, "setShine", EncodableMap{}).kind, Kind::kNotImplemented);
  EXPECT_EQ(app_->Ask("", "setShine", EncodableMap{}).kind, Kind::kNotImplemented);
  // Accepted without a broadcast.
  EXPECT_TRUE(app_->Ask(kP, "setSkipSilence", EncodableMap{{"enabled", false}}).ok());
  Settle();
  // A refused call sends no event, and neither does setSkipSilence(false), so the count is
  // unchanged.
  EXPECT_EQ(app_->Events(kP).size(), eventsBefore);  // nothing refused changed or sent anything
  EXPECT_EQ(Native(), native);                          // the refused loads made no native player
  EXPECT_EQ(fake_->Players().size(), 1u);               // nor did the refused inits

  // What the refused calls asked for did not happen.
  ASSERT_TRUE(app_->Ask(kP, "setLoopMode", EncodableMap{{"loopMode", 0}}).ok());
  const auto data = app_->LastEvent(kP, "data");
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, (EncodableMap{{"playing", false}, {"volume", 1.0}, {"speed", 1.0}, {"loopMode", int32_t{0}},
                                 {"shuffleMode", int32_t{0}}}));
}

TEST_F(AudioPlayerChannel, SendsTheEventThenTheDataThenTheReply) {
  size_t from = app_->log().size();
  // Call sends without waiting, so the log records the order in which the event, the data and the
  // reply arrive.
  app_->Call(kP, "setVolume", EncodableMap{{"volume", 0.25}});
  ASSERT_TRUE(app_->WaitForReply("setVolume"));
  EXPECT_EQ(app_->KindsSince(from), (std::vector<std::string>{"event", "data", "reply setVolume"}));
  // With nothing loaded, the broadcast still goes out, in the idle state.
  EXPECT_EQ(State(LastEvent()), 0);  // nothing loaded yet
  EXPECT_EQ(app_->LastEvent(kP, "data")->at("volume"), EncodableValue(0.25));

  LoadOpened(ThreeItems());
  Settle();
  from = app_->log().size();
  // Moves the last item to the middle. The shuffle order must have one entry for each of the three
  // items.
  app_->Call(kP, "concatenatingMove",
             EncodableMap{{"id", "root"}, {"currentIndex", 2}, {"newIndex", 1}, {"shuffleOrder", Order({2, 1, 0})}});
  ASSERT_TRUE(app_->WaitForReply("concatenatingMove"));
  // The change broadcasts once itself, the handler once more.
  EXPECT_EQ(app_->KindsSince(from),
            (std::vector<std::string>{"event", "data", "event", "data", "reply concatenatingMove"}));
  // The reply of a list change carries an empty map.
  EXPECT_EQ(app_->log().back().value, EncodableValue(EncodableMap{}));
}

TEST_F(AudioPlayerChannel, HoldsTheLoadUntilTheListHasOpened) {
  // The second item stays opening, so the load asked for on index 1 cannot finish yet.
  fake_->Script(kB, Lasting(4, /*held=*/true));
  // The start position 2000000 is two seconds at channel scale.
  app_->Call(kP, "load", LoadArguments(ThreeItems(), 1, 2000000), "first");
  const auto loading = app_->WaitForEvent(kP, [](const EncodableMap& e) { return State(e) == 1; });
  ASSERT_TRUE(loading);
  // While loading, the event already names the requested item, before the platform has opened it.
  EXPECT_EQ(IntOf(*loading, "currentIndex"), 1);  // the requested item while loading

  // A load refused by its checks leaves the held one alone.
  const auto refused = app_->Ask(kP, "load", EncodableMap{{"audioSource", EncodableMap{}}});
  EXPECT_EQ(refused.code, "argument_error");
  Settle();
  EXPECT_FALSE(app_->Answered("first"));

  // Opening item b with 4 s makes the reply's duration 4000000, which is Seconds(4) at channel
  // scale.
  fake_->CompleteOpening(Native(), Seconds(4));
  const auto reply = app_->WaitForReply("first");
  ASSERT_TRUE(reply && reply->ok());
  EXPECT_EQ(reply->value, EncodableValue(EncodableMap{{"duration", int64_t{4000000}}}));
  // The ready event and its data go out before the load's reply.
  EXPECT_EQ(app_->KindsUpTo("first", 3), (std::vector<std::string>{"event", "data", "reply first"}));
  const EncodableMap opened = *app_->EventBefore(kP, "first");
  EXPECT_EQ(State(opened), 3);
  EXPECT_EQ(IntOf(opened, "currentIndex"), 1);
  EXPECT_EQ(IntOf(opened, "duration"), 4000000);
  // The position still reads the requested 2000000, because the start seek has not finished.
  EXPECT_EQ(IntOf(opened, "updatePosition"), 2000000);  // the initial position, held until the seek is done
}

TEST_F(AudioPlayerChannel, AnswersEveryLoadExactlyOnce) {
  // Replaced by a newer load.
  fake_->Script(kA, Lasting(3, /*held=*/true));
  // Item a is held, so this load waits, and the play after it waits with it.
  app_->Call(kP, "load", LoadArguments(Concatenating("r", {Progressive("a", kA)})), "replaced");
  app_->Call(kP, "play", EncodableMap{}, "play");
  // A valid newer load replaces the waiting one, which is answered "abort". The empty list has
  // nothing to open, so this load answers at once with a null duration.
  const auto empty = app_->Ask(kP, "load", LoadArguments(Concatenating("r", {})));
  auto replaced = app_->WaitForReply("replaced");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(std::make_pair(replaced->code, replaced->message), std::make_pair(std::string("abort"), std::string("Replaced by a new load")));
  // An empty list answers at once, with every held play, and is ready.
  EXPECT_EQ(empty.value, EncodableValue(EncodableMap{{"duration", EncodableValue()}}));
  // The held play is answered together with the empty load.
  ASSERT_TRUE(app_->Answered("play"));
  EXPECT_EQ(State(LastEvent()), 3);
  // An empty list has no current item, so currentIndex is null.
  EXPECT_TRUE(IsNull(LastEvent(), "currentIndex"));
  const MediaPlayer native = Native();

  // Refused by the load itself: answered with "1" and a failure event.
  for (const auto& [arguments, message] : std::vector<std::pair<EncodableMap, std::string>>{
           {LoadArguments(Concatenating("r", {}), 1), "Invalid initial index or position"},
           {LoadArguments(ThreeItems(), 3), "Invalid initial index or position"},
           {LoadArguments(ThreeItems(), 0, -1), "Invalid initial index or position"},
           {LoadArguments(EncodableMap{{"id", "l"}, {"type", "looping"}, {"count", 50001},
                                       {"child", Concatenating("c", {Progressive("a", kA), Progressive("b", kB)})}}),
            "Audio source is too large"},
           {LoadArguments(Concatenating("r", {Progressive("x", "relative/path.mp3")})),
            "The address is not a valid absolute address."},
       }) {
    SCOPED_TRACE(message);
    const auto reply = app_->Ask(kP, "load", arguments);
    EXPECT_EQ(std::make_pair(reply.code, reply.message), std::make_pair(std::string("1"), message));
    const EncodableMap failure = LastEvent();
    EXPECT_EQ(IntOf(failure, "errorCode"), 1);
    EXPECT_EQ(TextOf(failure, "errorMessage"), message);
    EXPECT_EQ(State(failure), 0);
  }
  // The failed loads did not make a new native player.
  EXPECT_EQ(Native(), native);  // the refused loads kept the native player they found
}

TEST_F(AudioPlayerChannel, HoldsPlayUntilPlaybackStopsOrEnds) {
  LoadOpened(Concatenating("r", {Progressive("a", kA)}));
  // Both plays are held while playback runs, and neither is answered yet.
  app_->Call(kP, "play", EncodableMap{}, "play 1");
  app_->Call(kP, "play", EncodableMap{}, "play 2");
  ASSERT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap&) { return true; }));
  Settle();
  EXPECT_FALSE(app_->Answered("play 1"));
  EXPECT_TRUE(app_->LastEvent(kP, "data")->at("playing") == EncodableValue(true));

  size_t from = app_->log().size();
  app_->Call(kP, "pause", EncodableMap{}, "pause");
  ASSERT_TRUE(app_->WaitForReply("pause"));
  // Pausing answers both held plays in call order, after the pause's event and data and before the
  // pause's own reply.
  EXPECT_EQ(app_->KindsUpTo("pause", 5),
            (std::vector<std::string>{"event", "data", "reply play 1", "reply play 2", "reply pause"}));

  app_->Call(kP, "play", EncodableMap{}, "play 3");
  // Stop also answers a held play.
  app_->Call(kP, "stop", EncodableMap{}, "stop");
  ASSERT_TRUE(app_->WaitForReply("stop"));
  EXPECT_TRUE(app_->Answered("play 3"));

  // The end of the list with loop off answers after the completed state went out.
  app_->Call(kP, "play", EncodableMap{}, "play 4");
  Settle();
  // With loop off, the end of the only item ends the list. The completed state goes out before
  // play 4 is answered.
  fake_->EndItem(Native());
  ASSERT_TRUE(app_->WaitForReply("play 4"));
  EXPECT_EQ(app_->KindsUpTo("play 4", 3), (std::vector<std::string>{"event", "data", "reply play 4"}));
  EXPECT_EQ(State(*app_->EventBefore(kP, "play 4")), 4);

  // Completed: play is answered at once, after its broadcast.
  Settle();
  from = app_->log().size();
  // In the completed state, play is not held. It broadcasts and replies straight away.
  app_->Call(kP, "play", EncodableMap{}, "play 5");
  ASSERT_TRUE(app_->WaitForReply("play 5"));
  const auto kinds = app_->KindsSince(from);
  // Only the first three entries are compared, because later events may follow the reply.
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 3),
            (std::vector<std::string>{"event", "data", "reply play 5"}));
}

TEST_F(AudioPlayerChannel, DerivesTheProcessingStateFromTheFlagsAndThePlatform) {
  // Nothing loaded: idle.
  ASSERT_TRUE(app_->Ask(kP, "setAndroidAudioAttributes", EncodableMap{}).ok());
  EXPECT_EQ(State(LastEvent()), 0);

  const QString wave = QDir(PrivateHome()).filePath("tone.wav");
  WriteSineWave(wave, 2);
  // A local file address, unlike the web items that the fake scripts.
  const std::string fileUri = QString::fromStdU16String(FileAddress(wave)).toStdString();
  // Item b is held, so moving to it later stays in the loading state.
  fake_->Script(kB, Lasting(4, /*held=*/true));
  app_->Call(kP, "load", LoadArguments(Concatenating("r", {Progressive("f", fileUri), Progressive("b", kB)})), "load");
  ASSERT_TRUE(app_->WaitForReply("load"));
  Settle();  // the initial seek has completed
  EncodableMap event = LastEvent();
  EXPECT_EQ(State(event), 3);  // opened, paused
  EXPECT_EQ(IntOf(event, "duration"), 2000000);
  // A local file has no download, so bufferedPosition equals the 2 s duration.
  EXPECT_EQ(IntOf(event, "bufferedPosition"), 2000000);  // a local file counts as fully buffered

  // Another item opening: loading again, from the platform's own state.
  app_->Call(kP, "seek", EncodableMap{{"index", 1}, {"position", 1000000}});
  ASSERT_TRUE(app_->WaitForReply("seek"));
  event = *app_->EventBefore(kP, "seek");
  EXPECT_EQ(State(event), 1);
  EXPECT_EQ(IntOf(event, "updatePosition"), 1000000);
  size_t from = app_->log().size();
  fake_->CompleteOpening(Native(), Seconds(4));
  ASSERT_TRUE(app_->WaitForEvent(
      kP, [](const EncodableMap& e) { return State(e) == 3 && IntOf(e, "currentIndex") == 1; }, from));

  // Playing and buffering: a web item reports what it downloaded, never less than the position.
  app_->Call(kP, "play");
  Settle();
  from = app_->log().size();
  fake_->ReportBuffering(Native(), true);
  // Half of b's 4 s is downloaded, which makes a bufferedPosition of 2000000. That is more than
  // the 1000000 position, so the downloaded amount is what gets reported.
  fake_->ReportDownloadProgress(Native(), 0.5);
  EXPECT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap& e) { return State(e) == 2; }, from));
  EXPECT_TRUE(app_->WaitForEvent(
      kP, [](const EncodableMap& e) { return IntOf(e, "bufferedPosition") == 2000000; }, from));
  from = app_->log().size();
  // When buffering ends, the state returns to ready while playback goes on.
  fake_->ReportBuffering(Native(), false);
  ASSERT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap& e) { return State(e) == 3; }, from));

  // The end of the list: completed; a failure: idle with the error.
  from = app_->log().size();
  fake_->EndItem(Native());
  ASSERT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap& e) { return State(e) == 4; }, from));
  from = app_->log().size();
  // An engine failure after the end moves to idle, and the event carries errorCode.
  fake_->ReportEngineFailure(Native(), media::MediaErrorCode::EngineFailed);
  ASSERT_TRUE(app_->WaitForEvent(
      kP, [](const EncodableMap& e) { return State(e) == 0 && Has(e, "errorCode"); }, from));
}


TEST_F(AudioPlayerChannel, BroadcastsOneFailureAndAnswersWhatWasHeld) {
  fake_->Script(kA, Lasting(3, /*held=*/true));
  app_->Call(kP, "load", LoadArguments(ThreeItems()), "load");
  app_->Call(kP, "play", EncodableMap{}, "play");
  ASSERT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap& e) { return State(e) == 1; }));
  // The list made by this load, whose items the failures below name.
  auto list = fake_->Lists().back();
  const auto itemFailed = [&](uint32_t index) {
    fake_->RaiseItemFailed(list, media::MediaPlaybackItemFailedEventArgs(
                                     list.Items().GetAt(index),
                                     media::MediaPlaybackItemError(media::MediaPlaybackItemErrorCode::NetworkError,
                                                                   int32_t(media::MediaErrorCode::NetworkError))));
  };
  // Counts every event so far that carries an error.
  const auto failures = [&] {
    size_t count = 0;
    for (const auto& event : app_->Events(kP)) count += Has(event, "errorCode");
    return count;
  };

  itemFailed(2);  // not the starting item, while the list still opens: ignored
  Settle();
  EXPECT_FALSE(app_->Answered("load"));
  EXPECT_EQ(failures(), 0u);

  // A failure of the native player itself, while still opening, answers the load with code "1" and
  // an empty message. The held play is answered ok.
  fake_->RaiseMediaFailed(Native(), media::MediaPlayerFailedEventArgs(media::MediaPlayerError::Unknown, u"", 14));
  const auto load = app_->WaitForReply("load");
  ASSERT_TRUE(load);
  EXPECT_EQ(std::make_pair(load->code, load->message), std::make_pair(std::string("1"), std::string()));
  EXPECT_TRUE(app_->WaitForReply("play")->ok());
  const EncodableMap failure = LastEvent();
  EXPECT_EQ(State(failure), 0);
  EXPECT_EQ(IntOf(failure, "errorCode"), 1);
  EXPECT_EQ(TextOf(failure, "errorMessage"), "Native media source failed");

  itemFailed(0);  // a second failure of the same attempt
  Settle();
  // The player's own failure and the later item failure together make only one error event.
  EXPECT_EQ(failures(), 1u);

  // The next load starts afresh; once open, any item's failure ends it.
  fake_->Script(kA, Lasting(3));
  LoadOpened(ThreeItems());
  EXPECT_EQ(State(LastEvent()), 3);
  EXPECT_FALSE(Has(LastEvent(), "errorCode"));
  list = fake_->Lists().back();
  const size_t from = app_->log().size();
  itemFailed(2);
  const auto second = app_->WaitForEvent(kP, [](const EncodableMap& e) { return Has(e, "errorCode"); }, from);
  ASSERT_TRUE(second);
  // Once the list is open, a failure of any item, not only the starting one, ends playback, with
  // the platform's message for a network error.
  EXPECT_EQ(TextOf(*second, "errorMessage"), media::PlatformError::MessageFor(media::MediaErrorCode::NetworkError));
}

TEST_F(AudioPlayerChannel, IgnoresEventsOfAReplacedNativePlayer) {
  LoadOpened(Concatenating("r", {Progressive("a", kA)}));
  app_->Call(kP, "play", EncodableMap{}, "play");
  Settle();
  const MediaPlayer old = Native();
  // The end of the old list comes once the newer load replaced the native player. (Raised
  // between the load's call and its handling, the order of the two depends on which of the
  // event loop's sources runs first, and an end handled first rightly completes the old list.)
  app_->Call(kP, "load", LoadArguments(Concatenating("r", {Progressive("b", kB)})), "load");
  ASSERT_TRUE(app_->WaitForReply("load"));
  // The old player's end arrives only after the new load has replied, so the replacement is
  // handled first.
  fake_->RaiseMediaEnded(old);
  fake_->WaitUntilIdle();
  Settle();
  // The ignored end neither answers the held play nor sends the completed state.
  EXPECT_FALSE(app_->Answered("play"));
  for (const auto& event : app_->Events(kP)) EXPECT_NE(State(event), 4);
}

TEST_F(AudioPlayerChannel, DisposedPlayersAnswerUntilRemovedAndInitStartsAfresh) {
  fake_->Script(kA, Lasting(3, /*held=*/true));
  app_->Call(kP, "load", LoadArguments(Concatenating("r", {Progressive("a", kA)})), "load 1");
  app_->Call(kP, "play", EncodableMap{}, "play 1");
  ASSERT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap& e) { return State(e) == 1; }));

  // "init" with an id in use disposes the older player first.
  ASSERT_TRUE(app_->Ask("", "init", EncodableMap{{"id", kP}}).ok());
  auto reply = app_->WaitForReply("load 1");
  EXPECT_EQ(std::make_pair(reply->code, reply->message), std::make_pair(std::string("abort"), std::string("Player disposed")));
  EXPECT_TRUE(app_->WaitForReply("play 1")->ok());
  // The new player's events are listened to afresh under the same id.
  app_->Listen(kP);
  ASSERT_TRUE(app_->Ask(kP, "setVolume", EncodableMap{{"volume", 0.5}}).ok());
  EXPECT_EQ(app_->LastEvent(kP, "data")->at("volume"), EncodableValue(0.5));

  // The player's own dispose answers what it held; it then says "disposed" until removed.
  app_->Call(kP, "load", LoadArguments(Concatenating("r", {Progressive("a", kA)})), "load 2");
  // The player's own dispose answers its waiting load with the same abort.
  ASSERT_TRUE(app_->Ask(kP, "dispose").ok());
  reply = app_->WaitForReply("load 2");
  EXPECT_EQ(reply->message, "Player disposed");
  // Until the player is removed from the global channel, every method, dispose included, answers
  // "disposed".
  for (const char* method : {"setVolume", "dispose", "play"}) {
    reply = app_->Ask(kP, method, EncodableMap{{"volume", 0.5}});
    EXPECT_EQ(std::make_pair(reply->code, reply->message),
              std::make_pair(std::string("disposed"), std::string("Player has been disposed")));
  }
  // After disposePlayer the channel is gone, and calls on it are not implemented. An unknown id is
  // still accepted.
  ASSERT_TRUE(app_->Ask("", "disposePlayer", EncodableMap{{"id", kP}}).ok());
  EXPECT_EQ(app_->Ask(kP, "setVolume", EncodableMap{{"volume", 0.5}}).kind, Kind::kNotImplemented);
  EXPECT_TRUE(app_->Ask("", "disposePlayer", EncodableMap{{"id", "nobody"}}).ok());

  app_->Init("p2");
  app_->Init("p3");
  // disposeAllPlayers removes every player, and each native player is closed.
  ASSERT_TRUE(app_->Ask("", "disposeAllPlayers").ok());
  EXPECT_EQ(app_->Ask("p2", "pause").kind, Kind::kNotImplemented);
  EXPECT_EQ(app_->Ask("p3", "pause").kind, Kind::kNotImplemented);
  fake_->WaitUntilIdle();
  EXPECT_TRUE(fake_->Players().empty());  // every native player was closed and let go
}

TEST_F(AudioPlayerChannel, DestroyingThePluginAnswersHeldCalls) {
  fake_->Script(kA, Lasting(3, /*held=*/true));
  app_->Call(kP, "load", LoadArguments(Concatenating("r", {Progressive("a", kA)})), "load");
  app_->Call(kP, "play", EncodableMap{}, "play");
  ASSERT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap& e) { return State(e) == 1; }));
  // Destroying the plug-in answers what was held: the load with an abort and the play with ok.
  // After that, even the global channel is gone.
  app_->DestroyPlugin();
  const auto load = app_->WaitForReply("load");
  ASSERT_TRUE(load);
  EXPECT_EQ(std::make_pair(load->code, load->message), std::make_pair(std::string("abort"), std::string("Player disposed")));
  EXPECT_TRUE(app_->WaitForReply("play")->ok());
  EXPECT_EQ(app_->Ask("", "init", EncodableMap{{"id", kP}}).kind, Kind::kNotImplemented);
}

TEST_F(AudioPlayerChannel, ControlsAfterAFailedRebuildAnswerAnError) {
  LoadOpened(ThreeItems());
  // Every new native player now fails, so the load's rebuild fails with the engine's message under
  // code "1".
  fake_->FailNewPlayers(media::MediaErrorCode::EngineFailed);
  const std::string engineFailed = media::PlatformError::MessageFor(media::MediaErrorCode::EngineFailed);
  auto reply = app_->Ask(kP, "load", LoadArguments(ThreeItems()));
  EXPECT_EQ(std::make_pair(reply.code, reply.message), std::make_pair(std::string("1"), engineFailed));

  // Every control that needs the native player answers native_error until a load succeeds.
  const std::vector<std::pair<std::string, EncodableMap>> controls = {
      {"play", {}},
      {"pause", {}},
      {"stop", {}},
      {"setVolume", {{"volume", 0.5}}},
      {"setSpeed", {{"speed", 2.0}}},
      {"setLoopMode", {{"loopMode", 1}}},
      {"setShuffleMode", {{"shuffleMode", 1}}},
      {"setShuffleOrder", {{"audioSource", ThreeItems()}}},
      {"seek", {{"index", 1}}},
      {"concatenatingMove", {{"id", "root"}, {"currentIndex", 0}, {"newIndex", 1}, {"shuffleOrder", Order({0, 1, 2})}}},
  };
  for (const auto& [method, arguments] : controls) {
    SCOPED_TRACE(method);
    reply = app_->Ask(kP, method, arguments);
    EXPECT_EQ(std::make_pair(reply.code, reply.message),
              std::make_pair(std::string("native_error"), std::string("The native player is not available; load again")));
  }
  // This call is still accepted without a native player.
  EXPECT_TRUE(app_->Ask(kP, "setAndroidAudioAttributes").ok());

  // "init" that cannot make its native player adds no player.
  reply = app_->Ask("", "init", EncodableMap{{"id", "p2"}});
  EXPECT_EQ(std::make_pair(reply.code, reply.message), std::make_pair(std::string("init_error"), engineFailed));
  EXPECT_EQ(app_->Ask("p2", "pause").kind, Kind::kNotImplemented);

  // The next load that can make one recovers the player.
  fake_->FailNewPlayers(std::nullopt);
  LoadOpened(ThreeItems());
  EXPECT_TRUE(app_->Ask(kP, "setVolume", EncodableMap{{"volume", 0.5}}).ok());
  EXPECT_EQ(State(LastEvent()), 3);
}

// The native list operations of one list, as the fake logged them.
std::vector<std::string> ListCalls(const FakeMediaEngine& fake, const media::MediaPlaybackList& list) {
  const std::string prefix = FakeMediaEngine::NameOf(list) + ".";
  std::vector<std::string> calls;
  for (const auto& call : fake.Calls())
    if (call.rfind(prefix + "Items.", 0) == 0 || call.rfind(prefix + "MoveTo", 0) == 0)
      calls.push_back(call.substr(prefix.size()));
  return calls;
}

std::vector<media::MediaPlaybackItem> ItemsOf(const media::MediaPlaybackList& list) {
  std::vector<media::MediaPlaybackItem> items;
  for (uint32_t i = 0; i < list.Items().Size(); ++i) items.push_back(list.Items().GetAt(i));
  return items;
}

// Each change to the channel's list is applied as edits to the open native list, so native items
// keep their identity and no new player is made.
TEST_F(AudioPlayerChannel, ReconcilesTheNativeListInPlace) {
  LoadOpened(ThreeItems());
  const auto list = fake_->Lists().back();
  const auto before = ItemsOf(list);
  const auto [a, b, c] = std::tuple(before[0], before[1], before[2]);
  const auto move = [&](int from, int to, std::vector<int64_t> order) {
    return app_->Ask(kP, "concatenatingMove",
                     EncodableMap{{"id", "root"}, {"currentIndex", from}, {"newIndex", to}, {"shuffleOrder", Order(order)}});
  };

  // A, playing, stays in the list while B and C move round it.
  fake_->ClearCalls();
  // Moving item A from 0 to 2 removes and re-inserts B and C around A rather than touching A. The
  // playing item is never taken out of the list.
  ASSERT_TRUE(move(0, 2, {0, 1, 2}).ok());
  const std::string nb = FakeMediaEngine::NameOf(b), nc = FakeMediaEngine::NameOf(c);
  EXPECT_EQ(ListCalls(*fake_, list), (std::vector<std::string>{"Items.RemoveAt(1)", "Items.InsertAt(0, " + nb + ")",
                                                               "Items.RemoveAt(2)", "Items.InsertAt(1, " + nc + ")"}));
  EXPECT_EQ(ItemsOf(list), (std::vector<media::MediaPlaybackItem>{b, c, a}));
  EXPECT_EQ(list.CurrentItem(), a);
  // The channel's index follows A to its new place.
  EXPECT_EQ(IntOf(LastEvent(), "currentIndex"), 2);

  // A change that makes the platform leave the playing item moves back to it, where it was.
  ASSERT_TRUE(app_->Ask(kP, "seek", EncodableMap{{"position", 1500000}}).ok());
  Settle();
  fake_->ClearCalls();
  size_t from = app_->log().size();
  // Moving A back to the front makes the platform leave A, so the code moves back to it with
  // MoveTo(0). It then restores the 15000000 position, and the duration shows A's 3 s as 3000000.
  ASSERT_TRUE(move(2, 0, {0, 1, 2}).ok());
  ASSERT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap& e) {
    return State(e) == 3 && IntOf(e, "currentIndex") == 0 && IntOf(e, "duration") == 3000000;
  }, from));
  Settle();
  EXPECT_EQ(list.CurrentItem(), a);
  const auto calls = fake_->Calls();
  const auto moved = std::find(calls.begin(), calls.end(), FakeMediaEngine::NameOf(list) + ".MoveTo(0)");
  ASSERT_NE(moved, calls.end());
  EXPECT_NE(std::find(moved, calls.end(), FakeMediaEngine::NameOf(Native()) + ".PlaybackSession.Position(15000000)"),
            calls.end());

  // Emptying the list answers the held plays and completes; new items play on without a load.
  app_->Call(kP, "play", EncodableMap{}, "play");
  Settle();
  // Removing all three items empties the list, which answers the held play and completes with
  // state 4.
  app_->Call(kP, "concatenatingRemoveRange",
             EncodableMap{{"id", "root"}, {"startIndex", 0}, {"endIndex", 3}, {"shuffleOrder", Order({})}}, "empty");
  ASSERT_TRUE(app_->WaitForReply("empty")->ok());
  EXPECT_TRUE(app_->Answered("play"));
  EXPECT_EQ(State(*app_->EventBefore(kP, "empty")), 4);
  const size_t players = fake_->Players().size();
  from = app_->log().size();
  // Inserting c2 into the empty list plays it at once with its 5 s, on the same native player,
  // without another load.
  ASSERT_TRUE(app_->Ask(kP, "concatenatingInsertAll",
                        EncodableMap{{"id", "root"}, {"index", 0}, {"children", EncodableList{Progressive("c2", kC)}},
                                     {"shuffleOrder", Order({0})}})
                  .ok());
  ASSERT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap& e) {
    return State(e) == 3 && IntOf(e, "currentIndex") == 0 && IntOf(e, "duration") == 5000000;
  }, from));
  EXPECT_EQ(fake_->Players().size(), players);
  EXPECT_EQ(app_->LastEvent(kP, "data")->at("playing"), EncodableValue(true));
}

TEST_F(AudioPlayerChannel, ReusesTheFirstOfEqualItems) {
  // Items 0 and 1 are equal. Removing index 0 keeps the first native item and drops the second, so
  // before[0] and before[2] remain.
  LoadOpened(Concatenating("root", {Progressive("a", kA), Progressive("a", kA), Progressive("b", kB)}));
  const auto list = fake_->Lists().back();
  const auto before = ItemsOf(list);
  ASSERT_TRUE(app_->Ask(kP, "concatenatingRemoveRange",
                        EncodableMap{{"id", "root"}, {"startIndex", 0}, {"endIndex", 1}, {"shuffleOrder", Order({1, 0})}})
                  .ok());
  EXPECT_EQ(ItemsOf(list), (std::vector<media::MediaPlaybackItem>{before[0], before[2]}));
  // The shuffle order went to the platform too.
  EXPECT_EQ(list.ShuffledItems(), (std::vector<media::MediaPlaybackItem>{before[2], before[0]}));
}

TEST_F(AudioPlayerChannel, ALoadStillWaitingWhenTheListEmptiesIsAnsweredAsEmpty) {
  fake_->Script(kA, Lasting(3, /*held=*/true));
  app_->Call(kP, "load", LoadArguments(Concatenating("root", {Progressive("a", kA)})), "load");
  ASSERT_TRUE(app_->WaitForEvent(kP, [](const EncodableMap& e) { return State(e) == 1; }));
  // Emptying the list while its only item is still opening answers the load as an empty list: ok,
  // with a null duration, after the completed state.
  app_->Call(kP, "concatenatingRemoveRange",
             EncodableMap{{"id", "root"}, {"startIndex", 0}, {"endIndex", 1}, {"shuffleOrder", Order({})}}, "empty");
  ASSERT_TRUE(app_->WaitForReply("empty")->ok());
  const auto load = app_->WaitForReply("load");
  ASSERT_TRUE(load && load->ok());
  EXPECT_EQ(load->value, EncodableValue(EncodableMap{{"duration", EncodableValue()}}));
  EXPECT_EQ(State(*app_->EventBefore(kP, "load")), 4);
}

TEST_F(AudioPlayerChannel, TimesAtTheEndsOfTheRangeSaturate) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  LoadOpened(ThreeItems());
  fake_->ClearCalls();
  // Index -1 is accepted here, while -2 is refused in the refusal table. The largest channel
  // position times ten would overflow, so the native position stops at the largest value.
  ASSERT_TRUE(app_->Ask(kP, "seek", EncodableMap{{"index", -1}, {"position", kMax}}).ok());
  const auto calls = fake_->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      FakeMediaEngine::NameOf(Native()) + ".PlaybackSession.Position(" + std::to_string(kMax) + ")"),
            calls.end());

  // The start at half the maximum times ten also overflows, so both the start and the limit reach
  // the platform as the largest value.
  const EncodableMap clipping{{"id", "x"}, {"type", "clipping"}, {"child", Progressive("a", kA)},
                              {"start", kMax / 2}, {"end", kMax}};
  fake_->ClearCalls();
  const auto reply = app_->Ask(kP, "load", LoadArguments(Concatenating("root", {clipping}), 0, kMax));
  EXPECT_TRUE(reply.ok()) << reply.code << " " << reply.message;
  bool clipped = false;
  for (const auto& call : fake_->Calls())
    clipped |= call.find("CreateWithStartTimeAndDurationLimit") != std::string::npos &&
               call.find(std::to_string(kMax) + ", " + std::to_string(kMax)) != std::string::npos;
  EXPECT_TRUE(clipped);
}

}  // namespace
}  // namespace marrowvane::test
