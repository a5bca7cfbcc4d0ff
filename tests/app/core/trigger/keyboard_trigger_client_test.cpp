/*
 * Tests the keyboard trigger client against a fake native monitor joined to it through an
 * in-process MessengerLink, plus the real close dialog it asks through. Each test gets a fresh
 * store in a temporary folder, a fake home screen over that store, and a client attached to that
 * home. FakeMonitor sits on the host end of the client's channel: it records each call the client
 * makes, answers it or holds the answer back, and sends trigger events the other way. Most tests
 * call start() first, so the handler is installed and the startMonitoring call is cleared, then
 * send triggerConfirmed and check the single call the client makes in reply.
 */
#include "app/core/trigger/keyboard_trigger_client.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/store/app_settings.h"
#include "app/core/home/close_app_questions.h"
#include "app/core/store/start_action.h"
#include "tests/app/core/await.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "tests/app/core/fake_home_context.h"
#include "test_support.h"

using namespace marrowvane;
using marrowvane::test::Await;
using marrowvane::test::RunFor;
using marrowvane::test::RunUntil;

namespace {

// Only the library id, name and content are set. The tests hand the screen's list over already in
// the order it is shown, so libraryId changes the data but never which entry is found first.
SavedText File(QString name, QString content, qint64 libraryId = 1) {
  SavedText::Fields fields;
  fields.libraryId = libraryId;
  fields.name = std::move(name);
  fields.content = std::move(content);
  return SavedText(std::move(fields));
}

// Keys are C strings wrapped as EncodableValue. An empty list gives an empty map, which the tests
// use for a confirmation with no token at all.
EncodableValue Map(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map[EncodableValue(key)] = value;
  return EncodableValue(map);
}

// The program's side of the channel: records every call, answers at once unless a
// test holds the answer back, and sends the monitor's calls to the app.
class FakeMonitor {
 public:
  // One recorded call, with the method name and the arguments exactly as they arrived.
  struct Call {
    std::string method;
    EncodableValue arguments;
  };

  // The handler's order is fixed: record the call, run the onCall hook, then hold, refuse or
  // answer it. Because the hook runs before any answer, a test can act while the client is still
  // awaiting that call. startMonitoring is answered with true and every other call with a null
  // success.
  explicit FakeMonitor(BinaryMessenger* host) : channel_(host, KeyboardTriggerClient::kChannel) {
    channel_.SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      calls.push_back({call.method, call.arguments});
      if (onCall) onCall(call);
      if (holdAnswers) {
        held.push_back(std::move(result));
        return;
      }
      if (refuse)
        result->Error("native_error", "refused");
      else if (call.method == "startMonitoring")
        result->Success(EncodableValue(true));
      else
        result->Success();
    });
  }

  // Method names only, in the order the calls arrived, so a test can compare whole sequences.
  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const Call& call : calls) names.push_back(call.method);
    return names;
  }

  // Sends a call to the app and waits for its answer.
  MethodReply send(const std::string& method, EncodableValue arguments = {}) {
    // RunUntil spins the event loop until the app answers. If it times out, the EXPECT records the
    // failure and an empty MethodReply is returned, so the caller's own checks fail instead of
    // throwing.
    std::optional<MethodReply> reply;
    channel_.InvokeMethod(method, std::move(arguments), [&](MethodReply r) { reply = std::move(r); });
    EXPECT_TRUE(RunUntil([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply{});
  }
  // The caller owns *reply, must keep it alive until the answer comes, and polls it itself.
  void sendWithoutWaiting(const std::string& method, EncodableValue arguments, std::optional<MethodReply>* reply) {
    channel_.InvokeMethod(method, std::move(arguments), [reply](MethodReply r) { *reply = std::move(r); });
  }

  // Tests clear this so that later checks see only the calls made after that point.
  std::vector<Call> calls;
  // While set, each result is kept in held instead of answered, so the client's await stays open
  // until a test answers held[i].
  bool holdAnswers = false;
  // While set, every call that is not held gets the error native_error.
  bool refuse = false;
  std::vector<std::unique_ptr<MethodResult>> held;
  // Called inside the handler for every call, before that call is answered.
  std::function<void(const MethodCall&)> onCall;

 private:
  // Built from the host messenger in the initializer list, so that messenger must outlive this
  // object.
  MethodChannel channel_;
};

// Counts how often the client asks and hands back the stored answer without showing any dialog.
class FakeCloseQuestions : public CloseAppQuestions {
 public:
  int asked = 0;
  Answer answer;
  QCoro::Task<Answer> confirmCloseApp(QWidget*) override {
    ++asked;
    co_return answer;
  }
};

class TriggerClient : public ::testing::Test {
 protected:
  // The order matters: home keeps a reference to *store, and the client is attached only once home
  // exists. Home uses the app end of the link, while the monitor was already built on the host end
  // when the members were initialised.
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    PlovexDatabase::Options options;
    options.path = folder.filePath("quon.db");
    store = std::make_unique<PlovexDatabase>(std::move(options));
    home = std::make_unique<test::FakeHomeContext>(*store, &link.app());
    client = std::make_unique<KeyboardTriggerClient>(&questions);
    client->attach(home.get());
  }

  // Clears the startMonitoring call so the assertions that follow see only what the client sends
  // in reply to later events.
  void start() {
    Await(client->startTriggerMonitor());
    monitor.calls.clear();
  }

  // Sent from the monitor's side, and waits for the app's answer.
  MethodReply confirm(EncodableValue arguments) { return monitor.send("triggerConfirmed", std::move(arguments)); }

  // Members are destroyed in reverse order, so the client goes first, before the questions and the
  // home it was given, and the link outlives the monitor's channel.
  QTemporaryDir folder;
  std::unique_ptr<PlovexDatabase> store;
  MessengerLink link;
  FakeMonitor monitor{&link.host()};
  std::unique_ptr<test::FakeHomeContext> home;
  FakeCloseQuestions questions;
  std::unique_ptr<KeyboardTriggerClient> client;
};

TEST_F(TriggerClient, StartInstallsTheHandlerThenSendsTheScreensTrigger) {
  // Before the start, nothing handles the channel on the app side, so the messenger reports
  // kNotImplemented.
  EXPECT_EQ(confirm(Map({{"token", "tea"}})).kind, MethodReply::Kind::kNotImplemented) << "no handler before the start";
  home->homeState.globalTrigger = QStringLiteral(";x");
  Await(client->startTriggerMonitor());
  ASSERT_EQ(monitor.methods(), (std::vector<std::string>{"startMonitoring"}));
  EXPECT_EQ(monitor.calls[0].arguments, Map({{"trigger", ";x"}}));
  // A token that matches no file is still answered with ok.
  EXPECT_TRUE(confirm(Map({{"token", "nothing"}})).ok());
}

TEST_F(TriggerClient, FindsTheFirstFileInListOrderWithoutRegardToCaseOrSurroundingSpace) {
  // The screen's list: every Library, in name order.
  home->homeState.savedTexts = {File("Tea", "first", 2), File("tea ", "second", 1), File("  TEA  ", "third", 3)};
  start();
  EXPECT_TRUE(confirm(Map({{"token", "tea"}, {"commandLength", int32_t{5}}, {"confirmKey", int32_t{13}}})).ok());
  ASSERT_EQ(monitor.methods(), (std::vector<std::string>{"replaceTypedCommand"}));
  EXPECT_EQ(monitor.calls[0].arguments, Map({{"commandLength", int32_t{5}}, {"replacement", "first"}}));

  home->homeState.savedTexts = {File("  Tea  ", "spaced")};
  monitor.calls.clear();
  // The token "TEA \t" is trimmed to "TEA", and the name "  Tea  " to "Tea", so they match.
  // commandLength 5 is passed on unchanged as an int32.
  confirm(Map({{"token", "TEA \t"}, {"commandLength", int32_t{5}}}));
  ASSERT_EQ(monitor.methods(), (std::vector<std::string>{"replaceTypedCommand"}));
  EXPECT_EQ(monitor.calls[0].arguments, Map({{"commandLength", int32_t{5}}, {"replacement", "spaced"}}));
}

TEST_F(TriggerClient, ANameNoFileHasSendsTheReportedKeyOn) {
  // Each name differs from "tea" or "tee" by a dot, an apostrophe or an accent, so none of them
  // matches after trimming and case folding.
  home->homeState.savedTexts = {File("t.ea", "x"), File("tea's", "y"), File("tée", "z")};
  start();
  struct Case {
    const char* what;
    EncodableValue arguments;
    int32_t sentKey;
  };
  // The key is sent back as an int32. Tab (9) stays 9, a missing key becomes 13, the double 9.7 is
  // truncated to 9, an int64 13 arrives as 13, and an empty map with no token also gets 13.
  const std::vector<Case> cases = {
      {"Tab stays Tab", Map({{"token", "tea"}, {"commandLength", int32_t{5}}, {"confirmKey", int32_t{9}}}), 9},
      {"Enter when the key is missing", Map({{"token", "tea"}}), 13},
      {"a number truncated", Map({{"token", "tee"}, {"confirmKey", 9.7}}), 9},
      {"a 64-bit key", Map({{"token", "tee"}, {"confirmKey", int64_t{13}}}), 13},
      {"no token at all", Map({}), 13},
  };
  for (const Case& c : cases) {
    // Labels any failure in this pass with the case's description.
    SCOPED_TRACE(c.what);
    monitor.calls.clear();
    EXPECT_TRUE(confirm(c.arguments).ok());
    ASSERT_EQ(monitor.methods(), (std::vector<std::string>{"passThroughConfirmKey"}));
    EXPECT_EQ(monitor.calls[0].arguments, Map({{"confirmKey", c.sentKey}}));
  }
}

TEST_F(TriggerClient, AFileWithNoTextErasesTheCommandAndPastesNothing) {
  home->homeState.savedTexts = {File("tea", "")};
  start();
  // An empty content still counts as a match. The double 4.9 is truncated to the int32 4, and the
  // replacement sent is "".
  confirm(Map({{"token", "tea"}, {"commandLength", 4.9}}));
  ASSERT_EQ(monitor.methods(), (std::vector<std::string>{"replaceTypedCommand"}));
  EXPECT_EQ(monitor.calls[0].arguments, Map({{"commandLength", int32_t{4}}, {"replacement", ""}}));
}

TEST_F(TriggerClient, TheConfirmationIsAnsweredOnlyAfterTheCallBackCompletes) {
  home->homeState.savedTexts = {File("tea", "Hot water")};
  start();
  // From here on the replaceTypedCommand call is kept unanswered in held[0].
  monitor.holdAnswers = true;
  std::optional<MethodReply> reply;
  monitor.sendWithoutWaiting("triggerConfirmed", Map({{"token", "tea"}, {"commandLength", int32_t{5}}}), &reply);
  ASSERT_TRUE(RunUntil([&] { return monitor.held.size() == 1; }));
  // 20 ms pass with the native call still open, and the confirmation stays unanswered, so the
  // client answers only after its own call returns.
  RunFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(reply.has_value());
  // A failed replacement is not shown; the confirmation is still answered.
  monitor.held[0]->Error("native_error", "the clipboard could not be set");
  ASSERT_TRUE(RunUntil([&] { return reply.has_value(); }));
  EXPECT_TRUE(reply->ok());
  EXPECT_TRUE(reply->value.IsNull());
  EXPECT_TRUE(home->messages.empty());
}

// Neither triggerPreview nor an unknown method makes the client call the monitor or refresh home,
// but both are answered with success.
TEST_F(TriggerClient, PreviewsAndOtherCallsAreAnsweredAndChangeNothing) {
  home->homeState.savedTexts = {File("tea", "Hot water")};
  start();
  EXPECT_TRUE(monitor.send("triggerPreview", EncodableValue("te")).ok());
  EXPECT_TRUE(monitor.send("somethingNew", Map({{"token", "tea"}})).ok());
  RunFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(monitor.calls.empty());
  EXPECT_EQ(home->refreshes, 0);
}

TEST_F(TriggerClient, OnceTheScreenIsGoneCallsAreAnsweredAndNothingIsSentBack) {
  home->homeState.savedTexts = {File("tea", "Hot water")};
  start();
  // Home is destroyed while the client and its handler stay, so incoming calls still get an answer
  // but nothing is forwarded to the monitor.
  home.reset();
  EXPECT_TRUE(confirm(Map({{"token", "tea"}})).ok());
  EXPECT_TRUE(monitor.send("triggerPreview", EncodableValue("t")).ok());
  RunFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(monitor.calls.empty());
}

TEST_F(TriggerClient, StopEndsTheNativeWatchBeforeTheHandlerGoes) {
  start();
  monitor.holdAnswers = true;
  bool done = false;
  auto stop = [&]() -> QCoro::Task<> {
    co_await client->stopTriggerMonitor();
    done = true;
  };
  // Keeping the task in running lets it stay suspended on the held stopMonitoring call.
  auto running = stop();
  ASSERT_TRUE(RunUntil([&] { return monitor.held.size() == 1; }));
  EXPECT_EQ(monitor.methods(), (std::vector<std::string>{"stopMonitoring"}));
  monitor.holdAnswers = false;
  // A confirmation that arrives while the stop is out still finds the handler.
  EXPECT_TRUE(confirm(Map({{"token", "nothing"}})).ok());
  monitor.held[0]->Success();
  ASSERT_TRUE(RunUntil([&] { return done; }));
  // Only after stopMonitoring succeeds is the handler removed, so the next call finds nothing and
  // gets kNotImplemented.
  EXPECT_EQ(confirm(Map({{"token", "nothing"}})).kind, MethodReply::Kind::kNotImplemented);
}

TEST_F(TriggerClient, StopRunsOnAfterTheScreenAndTheFeatureAreGone) {
  start();
  monitor.holdAnswers = true;
  ActionFailure silent;
  silent.name = "stop";
  // startAction runs the stop on its own, with the given ActionFailure, so it can go on after the
  // fixture's home and client are destroyed.
  startAction(client->stopTriggerMonitor(), silent);
  home.reset();
  client.reset();
  ASSERT_TRUE(RunUntil([&] { return monitor.held.size() == 1; }));
  monitor.held[0]->Success();
  RunFor(std::chrono::milliseconds(20));
  monitor.holdAnswers = false;
  // Once the stop completes, the handler is gone even though the client no longer exists.
  EXPECT_EQ(confirm(Map({{"token", "tea"}})).kind, MethodReply::Kind::kNotImplemented);
}

TEST_F(TriggerClient, AStartTheProgramRefusesOrDoesNotServeIsDroppedQuietly) {
  monitor.refuse = true;
  // The start finishes without a failure even though the native side refuses, and home is
  // refreshed once.
  EXPECT_EQ(test::FailureOf(client->startTriggerMonitor()), "");
  EXPECT_EQ(home->refreshes, 1);

  // A second link with no monitor on its host end, so the start call finds no one to handle it.
  MessengerLink nobody;
  test::FakeHomeContext alone(*store, &nobody.app());
  KeyboardTriggerClient lonely(&questions);
  lonely.attach(&alone);
  EXPECT_EQ(test::FailureOf(lonely.startTriggerMonitor()), "");
  EXPECT_EQ(alone.refreshes, 1);
  EXPECT_TRUE(alone.messages.empty());
}

TEST_F(TriggerClient, AReplyThatCannotBeReadReachesTheCaller) {
  // Replaces the monitor's handler with one whose reply bytes the codec cannot read as a method
  // reply.
  link.host().SetMessageHandler(KeyboardTriggerClient::kChannel,
                                [](Bytes, BinaryReply reply) { reply.Send(Bytes{0x07, 0x07}); });
  EXPECT_NE(test::FailureOf(client->startTriggerMonitor()), "");
}

TEST_F(TriggerClient, CloseAsksThenStopsTheMonitorBeforeClosingTheWindow) {
  start();
  bool handlerGoneAtClose = false;
  // When closeWindow arrives, the hook sends a confirmation and waits for it inside the handler.
  // kNotImplemented means the trigger handler was already removed before the window was asked to
  // close.
  monitor.onCall = [&](const MethodCall& call) {
    if (call.method != "closeWindow") return;
    // Anything the monitor reports now finds no handler.
    std::optional<MethodReply>* reply = new std::optional<MethodReply>();
    monitor.sendWithoutWaiting("triggerConfirmed", Map({{"token", "x"}}), reply);
    RunUntil([&] { return reply->has_value(); });
    handlerGoneAtClose = (*reply)->kind == MethodReply::Kind::kNotImplemented;
    delete reply;
  };
  // {true, true} means "close the app" with the "don't show again" box ticked. That writes
  // kCloseWarningDisabled as "true", so the second close below skips the question.
  questions.answer = {true, true};
  Await(client->closeAppCompletely());
  EXPECT_EQ(questions.asked, 1);
  EXPECT_EQ(monitor.methods(), (std::vector<std::string>{"stopMonitoring", "closeWindow"}));
  EXPECT_TRUE(handlerGoneAtClose);
  EXPECT_EQ(Await(store->getSetting(app_settings::kCloseWarningDisabled)), QStringLiteral("true"));

  // Never asked again.
  monitor.calls.clear();
  Await(client->closeAppCompletely());
  EXPECT_EQ(questions.asked, 1);
  EXPECT_EQ(monitor.methods(), (std::vector<std::string>{"stopMonitoring", "closeWindow"}));
}

TEST_F(TriggerClient, CancelOrNoChoiceClosesNothingAndWritesNothing) {
  start();
  // A Cancel with the box ticked, and an empty Answer with no choice, both close nothing and write
  // nothing: the tick is stored only together with a close.
  for (CloseAppQuestions::Answer answer : {CloseAppQuestions::Answer{false, true}, CloseAppQuestions::Answer{}}) {
    questions.answer = answer;
    Await(client->closeAppCompletely());
  }
  EXPECT_EQ(questions.asked, 2);
  EXPECT_TRUE(monitor.calls.empty());
  EXPECT_EQ(Await(store->getSetting(app_settings::kCloseWarningDisabled)), std::nullopt);

  // "Close App" without the tick closes and still asks next time.
  questions.answer = {true, false};
  Await(client->closeAppCompletely());
  EXPECT_EQ(monitor.methods(), (std::vector<std::string>{"stopMonitoring", "closeWindow"}));
  EXPECT_EQ(Await(store->getSetting(app_settings::kCloseWarningDisabled)), std::nullopt);
}

TEST_F(TriggerClient, ReturnToPreviousAppMinimises) {
  // Works without start(), and sends only minimizeWindow.
  Await(client->returnToPreviousApp());
  EXPECT_EQ(monitor.methods(), (std::vector<std::string>{"minimizeWindow"}));
}

// --- the close dialog itself ---

QDialog* OpenCloseDialog(QWidget& parent) {
  // Polls for a visible child QDialog named closeAppDialog. If the polling times out, it returns
  // whatever the last lookup found, which is null when no such child ever appeared.
  QDialog* dialog = nullptr;
  RunUntil([&] {
    dialog = parent.findChild<QDialog*>("closeAppDialog");
    return dialog && dialog->isVisible();
  });
  return dialog;
}

TEST(CloseAppDialog, AsksWithItsTextsAndReportsTheTick) {
  QWidget parent;
  parent.resize(800, 600);
  parent.show();
  std::optional<CloseAppQuestions::Answer> answer;
  // The lambda writes into answer by reference, and running keeps the coroutine alive until the
  // end of the test.
  auto ask = [&]() -> QCoro::Task<> { answer = co_await DialogCloseAppQuestions::shared().confirmCloseApp(&parent); };
  auto running = ask();
  QDialog* dialog = OpenCloseDialog(parent);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Close Marrowvane?");
  // The title stands inside, then the one text.
  ASSERT_NE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle")), nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "Close Marrowvane?");
  QList<QLabel*> labels;
  // Only visible labels are counted, and the title label is left out, so exactly one text label
  // must remain.
  for (QLabel* label : dialog->findChildren<QLabel*>())
    if (label->isVisible() && label->objectName() != QStringLiteral("dialogTitle")) labels.append(label);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(),
            "Closing the app will also remove the floating torvel. To switch to another app and keep the floating "
            "torvel available, use the Back arrow.");
  EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
  auto* tick = dialog->findChild<QCheckBox*>("dontShowAgain");
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->text(), "Don't show this again");
  EXPECT_FALSE(tick->isChecked());
  EXPECT_EQ(dialog->findChild<QPushButton*>("cancelButton")->text(), "Cancel");
  auto* close = dialog->findChild<QPushButton*>("acceptButton");
  EXPECT_EQ(close->text(), "Close App");
  // The tick starts unchecked, so clicking it once sets it before Close App is pressed.
  tick->click();
  close->click();
  ASSERT_TRUE(RunUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(answer->closeApp);
  EXPECT_TRUE(answer->dontShowAgain);
}

TEST(CloseAppDialog, CancelAndDismissalAreNo) {
  QWidget parent;
  parent.show();
  for (bool cancel : {true, false}) {
    std::optional<CloseAppQuestions::Answer> answer;
    auto ask = [&]() -> QCoro::Task<> { answer = co_await DialogCloseAppQuestions::shared().confirmCloseApp(&parent); };
    auto running = ask();
    QDialog* dialog = OpenCloseDialog(parent);
    ASSERT_NE(dialog, nullptr);
    if (cancel)
      dialog->findChild<QPushButton*>("cancelButton")->click();
    else
      dialog->reject();  // Escape or the window's close button
    ASSERT_TRUE(RunUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->closeApp);
  }
}

TEST(CloseAppDialog, EndsWithNoWhenItsWindowGoes) {
  auto parent = std::make_unique<QWidget>();
  parent->show();
  std::optional<CloseAppQuestions::Answer> answer;
  auto ask = [&]() -> QCoro::Task<> { answer = co_await DialogCloseAppQuestions::shared().confirmCloseApp(parent.get()); };
  auto running = ask();
  ASSERT_NE(OpenCloseDialog(*parent), nullptr);
  // Destroying the parent destroys the dialog that is its child, and the pending question must
  // then end with closeApp false.
  parent.reset();
  ASSERT_TRUE(RunUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->closeApp);
}

}  // namespace
