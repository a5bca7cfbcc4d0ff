/*
 * Tests the event sink that serves one event channel, and the recovery broadcast that a failed
 * send sets off. FakeMessenger records every attempted send and throws on channels told to fail,
 * as a broken link would. Its Call plays the app sending listen or cancel and answers
 * synchronously. FakePlayer pairs an event sink and a data sink whose failure callbacks post a
 * recovery through the dispatcher while holding only a weak reference to the player. The fixture
 * listens on both channels before each test, so every send reaches the fake.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/windows/platform_thread_dispatcher.h"
#include "audio/windows/recovery_broadcast.h"
#include "audio/windows/soundline_event_sink.h"
#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/method_codec.h"
#include "test_support.h"

using marrowvane::BinaryMessageHandler;
using marrowvane::BinaryReply;
using marrowvane::BinaryReplyCallback;
using marrowvane::Bytes;
using marrowvane::EncodableMap;
using marrowvane::EncodableValue;
using marrowvane::MethodCall;
using marrowvane::MethodCodec;
using marrowvane::MethodReply;
using marrowvane::test::RunUntil;
using slwin::PlatformThreadDispatcher;
using slwin::SoundlineEventSink;

namespace {

// The engine's side of the channels, answering at once, with listeners that can be told
// to fail: a send to a failing listener throws, as a broken link would.
class FakeMessenger : public marrowvane::BinaryMessenger {
 public:
  void Send(const std::string& channel, Bytes message, BinaryReplyCallback) override {
    // Counted before the failure check, so a send that throws still shows up in attempts.
    ++attempts[channel];
    // A positive count fails that many sends and then lets them through; -1 is never decremented,
    // so every send fails; 0 or an absent entry never fails.
    if (failing.count(channel) && failing[channel] != 0) {
      if (failing[channel] > 0) --failing[channel];
      throw std::runtime_error("listener unreachable");
    }
    std::string error;
    // Each event arrives encoded as a success reply, and its value is what the tests compare.
    auto event = MethodCodec::DecodeReply(message, &error);
    ASSERT_TRUE(event && event->ok()) << error;
    events[channel].push_back(event->value);
  }

  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    // A null handler unregisters the channel, which is how the tests see a destroyed sink's
    // channel go away.
    if (handler)
      handlers[channel] = std::move(handler);
    else
      handlers.erase(channel);
  }

  // The app's "listen" or "cancel"; an empty reply means nobody serves the channel.
  MethodReply Call(const std::string& channel, const std::string& method) {
    MethodReply reply;
    auto it = handlers.find(channel);
    if (it == handlers.end()) return reply;
    Bytes answer;
    // The handler runs synchronously here, so answer is filled before it is decoded; if decoding
    // fails, the default reply is returned.
    it->second(MethodCodec::EncodeCall(MethodCall{method, {}}), BinaryReply([&](Bytes bytes) { answer = bytes; }));
    std::string error;
    return MethodCodec::DecodeReply(answer, &error).value_or(reply);
  }

  std::map<std::string, BinaryMessageHandler> handlers;
  std::map<std::string, int> attempts;
  std::map<std::string, int> failing;  // sends left to fail; -1: every one
  std::map<std::string, std::vector<EncodableValue>> events;
};

const std::string kEvents = "com.tessmar.soundline.events.p1";
const std::string kData = "com.tessmar.soundline.data.p1";

TEST(SoundlineEventSink, SendsOnlyWhileSomebodyListens) {
  FakeMessenger messenger;
  int failures = 0;
  SoundlineEventSink sink(&messenger, kEvents);
  sink.SetFailureCallback([&] { ++failures; });

  sink.Send(int32_t{1});  // nobody listens yet
  // Zero attempts: without a listener the sink does not even try the messenger.
  EXPECT_EQ(messenger.attempts[kEvents], 0);
  ASSERT_TRUE(messenger.Call(kEvents, "listen").ok());
  EXPECT_TRUE(messenger.events[kEvents].empty());  // nothing is sent on listen
  sink.Send(int32_t{2});
  ASSERT_TRUE(messenger.Call(kEvents, "listen").ok());  // a newer listener takes over
  sink.Send(int32_t{3});
  ASSERT_TRUE(messenger.Call(kEvents, "cancel").ok());
  sink.Send(int32_t{4});
  // Value 1 was sent before any listener and 4 after cancel, so only 2 and 3 were delivered.
  EXPECT_EQ(messenger.events[kEvents], (std::vector<EncodableValue>{int32_t{2}, int32_t{3}}));
  EXPECT_EQ(failures, 0);
}

TEST(SoundlineEventSink, RetriesOnceAndReportsAValueLostTwice) {
  FakeMessenger messenger;
  int failures = 0;
  SoundlineEventSink sink(&messenger, kEvents);
  sink.SetFailureCallback([&] { ++failures; });
  ASSERT_TRUE(messenger.Call(kEvents, "listen").ok());

  messenger.failing[kEvents] = 1;  // the retry gets through
  sink.Send("once");
  // The first attempt used up the one failure and the retry delivered the value: two attempts for
  // one value.
  EXPECT_EQ(messenger.attempts[kEvents], 2);
  EXPECT_EQ(messenger.events[kEvents], (std::vector<EncodableValue>{"once"}));
  EXPECT_EQ(failures, 0);

  messenger.failing[kEvents] = 2;
  sink.Send("lost");
  EXPECT_EQ(messenger.attempts[kEvents], 4);  // exactly one retry
  // Both attempts threw, so the failure callback ran once for the lost value, not once per
  // attempt.
  EXPECT_EQ(failures, 1);

  sink.Send("later");  // the listener works again
  EXPECT_EQ(messenger.events[kEvents], (std::vector<EncodableValue>{"once", "later"}));
  EXPECT_EQ(failures, 1);
}

TEST(SoundlineEventSink, CallsTheFailureCallbackOutsideItsLock) {
  FakeMessenger messenger;
  SoundlineEventSink sink(&messenger, kEvents);
  ASSERT_TRUE(messenger.Call(kEvents, "listen").ok());
  std::future<void> other_thread;
  bool lock_was_free = false;
  // If the sink still held its lock while calling back, the second thread's send would block until
  // the callback returned, and the five-second wait would time out.
  sink.SetFailureCallback([&] {
    // The sink's lock guards every send; another thread gets it only if it was let go.
    other_thread = std::async(std::launch::async, [&] { sink.Send("from the callback"); });
    lock_was_free = other_thread.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  });
  messenger.failing[kEvents] = 2;
  sink.Send("lost");
  other_thread.wait();
  EXPECT_TRUE(lock_was_free);
  // The lost value never arrived; the callback's send found no failures left and got through.
  EXPECT_EQ(messenger.events[kEvents], (std::vector<EncodableValue>{"from the callback"}));
}

TEST(SoundlineEventSink, UnregistersItsChannelWhenDestroyed) {
  marrowvane::MessengerLink link;
  auto sink = std::make_unique<SoundlineEventSink>(&link.host(), kEvents);
  std::vector<EncodableValue> received;
  marrowvane::EventStreamListener listener(&link.app(), kEvents);
  bool listening = false;
  listener.Listen({}, [&](const MethodReply& event) { received.push_back(event.value); }, {},
                  [&](MethodReply reply) { listening = reply.ok(); });
  ASSERT_TRUE(RunUntil([&] { return listening; }));
  sink->Send(EncodableMap{{"processingState", int32_t{3}}});
  ASSERT_TRUE(RunUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received[0], EncodableValue(EncodableMap{{"processingState", int32_t{3}}}));

  sink.reset();
  std::optional<MethodReply> reply;
  // With the sink destroyed nobody serves the channel, so listen is answered not-implemented.
  marrowvane::MethodChannel(&link.app(), kEvents).InvokeMethod("listen", {}, [&](MethodReply r) { reply = r; });
  ASSERT_TRUE(RunUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->kind, MethodReply::Kind::kNotImplemented);
}

// Stands in for a player: two sinks, a broadcast over both, and the recovery hook.
class FakePlayer : public std::enable_shared_from_this<FakePlayer> {
 public:
  FakePlayer(FakeMessenger* messenger, std::shared_ptr<PlatformThreadDispatcher> dispatcher)
      : dispatcher(std::move(dispatcher)), eventSink(messenger, kEvents), dataSink(messenger, kData) {}

  void Initialize() {
    for (SoundlineEventSink* sink : {&eventSink, &dataSink}) {
      // The weak reference keeps a queued recovery from holding the player alive; weak_from_this
      // is empty inside the constructor, which is why this runs in Initialize after make_shared.
      sink->SetFailureCallback([weak = weak_from_this()] {
        if (auto player = weak.lock()) slwin::PostRecoveryBroadcast(*player, player->dispatcher);
      });
    }
  }

  void BroadcastPlaybackEvent(const std::string& errorMessage) {
    // Counted before the possible throw, so a recovery that throws still shows in broadcasts.
    ++broadcasts;
    if (throwOnBroadcast) throw std::runtime_error("playback state unreadable");
    eventSink.Send(EncodableMap{{"broadcast", int32_t{broadcasts}}});
    dataSink.Send(EncodableMap{{"broadcast", int32_t{broadcasts}}});
  }

  std::shared_ptr<PlatformThreadDispatcher> dispatcher;
  SoundlineEventSink eventSink;
  SoundlineEventSink dataSink;
  // The tests expect the recovery code to set this when it queues a recovery and clear it once
  // that recovery has run.
  std::atomic<bool> recoveryPending{false};
  int broadcasts = 0;
  bool throwOnBroadcast = false;
};

class RecoveryBroadcastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player->Initialize();
    ASSERT_TRUE(messenger.Call(kEvents, "listen").ok());
    ASSERT_TRUE(messenger.Call(kData, "listen").ok());
  }
  // Runs the event loop until no recovery is pending any more.
  bool Recovered() {
    return RunUntil([&] { return !player->recoveryPending.load(); });
  }

  // Declared first so it outlives the player, whose sinks hold a pointer to it.
  FakeMessenger messenger;
  std::shared_ptr<PlatformThreadDispatcher> dispatcher = std::make_shared<PlatformThreadDispatcher>();
  std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>(&messenger, dispatcher);
};

TEST_F(RecoveryBroadcastTest, BothSinksFailingQueueOneRecoveryThatIsNotRepeated) {
  messenger.failing[kEvents] = -1;
  messenger.failing[kData] = -1;
  player->BroadcastPlaybackEvent({});  // both sinks lose their value
  EXPECT_TRUE(player->recoveryPending.load());
  EXPECT_EQ(player->broadcasts, 1);  // the recovery is queued, not run at once
  ASSERT_TRUE(Recovered());
  // Gives any recovery queued by the recovery's own failures time to run; the checks below expect
  // none.
  marrowvane::test::RunFor(std::chrono::milliseconds(20));
  // One recovery; its own failures queued nothing more.
  EXPECT_EQ(player->broadcasts, 2);
  EXPECT_FALSE(player->recoveryPending.load());

  // A later ordinary broadcast that fails starts the cycle again, and this time the
  // recovery gets through.
  messenger.failing[kEvents] = 2;
  messenger.failing[kData] = 0;
  player->BroadcastPlaybackEvent({});
  ASSERT_TRUE(Recovered());
  EXPECT_EQ(player->broadcasts, 4);
  // The events sink lost broadcast 3 to its two failures and delivered the recovery's 4; the data
  // sink delivered both, hence two entries.
  EXPECT_EQ(messenger.events[kEvents], (std::vector<EncodableValue>{EncodableMap{{"broadcast", int32_t{4}}}}));
  EXPECT_EQ(messenger.events[kData].size(), 2u);
}

TEST_F(RecoveryBroadcastTest, ARecoveryThatThrowsStillClearsTheFlag) {
  messenger.failing[kEvents] = 2;
  // Broadcast 1 loses its event value and queues a recovery, which is then made to throw.
  player->BroadcastPlaybackEvent({});
  player->throwOnBroadcast = true;
  ASSERT_TRUE(Recovered());
  EXPECT_EQ(player->broadcasts, 2);

  player->throwOnBroadcast = false;
  messenger.failing[kEvents] = 2;
  // The thrown recovery left nothing pending, so this failure queues a fresh one: broadcast 3,
  // then its recovery as 4.
  player->BroadcastPlaybackEvent({});
  ASSERT_TRUE(Recovered());
  EXPECT_EQ(player->broadcasts, 4);
}

TEST_F(RecoveryBroadcastTest, APlayerGoneBeforeItsRecoveryRunsIsLeftAlone) {
  messenger.failing[kEvents] = 2;
  player->BroadcastPlaybackEvent({});
  ASSERT_TRUE(player->recoveryPending.load());
  const int attempts = messenger.attempts[kEvents] + messenger.attempts[kData];
  player.reset();
  // The queued task holds only a weak reference; it runs and finds nobody.
  bool drained = false;
  dispatcher->Post([&] { drained = true; });
  ASSERT_TRUE(RunUntil([&] { return drained; }));
  // No sink tried a send after the player was released, so the recovery found nobody.
  EXPECT_EQ(messenger.attempts[kEvents] + messenger.attempts[kData], attempts);
  EXPECT_TRUE(messenger.handlers.empty());  // both channels went with the player
}

TEST_F(RecoveryBroadcastTest, NothingStaysPendingWhenTheDispatcherIsShutDown) {
  dispatcher->Shutdown();
  messenger.failing[kEvents] = 2;
  player->BroadcastPlaybackEvent({});
  // After shutdown a failing send must leave the flag clear, since no recovery would ever run to
  // clear it.
  EXPECT_FALSE(player->recoveryPending.load());

  // Or gone altogether: the player's reference is the last one.
  player->dispatcher.reset();
  dispatcher.reset();
  messenger.failing[kEvents] = 2;
  player->BroadcastPlaybackEvent({});
  EXPECT_FALSE(player->recoveryPending.load());
  // Only the two direct broadcasts ran; neither failure led to a recovery.
  EXPECT_EQ(player->broadcasts, 2);
}

}  // namespace
