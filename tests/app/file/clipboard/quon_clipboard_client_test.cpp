/*
 * Tests QuonClipboard, the app-side client of a method channel, against a fake service on the
 * other end of a MessengerLink. Each test sets how the fake answers: at once through its answer
 * function, or later by holding the result. It then awaits the client's coroutines and checks the
 * calls recorded and the Content or QuonClipboardError that comes back. The fixture builds the
 * link, the service and the client in that order, so the service's handler is on the host before
 * any call is sent.
 */
#include "app/file/clipboard/quon_clipboard.h"

#include <gtest/gtest.h>

#include "app/core/store/start_action.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using test::Await;
using test::RunUntil;

// The program's clipboard service as the app sees it, answering as the test says.
class FakeClipboardService {
 public:
  // The handler records every call, then either keeps the result for the test to answer later or
  // answers now through answer.
  explicit FakeClipboardService(BinaryMessenger& host) : channel_(&host, QuonClipboard::kChannel) {
    channel_.SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      calls.push_back(call);
      if (hold) {
        // A kept result leaves the call open, so the client's coroutine stays suspended until the
        // test calls Success or Error on held.
        held = std::move(result);
        return;
      }
      answer(*result);
    });
  }

  // By default the fake succeeds with no value, which reaches the client as a null reply.
  std::function<void(MethodResult&)> answer = [](MethodResult& result) { result.Success(); };
  bool hold = false;
  std::unique_ptr<MethodResult> held;
  std::vector<MethodCall> calls;

 private:
  MethodChannel channel_;
};

class QuonClipboardTest : public ::testing::Test {
 protected:
  MessengerLink link_;
  // Members are built in declaration order, so the link exists before the service binds its host
  // side and the client its app side; reordering them would hand out ends of an unbuilt link.
  FakeClipboardService service_{link_.host()};
  QuonClipboard clipboard_{&link_.app()};
};

QuonClipboard::Content contentOf(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  QuonClipboard::Content content;
  for (const auto& [key, value] : entries) content.insert(QString::fromUtf8(key), value);
  return content;
}

// A map reply becomes Content with its keys turned to text, and an empty map stays empty Content.
// A null, a text or a list reply becomes the {"type": "empty"} Content instead.
TEST_F(QuonClipboardTest, GetContentPassesAMapOnAndEverythingElseIsEmpty) {
  const QuonClipboard::Content empty = contentOf({{"type", "empty"}});
  const struct {
    const char* name;
    EncodableValue reply;
    QuonClipboard::Content expected;
  } cases[] = {
      {"one file", EncodableMap{{"type", "file"}, {"path", "/home/a b/Été 😀.txt"}},
       contentOf({{"type", "file"}, {"path", "/home/a b/Été 😀.txt"}})},
      {"the service's empty", EncodableMap{{"type", "empty"}}, empty},
      // Keys become text; values stay as they came.
      {"keys of other kinds", EncodableMap{{int32_t{7}, EncodableList{1, 2}}, {true, 2.5}, {"size", int64_t{1} << 40}},
       contentOf({{"7", EncodableList{1, 2}}, {"true", 2.5}, {"size", int64_t{1} << 40}})},
      {"an empty map", EncodableMap{}, QuonClipboard::Content()},
      {"null", EncodableValue(), empty},
      {"a text", EncodableValue("file"), empty},
      {"a list", EncodableList{EncodableValue("file")}, empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer refers to c, which lives until Await returns within this same iteration.
    service_.answer = [&](MethodResult& result) { result.Success(c.reply); };
    EXPECT_EQ(Await(clipboard_.getContent()), c.expected);
  }
  // There is one recorded call per case, so every getContent goes to the channel; the first call
  // shows the method name and null arguments.
  ASSERT_EQ(service_.calls.size(), std::size(cases));
  EXPECT_EQ(service_.calls[0].method, "getClipboardContent");
  EXPECT_TRUE(service_.calls[0].arguments.IsNull());
}

TEST_F(QuonClipboardTest, CopyFileSendsThePathAndEndsWhenTheServiceAnswers) {
  service_.hold = true;
  bool done = false;
  startAction(
      [](QuonClipboard& clipboard, bool& done) -> QCoro::Task<> {
        co_await clipboard.copyFile(QStringLiteral("/tmp/QUON_Clipboard/Report 1 é.pdf"));
        done = true;
      }(clipboard_, done),
      ActionFailure{});
  ASSERT_TRUE(RunUntil([&] { return service_.held != nullptr; }));
  ASSERT_EQ(service_.calls.size(), 1u);
  EXPECT_EQ(service_.calls[0].method, "copyFileToClipboard");
  EXPECT_EQ(service_.calls[0].arguments, EncodableValue(EncodableMap{{"path", "/tmp/QUON_Clipboard/Report 1 é.pdf"}}));
  // Twenty milliseconds of event loop with no reply still leave done false, so copyFile does not
  // end before the service answers.
  test::RunFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(done);
  service_.held->Success();
  EXPECT_TRUE(RunUntil([&] { return done; }));
}

TEST_F(QuonClipboardTest, FailuresReachTheCaller) {
  const auto failureOf = [](QCoro::Task<> task) -> std::pair<std::string, std::string> {
    try {
      Await(std::move(task));
    } catch (const QuonClipboardError& e) {
      return {e.code(), e.what()};
    }
    return {"<none>", ""};
  };

  service_.answer = [](MethodResult& result) { result.Error("bad_arguments", "Invalid file path."); };
  // Even an empty path is sent to the service, and its error code and message reach the caller
  // unchanged.
  EXPECT_EQ(failureOf(clipboard_.copyFile(QString())), std::make_pair(std::string("bad_arguments"), std::string("Invalid file path.")));
  service_.answer = [](MethodResult& result) {
    result.Error("clipboard_error", "Could not copy the file to the Windows clipboard.");
  };
  EXPECT_EQ(failureOf(clipboard_.copyFile(QStringLiteral("/a"))).first, "clipboard_error");
  EXPECT_EQ(failureOf([](QuonClipboard& c) -> QCoro::Task<> { co_await c.getContent(); }(clipboard_)).first,
            "clipboard_error");

  // No service on the channel, or no program at all.
  service_.answer = [](MethodResult& result) { result.NotImplemented(); };
  // NotImplemented gives an empty code and a message naming both the method and the channel.
  const auto [code, message] = failureOf(clipboard_.copyFile(QStringLiteral("/a")));
  EXPECT_EQ(code, "");
  EXPECT_EQ(message, "No program serves copyFileToClipboard on com.marrowvane/clipboard.");
  EXPECT_EQ(failureOf([](QuonClipboard& c) -> QCoro::Task<> { co_await c.getContent(); }(clipboard_)).second,
            "No program serves getClipboardContent on com.marrowvane/clipboard.");
  // A client with no messenger fails the same way, with an empty code.
  QuonClipboard nowhere(nullptr);
  EXPECT_EQ(failureOf(nowhere.copyFile(QStringLiteral("/a"))).first, "");
}

TEST_F(QuonClipboardTest, AClientGoneBeforeTheReplyStillEnds) {
  service_.hold = true;
  // The client is on the heap so that it can be destroyed while its call is still open.
  auto client = std::make_unique<QuonClipboard>(&link_.app());
  bool done = false;
  QuonClipboard::Content content;
  startAction(
      [](QuonClipboard& clipboard, bool& done, QuonClipboard::Content& content) -> QCoro::Task<> {
        content = co_await clipboard.getContent();
        done = true;
      }(*client, done, content),
      ActionFailure{});
  ASSERT_TRUE(RunUntil([&] { return service_.held != nullptr; }));
  // The reply arrives after the client is gone, yet the coroutine still resumes and gets the full
  // map.
  client.reset();
  service_.held->Success(EncodableMap{{"type", "file"}, {"path", "/x"}});
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(content, contentOf({{"type", "file"}, {"path", "/x"}}));
}

}  // namespace
}  // namespace marrowvane
