/*
 * Tests the Qt-based message window and the dispatcher built on it. The window tests expect posts
 * made before the callback runs to fold into one later run, and expect a wake-up still pending at
 * removal never to arrive. The dispatcher tests expect tasks to run in batches off a wake-up,
 * never inside Post. They also check that Shutdown drops queued tasks, that throwing tasks and a
 * released last owner let a batch finish, and that posts from many threads keep per-thread order.
 * RunUntil waits for a condition, and Settle catches any late extra run.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/windows/platform_thread_dispatcher.h"
#include "platform/message_window.h"
#include "test_support.h"

using marrowvane::platform::MessageWindow;
using marrowvane::test::RunUntil;
using slwin::PlatformThreadDispatcher;

namespace {

// Lets every event already posted run, without waiting for more.
void Settle() {
  // Several passes let an event that a handler queues during one pass still run in a later pass.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(MessageWindow, PostsFoldIntoOneLaterRunAndNoneAfterRemoval) {
  int runs = 0;
  auto window = MessageWindow::Create("TestWindow", [&] { ++runs; });
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->class_name(), "TestWindow");
  EXPECT_TRUE(window->Post());
  EXPECT_TRUE(window->Post());
  EXPECT_EQ(runs, 0);  // never inside Post
  ASSERT_TRUE(RunUntil([&] { return runs > 0; }));
  // After Settle, runs staying at 1 proves the second Post folded into the first run.
  Settle();
  EXPECT_EQ(runs, 1);

  EXPECT_TRUE(window->Post());
  window.reset();  // the posted wake-up is still on its way
  Settle();
  EXPECT_EQ(runs, 1);
}

TEST(MessageWindow, MayBeRemovedFromItsOwnProcedure) {
  int runs = 0;
  std::unique_ptr<MessageWindow> window;
  window = MessageWindow::Create("TestWindow", [&] {
    ++runs;
    // The callback posts again and then removes the window, so that pending wake-up must be
    // dropped and runs stays 1.
    window->Post();
    window.reset();
  });
  window->Post();
  ASSERT_TRUE(RunUntil([&] { return window == nullptr; }));
  Settle();
  EXPECT_EQ(runs, 1);
}

// A task that notes its name in |log| and holds |token| while it exists.
PlatformThreadDispatcher::Task Note(std::vector<std::string>& log, std::string name,
                                    std::shared_ptr<int> token = nullptr) {
  // The token is captured by value, so its use_count counts live copies of the task and shows when
  // a dropped task is destroyed.
  return [&log, name = std::move(name), token] { log.push_back(name); };
}

TEST(PlatformThreadDispatcher, OneDrainRunsEverythingQueuedSoFar) {
  PlatformThreadDispatcher dispatcher;
  std::vector<std::string> log;
  ASSERT_TRUE(dispatcher.Post(Note(log, "A")));
  // Queued on the event loop after A's wake-up but before B was posted.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { log.push_back("marker"); }, Qt::QueuedConnection);
  ASSERT_TRUE(dispatcher.Post([&] {
    log.push_back("B");
    // Posted while its batch runs: it waits for a wake-up of its own.
    dispatcher.Post(Note(log, "C"));
  }));
  // Nothing runs inside Post; the tasks wait for the event loop.
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(RunUntil([&] { return log.size() == 4; }));
  // A and B share one drain that runs before marker, and C gets a later wake-up, so the order is
  // A, B, marker, C.
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "marker", "C"}));
}

TEST(PlatformThreadDispatcher, ShutdownDropsQueuedTasksAndRefusesNewOnes) {
  auto dispatcher = std::make_shared<PlatformThreadDispatcher>();
  std::vector<std::string> log;
  auto token = std::make_shared<int>(0);
  // While queued, the task holds the token, so use_count is 2.
  ASSERT_TRUE(dispatcher->Post(Note(log, "queued", token)));
  dispatcher->Shutdown();
  EXPECT_EQ(token.use_count(), 1);  // destroyed unrun
  // A refused task is destroyed at once rather than kept.
  EXPECT_FALSE(dispatcher->Post(Note(log, "late", token)));
  EXPECT_EQ(token.use_count(), 1);
  dispatcher->Shutdown();  // twice is harmless
  Settle();
  EXPECT_TRUE(log.empty());
}

TEST(PlatformThreadDispatcher, ShutdownInsideABatchStopsBeforeTheNextTask) {
  auto dispatcher = std::make_shared<PlatformThreadDispatcher>();
  std::vector<std::string> log;
  auto token = std::make_shared<int>(0);
  // Tasks 1, 2, 4 and 5 each hold the token, so use_count falls back to 1 only once all of them
  // are run or destroyed.
  dispatcher->Post(Note(log, "1", token));
  dispatcher->Post(Note(log, "2", token));
  dispatcher->Post([&] {
    log.push_back("3");
    dispatcher->Shutdown();
  });
  dispatcher->Post(Note(log, "4", token));
  dispatcher->Post(Note(log, "5", token));
  ASSERT_TRUE(RunUntil([&] { return token.use_count() == 1; }));
  Settle();
  EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3"}));
  // Once Shutdown has been called from inside a task, later posts are refused too.
  EXPECT_FALSE(dispatcher->Post(Note(log, "6")));
}

TEST(PlatformThreadDispatcher, ALastOwnerReleasedByATaskLetsTheBatchFinish) {
  auto dispatcher = std::make_shared<PlatformThreadDispatcher>();
  std::weak_ptr<PlatformThreadDispatcher> weak = dispatcher;
  std::vector<std::string> log;
  dispatcher->Post([&] {
    log.push_back("release");
    // This drops the last shared owner mid-batch; the test expects "after" to still run before the
    // dispatcher goes away.
    dispatcher.reset();
  });
  dispatcher->Post(Note(log, "after"));
  ASSERT_TRUE(RunUntil([&] { return weak.expired(); }));
  EXPECT_EQ(log, (std::vector<std::string>{"release", "after"}));
}

TEST(PlatformThreadDispatcher, ATaskThatThrowsDoesNotStopItsBatch) {
  PlatformThreadDispatcher dispatcher;
  std::vector<std::string> log;
  // The exception is expected to be contained so that "next" still runs.
  dispatcher.Post([] { throw std::runtime_error("task failed"); });
  dispatcher.Post(Note(log, "next"));
  ASSERT_TRUE(RunUntil([&] { return !log.empty(); }));
  EXPECT_EQ(log, (std::vector<std::string>{"next"}));
}

TEST(PlatformThreadDispatcherThreads, TasksFromEightThreadsRunOnThePlatformThreadInPostOrder) {
  constexpr int kThreads = 8;
  constexpr int kTasksEach = 500;
  PlatformThreadDispatcher dispatcher;
  const std::thread::id platform = std::this_thread::get_id();
  // Touched only by tasks, that is on the platform thread.
  std::vector<std::vector<int>> seen(kThreads);
  int off_thread = 0;
  int total = 0;
  // Atomic because poster threads increment it, unlike the counters that only tasks touch.
  std::atomic<int> refused{0};

  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The latch starts all eight threads posting together, so their posts interleave.
      start.arrive_and_wait();
      for (int i = 0; i < kTasksEach; ++i) {
        const bool queued = dispatcher.Post([&, t, i] {
          if (std::this_thread::get_id() != platform) ++off_thread;
          seen[t].push_back(i);
          ++total;
        });
        if (!queued) ++refused;
      }
    });
  }
  // Stopping on any refusal keeps the wait from chasing a total of 4000 that can no longer be
  // reached.
  const bool done = RunUntil([&] { return total == kThreads * kTasksEach || refused.load() > 0; });
  // Join before any ASSERT returns, since destroying a joinable std::thread calls std::terminate.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(off_thread, 0);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kTasksEach));
    // Each thread's values must come back as 0 to 499 in order, which shows per-thread post order
    // is kept.
    for (int i = 0; i < kTasksEach; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

}  // namespace
