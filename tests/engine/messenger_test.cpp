/*
 * Tests the engine's messaging layer over a MessengerLink, whose ends deliver messages only when
 * the event loop runs, so each test drives delivery with RunUntil or RunFor. The method-channel
 * tests cover how calls are answered: not-implemented for unknown methods, missing handlers and
 * dropped results, errors for exceptions and malformed messages, one reply per call, and replies
 * from workers delivered on the loop's thread. The binary tests cover reentry, ordering, link
 * teardown during replies and throwing reply callbacks. The last two cover wake-source folding and
 * the event-channel lifecycle.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/wake_source.h"
#include "test_support.h"

using namespace marrowvane;
using marrowvane::test::RunFor;
using marrowvane::test::RunUntil;

namespace {

TEST(MethodChannel, UnknownMethodAndMissingHandlerAnswerNotImplemented) {
  MessengerLink link;
  MethodChannel host(&link.host(), "com.example/x");
  host.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "known")
      result->Success(int32_t{1});
    else
      result->NotImplemented();
  });
  MethodChannel app(&link.app(), "com.example/x");
  MethodChannel nobody(&link.app(), "com.example/nobody");
  std::vector<MethodReply> replies;
  app.InvokeMethod("known", {}, [&](MethodReply r) { replies.push_back(r); });
  app.InvokeMethod("unknown", {}, [&](MethodReply r) { replies.push_back(r); });
  // A channel name with no handler gets the same answer as an unknown method.
  nobody.InvokeMethod("anything", {}, [&](MethodReply r) { replies.push_back(r); });
  // The replies are indexed in sending order, which the checks below rely on.
  ASSERT_TRUE(RunUntil([&] { return replies.size() == 3; }));
  EXPECT_EQ(replies[0].value, EncodableValue(int32_t{1}));
  EXPECT_EQ(replies[1].kind, MethodReply::Kind::kNotImplemented);
  EXPECT_EQ(replies[2].kind, MethodReply::Kind::kNotImplemented);
}

TEST(MethodChannel, NothingIsDeliveredInsideSend) {
  MessengerLink link;
  MethodChannel host(&link.host(), "c");
  bool handled = false;
  host.SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    handled = true;
    result->Success();
  });
  bool replied = false;
  MethodChannel(&link.app(), "c").InvokeMethod("m", {}, [&](MethodReply) { replied = true; });
  // The handler has not run right after InvokeMethod: delivery waits for the event loop.
  EXPECT_FALSE(handled);
  ASSERT_TRUE(RunUntil([&] { return replied; }));
  EXPECT_TRUE(handled);
}

TEST(MethodChannel, ReplyFromAWorkerThreadArrivesOnThePlatformThread) {
  MessengerLink link;
  MethodChannel host(&link.host(), "c");
  std::thread worker;
  host.SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    // The result is moved to the worker and answered there, after the handler has returned.
    worker = std::thread([result = std::move(result)]() mutable { result->Success("from worker"); });
  });
  QThread* reply_thread = nullptr;
  MethodReply reply;
  MethodChannel(&link.app(), "c").InvokeMethod("m", {}, [&](MethodReply r) {
    reply_thread = QThread::currentThread();
    reply = r;
  });
  ASSERT_TRUE(RunUntil([&] { return reply_thread != nullptr; }));
  // Joined only after the reply arrived, so the thread object is never destroyed while still
  // joinable.
  worker.join();
  // The callback ran on the thread running the loop, not on the worker.
  EXPECT_EQ(reply_thread, QThread::currentThread());
  EXPECT_EQ(reply.value, EncodableValue("from worker"));
}

TEST(MethodChannel, ASecondReplyIsRefused) {
  MessengerLink link;
  MethodChannel host(&link.host(), "c");
  bool second = true;
  host.SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    EXPECT_TRUE(result->Success(int32_t{1}));
    second = result->Error("late", "too late");
  });
  int replies = 0;
  MethodChannel(&link.app(), "c").InvokeMethod("m", {}, [&](MethodReply r) {
    ++replies;
    EXPECT_TRUE(r.ok());
  });
  RunUntil([&] { return replies > 0; });
  // Leaves time for a second reply to arrive, had one been sent.
  RunFor(std::chrono::milliseconds(30));
  EXPECT_FALSE(second);
  EXPECT_EQ(replies, 1);
}

TEST(MethodChannel, ADroppedResultAndAnEscapedExceptionStillAnswer) {
  MessengerLink link;
  MethodChannel host(&link.host(), "c");
  // "drop" lets the result go unanswered; "throw" lets an exception out of the handler.
  host.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult>) {
    if (call.method == "throw") throw std::runtime_error("went wrong");
  });
  std::vector<MethodReply> replies;
  MethodChannel app(&link.app(), "c");
  app.InvokeMethod("drop", {}, [&](MethodReply r) { replies.push_back(r); });
  app.InvokeMethod("throw", {}, [&](MethodReply r) { replies.push_back(r); });
  ASSERT_TRUE(RunUntil([&] { return replies.size() == 2; }));
  // A result destroyed without an answer replies not-implemented; the exception becomes a
  // native_error carrying its what() text.
  EXPECT_EQ(replies[0].kind, MethodReply::Kind::kNotImplemented);
  EXPECT_EQ(replies[1].code, "native_error");
  EXPECT_EQ(replies[1].message, "went wrong");
}

TEST(MethodChannel, MalformedCallGetsAnErrorReply) {
  MessengerLink link;
  MethodChannel host(&link.host(), "c");
  host.SetMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->Success(); });
  MethodReply reply;
  bool done = false;
  // A single byte that does not decode as a method call, sent straight through the binary
  // messenger.
  link.app().Send("c", {0xee}, [&](Bytes bytes) {
    reply = *MethodCodec::DecodeReply(bytes, nullptr);
    done = true;
  });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(reply.code, "bad_message");
}

TEST(BinaryMessenger, AHandlerWaitingInANestedLoopIsNotEnteredAgain) {
  MessengerLink link;
  int depth = 0, max_depth = 0, calls = 0;
  link.host().SetMessageHandler("c", [&](Bytes, BinaryReply reply) {
    ++calls;
    max_depth = std::max(max_depth, ++depth);
    // Only the first message sends another, then spins a nested loop for 50 ms.
    if (calls == 1) {
      link.app().Send("c", {2});          // a second message while the first is handled
      RunFor(std::chrono::milliseconds(50));  // the handler waits in a nested loop
    }
    --depth;
    reply.Send({});
  });
  link.app().Send("c", {1});
  ASSERT_TRUE(RunUntil([&] { return calls == 2; }));
  // A depth of 1 shows the second message waited until the first handler returned, even though the
  // loop ran in between.
  EXPECT_EQ(max_depth, 1);
}

TEST(BinaryMessenger, MessagesFromOneThreadArriveInOrder) {
  MessengerLink link;
  std::vector<int> seen;
  link.host().SetMessageHandler("c", [&](Bytes m, BinaryReply) { seen.push_back(m[0]); });
  std::thread sender([&] {
    // Values 0 to 99 fit in one byte, so each message carries its own index.
    for (int i = 0; i < 100; ++i) link.app().Send("c", {static_cast<uint8_t>(i)});
  });
  sender.join();
  ASSERT_TRUE(RunUntil([&] { return seen.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

// As when OCR answers while the window closes: the worker's replies and the link's end
// meet on two threads. (ThreadSanitizer sees the race when there is one.)
TEST(BinaryMessenger, RepliesFromAWorkerMayMeetTheLinkClosing) {
  // Repeated so the worker's sends and the link's destruction overlap in many different ways.
  for (int round = 0; round < 20; ++round) {
    auto link = std::make_unique<MessengerLink>();
    std::vector<BinaryReply> replies;
    link->host().SetMessageHandler("c", [&](Bytes, BinaryReply reply) { replies.push_back(std::move(reply)); });
    // Each send has a reply callback, so 50 replies are outstanding when the link closes.
    for (int i = 0; i < 50; ++i) link->app().Send("c", {1}, [](Bytes) {});
    ASSERT_TRUE(RunUntil([&] { return replies.size() == 50; }));
    std::atomic<bool> started{false};
    std::thread worker([&] {
      started = true;
      for (const auto& reply : replies) reply.Send({2});
    });
    while (!started) std::this_thread::yield();
    // The held replies outlive the link, and the worker keeps sending on them while and after it
    // goes.
    link.reset();
    worker.join();
  }
  RunFor(std::chrono::milliseconds(10));  // what the closed links left queued goes quietly
}

TEST(BinaryMessenger, AFailingReplyCallbackStaysInsideTheLink) {
  MessengerLink link;
  link.host().SetMessageHandler("c", [](Bytes message, BinaryReply reply) { reply.Send(std::move(message)); });
  std::vector<int> answered;
  // Each reply echoes the message; the first two callbacks throw, one a standard exception and one
  // a bare int.
  link.app().Send("c", {1}, [&](Bytes) {
    answered.push_back(1);
    throw std::bad_alloc();
  });
  link.app().Send("c", {2}, [&](Bytes) {
    answered.push_back(2);
    throw 2;  // not even a standard exception
  });
  link.app().Send("c", {3}, [&](Bytes) { answered.push_back(3); });
  bool escaped = false;
  try {
    RunUntil([&] { return answered.size() == 3; });
  } catch (...) {
    escaped = true;
  }
  // Neither exception reached RunUntil, and the third callback still ran after them.
  EXPECT_FALSE(escaped);
  EXPECT_EQ(answered, (std::vector<int>{1, 2, 3}));
}

TEST(WakeSource, SignalsFoldIntoOneRunAndNothingRunsAfterRemoval) {
  int runs = 0;
  auto source = std::make_unique<WakeSource>([&] { ++runs; });
  // Signal returns true each time, yet nothing runs until the loop turns.
  EXPECT_TRUE(source->Signal());
  EXPECT_TRUE(source->Signal());
  EXPECT_EQ(runs, 0);
  RunFor(std::chrono::milliseconds(20));
  // Both signals folded into a single run.
  EXPECT_EQ(runs, 1);
  source->Signal();
  // Destroying the source after a signal drops the pending run.
  source.reset();
  RunFor(std::chrono::milliseconds(20));
  EXPECT_EQ(runs, 1);
}

TEST(EventChannel, ListenEventsAndCancel) {
  MessengerLink link;
  EventChannel channel(&link.host(), "events");
  std::unique_ptr<EventSink> sink;
  bool cancelled = false;
  // On listen the handler keeps the sink it is given; events sent on it reach the listener.
  channel.SetStreamHandler({[&](const EncodableValue&, std::unique_ptr<EventSink> s) -> std::optional<StreamError> {
                              sink = std::move(s);
                              return std::nullopt;
                            },
                            [&](const EncodableValue&) -> std::optional<StreamError> {
                              cancelled = true;
                              return std::nullopt;
                            }});
  std::vector<MethodReply> events;
  bool ended = false;
  EventStreamListener listener(&link.app(), "events");
  listener.Listen({}, [&](const MethodReply& e) { events.push_back(e); }, [&] { ended = true; });
  ASSERT_TRUE(RunUntil([&] { return sink != nullptr; }));
  std::thread worker([&] {
    // The sink is used from a worker thread; both events still arrive through the loop, in order.
    sink->Success(int32_t{1});
    sink->Error("oops", "bad");
  });
  worker.join();
  ASSERT_TRUE(RunUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[0].value, EncodableValue(int32_t{1}));
  // An error event reaches the listener as a reply carrying the error code.
  EXPECT_EQ(events[1].code, "oops");

  listener.Cancel();
  ASSERT_TRUE(RunUntil([&] { return cancelled; }));
  EXPECT_FALSE(sink->Success(int32_t{2}));  // a sink of a cancelled stream sends nothing
  // Cancelling from the app's side does not call the end-of-stream callback.
  EXPECT_FALSE(ended);
}

}  // namespace
