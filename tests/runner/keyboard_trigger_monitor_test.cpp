/*
 * Tests the keyboard trigger monitor in two layers. The pure step OnTriggerKeyDown is fed keys
 * spelled by Keys through Type, which checks four state invariants after every key. The
 * KeyboardTriggerMonitor is driven over its method channel across a MessengerLink. A
 * RecordingKeyboard writes starts, holds, releases and every synthetic key batch into a
 * KeyboardLog that the test keeps. The fixture's Press plays the desktop, deciding which
 * confirming keys may be swallowed and starting a hold for each, while Call sends a method from
 * the app side and runs the event loop until its answer returns.
 */
#include "runner/services/keyboard_trigger_monitor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QImage>
#include <QMimeData>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "runner/host_window.h"
#include "test_support.h"

using namespace marrowvane;
using marrowvane::test::RunUntil;
namespace vk = marrowvane::platform::vk;

namespace {

// --- the key rules as a pure step ---

constexpr int kNumpad1 = 0x61;
// Local key codes used only by Keys for "!" and "~", keys the cases below expect the step to
// ignore.
constexpr int kF1 = 0x70;

// Spells keys: letters, digits, space, ";", "," and "-" as themselves; "\n" Enter,
// "\t" Tab, "\b" Backspace, "\x1b" Escape, "<" the left arrow, "^" Shift, "." the
// full stop key, "#" Delete, "!" F1, "~" keypad 1.
std::vector<int> Keys(const std::string& spelled) {
  std::vector<int> keys;
  for (char c : spelled) {
    // Lower and upper case letters both become the capital's code, so "tea" presses T, E, A. Any
    // other unmapped character fails the test, but the rest of the string is still spelled.
    if (c >= 'a' && c <= 'z') keys.push_back(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') keys.push_back(c);
    else if (c >= '0' && c <= '9') keys.push_back(c);
    else if (c == ' ') keys.push_back(vk::kSpace);
    else if (c == ';') keys.push_back(vk::kOem1);
    else if (c == ',') keys.push_back(vk::kOemComma);
    else if (c == '-') keys.push_back(vk::kOemMinus);
    else if (c == '\n') keys.push_back(vk::kReturn);
    else if (c == '\t') keys.push_back(vk::kTab);
    else if (c == '\b') keys.push_back(vk::kBack);
    else if (c == '\x1b') keys.push_back(vk::kEscape);
    else if (c == '<') keys.push_back(vk::kLeft);
    else if (c == '^') keys.push_back(vk::kShift);
    else if (c == '.') keys.push_back(vk::kOemPeriod);
    else if (c == '#') keys.push_back(vk::kDelete);
    else if (c == '!') keys.push_back(kF1);
    else if (c == '~') keys.push_back(kNumpad1);
    else ADD_FAILURE() << "no key for " << c;
  }
  return keys;
}

// Mirrors the three compared fields of a confirmation, so whole expected lists can be checked with
// ==. The printer below lets gtest show a mismatch as token/length/key.
struct Confirmed {
  QString token;
  int commandLength;
  int confirmKey;
  bool operator==(const Confirmed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Confirmed& c) {
  return out << c.token.toStdString() << "/" << c.commandLength << "/" << c.confirmKey;
}

// Everything one run of Type saw: each preview in order, each confirmation, how many keys asked to
// be swallowed, and the state after the last key.
struct Typed {
  std::vector<QString> previews;
  std::vector<Confirmed> confirmed;
  int swallowed = 0;
  TriggerKeyState state;
};

// Feeds the spelled keys one by one through OnTriggerKeyDown with the default arguments. It starts
// from a state that holds only the trigger and collects every outcome.
Typed Type(const QString& trigger, const std::string& spelled) {
  Typed typed;
  typed.state.triggerText = trigger;
  for (int key : Keys(spelled)) {
    const TriggerKeyOutcome outcome = OnTriggerKeyDown(typed.state, key);
    if (outcome.preview) typed.previews.push_back(*outcome.preview);
    if (outcome.confirmed)
      typed.confirmed.push_back({outcome.confirmed->token, outcome.confirmed->commandLength, outcome.confirmed->confirmKey});
    if (outcome.swallow) ++typed.swallowed;
    // The invariants hold after every key.
    EXPECT_TRUE(typed.state.capturing || typed.state.commandText.isEmpty());
    EXPECT_LE(typed.state.recentKeys.size(), typed.state.triggerText.size());
    EXPECT_FALSE(typed.state.commandText.startsWith(u' '));
    EXPECT_FALSE(typed.state.commandText.contains(QStringLiteral("  ")));
  }
  return typed;
}

// One row of the table: the trigger, the spelled keys, the expected confirmations and previews,
// and whether a capture is still open at the end (false unless given).
struct KeyCase {
  const char* what;
  QString trigger;
  std::string keys;
  std::vector<Confirmed> confirmed;
  std::vector<QString> previews;
  bool capturingAfter = false;
};

TEST(TriggerKeys, FollowTheRulesOverKeySequences) {
  const QString semi = QStringLiteral(";;");
  // commandLength counts the trigger plus the command as it stands after edits. ";;tea" gives 2 +
  // 3 = 5, ",,," with "x" gives 4, ";;te\ba" leaves "ta" for 4, and ";;ab  c" keeps "ab c" for 6.
  // The confirm key is 13 after Enter and 9 after Tab.
  const std::vector<KeyCase> cases = {
      {"the app's trigger, a name and Enter", semi, ";;tea\n", {{"tea", 5, 13}}, {"t", "te", "tea"}},
      {"Tab confirms with its own code", semi, ";;tea\t", {{"tea", 5, 9}}, {"t", "te", "tea"}},
      {"the trigger completes after other keys", semi, "x;;ab\n", {{"ab", 4, 13}}, {"a", "ab"}},
      {"the monitor's own default trigger", QStringLiteral(",,"), ",,tea\n", {{"tea", 5, 13}}, {"t", "te", "tea"}},
      {"a longer trigger counts in the length", QStringLiteral(",,,"), "a,,,x\n", {{"x", 4, 13}}, {"x"}},
      {"digits and minus are recorded", semi, ";;a-1\n", {{"a-1", 5, 13}}, {"a", "a-", "a-1"}},
      {"Backspace in the command takes its last character", semi, ";;te\ba\n", {{"ta", 4, 13}},
       {"t", "te", "t", "ta"}},
      {"Backspace that empties the command sends no preview", semi, ";;t\b", {}, {"t"}, true},
      {"a second Backspace ends the capture", semi, ";;t\b\btea\n", {}, {"t"}},
      {"Backspace right after the trigger ends the capture", semi, ";;\btea\n", {}, {}},
      {"a space at the start is not counted", semi, ";; tea\n", {{"tea", 5, 13}}, {"t", "te", "tea"}},
      {"a second space in a row is not counted", semi, ";;ab  c\n", {{"ab c", 6, 13}},
       {"a", "ab", "ab ", "ab c"}},
      {"a semicolon ends the capture and starts no match", semi, ";;ab;;c\n", {}, {"a", "ab"}},
      {"after it, two more semicolons start a capture", semi, ";;ab;;;c\n", {{"c", 3, 13}}, {"a", "ab", "c"}},
      {"a comma ends the capture", semi, ";;ab,c\n", {}, {"a", "ab"}},
      {"Escape ends the capture", semi, ";;ab\x1b\n", {}, {"a", "ab"}},
      {"an arrow key ends the capture", semi, ";;ab<c\n", {}, {"a", "ab"}},
      {"Escape forgets a half-typed trigger", semi, ";\x1b;tea\n", {}, {}},
      {"Enter with an empty command passes and ends the capture", semi, ";;\ntea\n", {}, {}},
      {"Enter forgets a half-typed trigger", semi, ";\n;tea\n", {}, {}},
      {"Shift changes nothing", semi, ";^;^t^ea\n", {{"tea", 5, 13}}, {"t", "te", "tea"}},
      {"keys outside the mapping change nothing", semi, ";;te#.!a\n", {{"tea", 5, 13}}, {"t", "te", "tea"}},
      {"keypad digits are not recorded", semi, ";;tea~\n", {{"tea", 5, 13}}, {"t", "te", "tea"}},
      {"a trigger with capitals never matches", QStringLiteral("AB"), "ab\n", {}, {}},
      {"a trigger with a full stop never matches", QStringLiteral(";."), ";.tea\n", {}, {}},
      {"a completed trigger waits for its command", semi, "x;;", {}, {}, true},
  };
  // Each row starts from a fresh state, so one case's keys cannot leak into the next.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Typed typed = Type(c.trigger, c.keys);
    EXPECT_EQ(typed.confirmed, c.confirmed);
    EXPECT_EQ(typed.previews, c.previews);
    // Type never tells the step it may not swallow. So each confirmation here is also the one
    // swallowed key, and no other key is swallowed.
    EXPECT_EQ(typed.swallowed, int(c.confirmed.size())) << "only a confirming key is swallowed";
    EXPECT_EQ(typed.state.capturing, c.capturingAfter);
  }
}

TEST(TriggerKeys, AConfirmationTellsHowTheTriggerAndTheCommandWereTyped) {
  TriggerKeyState state;
  state.triggerText = QStringLiteral(";;");
  // ";:" then "Te", a Backspace, "a-" with Shift on the minus: as the keys came.
  const std::vector<std::pair<int, bool>> keys = {{vk::kOem1, false}, {vk::kOem1, true}, {'T', true},  {'E', false},
                                                  {vk::kBack, false}, {'E', true},       {'A', false}, {vk::kOemMinus, true}};
  // Each key carries canSwallow true and its own Shift state. The Backspace takes the first E out
  // of both the command and the typed record.
  for (const auto& [key, shifted] : keys) OnTriggerKeyDown(state, key, true, shifted);
  const TriggerKeyOutcome outcome = OnTriggerKeyDown(state, vk::kReturn);
  ASSERT_TRUE(outcome.confirmed);
  // The token is lower case even though T was typed with Shift.
  EXPECT_EQ(outcome.confirmed->token, "tea-");
  const std::vector<TypedKey> typed = {{vk::kOem1, false}, {vk::kOem1, true}, {'T', true},
                                       {'E', true},        {'A', false},      {vk::kOemMinus, true}};
  EXPECT_EQ(outcome.confirmed->typed, typed);
  // Six typed keys match commandLength 6: two trigger keys plus four command keys, with the erased
  // E and the Backspace left out.
  EXPECT_EQ(int(typed.size()), outcome.confirmed->commandLength);
}

TEST(TriggerKeys, AnEnterThatAlreadyReachedItsApplicationConfirmsNothing) {
  TriggerKeyState state;
  state.triggerText = QStringLiteral(";;");
  for (int key : Keys(";;tea")) OnTriggerKeyDown(state, key);
  // canSwallow false means the Enter already reached the application. It confirms nothing and asks
  // for no swallow, yet it still closes the capture and clears the command.
  const TriggerKeyOutcome outcome = OnTriggerKeyDown(state, vk::kReturn, /*canSwallow=*/false);
  EXPECT_FALSE(outcome.confirmed);
  EXPECT_FALSE(outcome.swallow);
  EXPECT_FALSE(state.capturing);
  EXPECT_TRUE(state.commandText.isEmpty());
}

// --- the monitor on its channel, with a keyboard that records ---

struct KeyboardLog {
  // What Start reports; false makes it refuse without storing a handler.
  bool startResult = true;
  int starts = 0;
  int stops = 0;
  bool watching = false;
  bool holding = false;      // Tab and Enter held back
  bool holdingKeys = false;  // a swallowed key and those typed since held back
  bool terminal = false;
  std::vector<bool> releases;  // each end of a hold: whether the swallowed key went on
  // How many batches had been sent when the last hold ended. This tells keys sent before the held
  // keys went on from those sent after.
  size_t batchesAtRelease = 0;
  // The monitor's key-down callback, set by a successful Start and cleared by Stop; Press calls it
  // directly.
  platform::GlobalKeyboard::KeyDownHandler handler;
  std::vector<std::vector<platform::SyntheticKey>> batches;
  // Optional hook run on each batch as it is sent, used to read or change the clipboard at the
  // moment of the paste.
  std::function<void(const std::vector<platform::SyntheticKey>&)> onSend;
};

// A GlobalKeyboard that only records, so nothing reaches a desktop. All its state lives in the
// shared log, so tests still see it after the monitor takes ownership of the keyboard.
class RecordingKeyboard : public platform::GlobalKeyboard {
 public:
  explicit RecordingKeyboard(std::shared_ptr<KeyboardLog> log) : log_(std::move(log)) {}
  bool Start(KeyDownHandler onKeyDown) override {
    ++log_->starts;
    if (!log_->startResult) return false;
    log_->handler = std::move(onKeyDown);
    log_->watching = true;
    return true;
  }
  void Stop() override {
    ++log_->stops;
    log_->handler = nullptr;
    log_->watching = false;
    // Stopping also drops any request to hold confirm keys.
    log_->holding = false;
  }
  bool IsWatching() const override { return log_->watching; }
  void HoldConfirmKeys(bool hold) override { log_->holding = hold; }
  void ReleaseHeldKeys(bool passSwallowedKey) override {
    // Ending a hold only counts when Press started one; otherwise the call leaves the log
    // untouched.
    if (!log_->holdingKeys) return;
    log_->holdingKeys = false;
    log_->releases.push_back(passSwallowedKey);
    log_->batchesAtRelease = log_->batches.size();
  }
  bool HoldingKeys() const override { return log_->holdingKeys; }
  bool FocusIsTerminal() const override { return log_->terminal; }
  void SendKeys(std::span<const platform::SyntheticKey> keys) override {
    log_->batches.emplace_back(keys.begin(), keys.end());
    if (log_->onSend) log_->onSend(log_->batches.back());
  }

 private:
  std::shared_ptr<KeyboardLog> log_;
};

// Renders batches as bracketed groups of +down and -up virtual key codes, so whole sequences
// compare as one string.
std::string Describe(const std::vector<std::vector<platform::SyntheticKey>>& batches) {
  std::string text;
  for (const auto& batch : batches) {
    text += "[";
    for (const auto& key : batch) text += (key.down ? "+" : "-") + std::to_string(key.virtualKey) + " ";
    text += "]";
  }
  return text;
}

struct AppCall {
  std::string method;
  EncodableValue arguments;
};

class Monitor : public ::testing::Test {
 protected:
  // Short pauses keep the replacement tests fast. The third is the one the restore waits on, as
  // the quitting test shows by stretching it to a minute.
  void SetUp() override { MakeMonitor(ReplacementPauses{std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                                         std::chrono::milliseconds(5)}); }

  void MakeMonitor(ReplacementPauses pauses) {
    // The old monitor goes first, so no two fixture monitors exist at once. The same KeyboardLog
    // is handed on, so counts and hooks carry over to the new one.
    monitor.reset();
    monitor = std::make_unique<KeyboardTriggerMonitor>(&link.host(), std::make_unique<RecordingKeyboard>(keyboard),
                                                       pauses);
    monitor->Listen();
    // The app side logs every call the monitor makes and answers each one with success.
    app.SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      fromMonitor.push_back({call.method, call.arguments});
      result->Success();
    });
  }

  MethodReply Call(const std::string& method, EncodableValue arguments = {}) {
    std::optional<MethodReply> reply;
    app.InvokeMethod(method, std::move(arguments), [&](MethodReply r) { reply = std::move(r); });
    // Runs the event loop until the reply arrives. On timeout it records a failure and returns a
    // default reply.
    EXPECT_TRUE(RunUntil([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply{});
  }

  // Presses keys as the desktop reports them; returns how many were swallowed.
  int Press(const std::string& spelled) {
    int swallowed = 0;
    for (int key : Keys(spelled)) {
      if (!keyboard->handler) {
        ADD_FAILURE() << "not watching";
        break;
      }
      const bool confirmKey = key == vk::kTab || key == vk::kReturn;
      // Only Tab and Enter can be swallowed. They can be swallowed only while the monitor has
      // asked to hold confirm keys and no hold is already running.
      const bool canSwallow = confirmKey && keyboard->holding && !keyboard->holdingKeys;
      // A key counts as swallowed only if the handler asked for it and swallowing was allowed.
      if (keyboard->handler({key, canSwallow}) && canSwallow) {
        ++swallowed;
        keyboard->holdingKeys = true;  // as the desktop's keyboard starts a hold
      }
    }
    return swallowed;
  }

  // Builds a channel argument map keyed by strings.
  static EncodableValue Map(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    EncodableMap map;
    for (const auto& [key, value] : entries) map[EncodableValue(key)] = value;
    return EncodableValue(map);
  }

  // Shared with every RecordingKeyboard the fixture hands out.
  std::shared_ptr<KeyboardLog> keyboard = std::make_shared<KeyboardLog>();
  MessengerLink link;
  std::unique_ptr<KeyboardTriggerMonitor> monitor;
  // The app end of the monitor's channel, on the other side of the same link.
  MethodChannel app{&link.app(), KeyboardTriggerMonitor::kChannel};
  std::vector<AppCall> fromMonitor;
};

TEST_F(Monitor, WatchesNothingUntilStartedAndTellsWhetherItCould) {
  EXPECT_EQ(keyboard->starts, 0);
  // Before any start, the trigger is the monitor's own ",,".
  EXPECT_EQ(monitor->keyState().triggerText, ",,");

  MethodReply reply = Call("startMonitoring", Map({{"trigger", ";;"}}));
  EXPECT_TRUE(reply.ok());
  EXPECT_EQ(reply.value, EncodableValue(true));
  EXPECT_EQ(monitor->keyState().triggerText, ";;");

  // A keyboard that cannot start still gets a successful reply, carrying false.
  keyboard->startResult = false;
  reply = Call("startMonitoring", Map({{"trigger", ";;"}}));
  EXPECT_TRUE(reply.ok());
  EXPECT_EQ(reply.value, EncodableValue(false));
  EXPECT_FALSE(monitor->monitoring());
}

TEST_F(Monitor, StartMonitoringDefaultsToItsOwnTrigger) {
  struct Case {
    const char* what;
    EncodableValue arguments;
    QString trigger;
  };
  // A missing, non-map, empty or non-text trigger falls back to ",,". A non-ASCII one survives the
  // UTF-8 round trip.
  const std::vector<Case> cases = {
      {"no arguments", EncodableValue(), ",,"},
      {"arguments that are no map", EncodableValue("x"), ",,"},
      {"an empty trigger", Map({{"trigger", ""}}), ",,"},
      {"a trigger that is no text", Map({{"trigger", int32_t{5}}}), ",,"},
      {"a trigger of its own", Map({{"trigger", "ab"}}), "ab"},
      {"a trigger beyond ASCII", Map({{"trigger", "\xc3\xa9\xf0\x9f\x98\x80"}}), QString::fromUtf8("é😀")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Call("startMonitoring", c.arguments).ok());
    EXPECT_EQ(monitor->keyState().triggerText, c.trigger);
  }
}

TEST_F(Monitor, ReportsPreviewsAndTheConfirmationAndHoldsConfirmKeysOnlyWhileCapturing) {
  Call("startMonitoring", Map({{"trigger", ";;"}}));
  EXPECT_EQ(Press("x;"), 0);
  // The hold has not begun yet, because the single ";" does not complete the trigger.
  EXPECT_FALSE(keyboard->holding);
  EXPECT_EQ(Press(";"), 0);
  // The second ";" completes the trigger and starts the hold.
  EXPECT_TRUE(keyboard->holding);
  EXPECT_EQ(Press("tea"), 0);
  // The confirming Enter is the one key swallowed, and it ends the hold.
  EXPECT_EQ(Press("\n"), 1);
  EXPECT_FALSE(keyboard->holding);
  // Three previews and one confirmation arrive over the channel asynchronously, so the loop runs
  // until all four are in.
  ASSERT_TRUE(RunUntil([&] { return fromMonitor.size() == 4; }));

  for (int i = 0; i < 3; ++i) EXPECT_EQ(fromMonitor[i].method, "triggerPreview");
  EXPECT_EQ(fromMonitor[0].arguments, EncodableValue("t"));
  EXPECT_EQ(fromMonitor[2].arguments, EncodableValue("tea"));
  EXPECT_EQ(fromMonitor[3].method, "triggerConfirmed");
  EXPECT_EQ(fromMonitor[3].arguments, Map({{"token", "tea"}, {"commandLength", int32_t{5}}, {"confirmKey", int32_t{13}}}));
}

TEST_F(Monitor, StopForgetsTheKeysButKeepsTheTrigger) {
  Call("startMonitoring", Map({{"trigger", ";;"}}));
  // Stopping mid-capture drops the handler and the half-typed command but keeps the ";;" trigger.
  Press(";;te");
  EXPECT_TRUE(Call("stopMonitoring").ok());
  EXPECT_FALSE(monitor->monitoring());
  EXPECT_FALSE(keyboard->handler);
  EXPECT_FALSE(monitor->keyState().capturing);
  EXPECT_TRUE(monitor->keyState().commandText.isEmpty());
  EXPECT_EQ(monitor->keyState().triggerText, ";;");
}

TEST_F(Monitor, ReplacementErasesPastesAndRestoresTheClipboardWhole) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 40));
  // The clipboard holds text, an image, a custom format and a TIMESTAMP entry, so the restore is
  // checked for each kind.
  auto* before = new QMimeData();
  before->setText(QStringLiteral("what was copied"));
  before->setImageData(image);
  before->setData(QStringLiteral("application/x-example"), QByteArray("\x00\x01raw", 5));
  before->setData(QStringLiteral("TIMESTAMP"), QByteArray("\x01\x02\x03\x04", 4));  // X's protocol, no data
  clipboard->setMimeData(before);

  QString atPaste;
  keyboard->onSend = [&](const std::vector<platform::SyntheticKey>& batch) {
    // The four-key batch is the paste; reading the clipboard there shows what the target would
    // get.
    if (batch.size() == 4) atPaste = clipboard->text();
  };
  const MethodReply reply =
      Call("replaceTypedCommand", Map({{"commandLength", int32_t{3}}, {"replacement", "Hot water"}}));
  EXPECT_TRUE(reply.ok());
  EXPECT_TRUE(reply.value.IsNull());

  // Three erase batches for commandLength 3, then a batch of key releases, then the paste.
  const std::string expected = "[+8 -8 ][+8 -8 ][+8 -8 ][-16 -18 -17 ][+17 +86 -86 -17 ]";
  EXPECT_EQ(Describe(keyboard->batches), expected);
  EXPECT_EQ(atPaste, "Hot water");
  // Answered only after the restore.
  const QMimeData* after = clipboard->mimeData();
  EXPECT_EQ(after->text(), "what was copied");
  ASSERT_TRUE(after->hasImage());
  // The image is compared after converting it back to the format it was made in.
  EXPECT_EQ(qvariant_cast<QImage>(after->imageData()).convertToFormat(QImage::Format_RGB32), image);
  EXPECT_EQ(after->data(QStringLiteral("application/x-example")), QByteArray("\x00\x01raw", 5));
  // TIMESTAMP is not put back.
  EXPECT_FALSE(after->hasFormat(QStringLiteral("TIMESTAMP")));
}

TEST_F(Monitor, SomethingCopiedDuringTheReplacementIsNotOverwritten) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("older"));
  keyboard->onSend = [&](const std::vector<platform::SyntheticKey>& batch) {
    // New text copied at the paste differs from what the monitor put there, and the monitor leaves
    // that newer text in place.
    if (batch.size() == 4) clipboard->setText(QStringLiteral("copied meanwhile"));
  };
  EXPECT_TRUE(Call("replaceTypedCommand", Map({{"commandLength", int32_t{1}}, {"replacement", "new"}})).ok());
  EXPECT_EQ(clipboard->text(), "copied meanwhile");
}

TEST_F(Monitor, AnEmptyClipboardKeepsTheReplacement) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // With nothing on the clipboard before, there is nothing to put back, so the replacement text
  // stays.
  clipboard->clear();
  EXPECT_TRUE(Call("replaceTypedCommand", Map({{"commandLength", int32_t{0}}, {"replacement", "kept"}})).ok());
  EXPECT_EQ(clipboard->text(), "kept");
}

TEST_F(Monitor, ReplacementArgumentsFollowTheReadingRules) {
  struct Case {
    const char* what;
    EncodableValue arguments;
    int backspaces;
    QString pasted;
  };
  // The batch count is the Backspaces plus the release and paste batches. 0x100000002 keeps only
  // its low 32 bits, 2, so two erase batches and four batches in all. Negative, floating or
  // missing counts erase nothing, and a missing or non-text replacement still pastes empty text.
  const std::vector<Case> cases = {
      {"no Backspace for zero", Map({{"commandLength", int32_t{0}}, {"replacement", "a"}}), 0, "a"},
      {"none for a negative count", Map({{"commandLength", int32_t{-4}}, {"replacement", "a"}}), 0, "a"},
      {"the low 32 bits of a 64-bit count", Map({{"commandLength", int64_t{0x100000002}}, {"replacement", "a"}}), 2,
       "a"},
      {"a count that is no integer", Map({{"commandLength", 2.0}, {"replacement", "a"}}), 0, "a"},
      {"missing keys: nothing erased, an empty text pasted", Map({}), 0, ""},
      {"a replacement that is no text", Map({{"commandLength", int32_t{1}}, {"replacement", int32_t{7}}}), 1, ""},
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keyboard->batches.clear();
    clipboard->clear();
    // The placeholder shows whether a paste happened; an empty string instead means the paste
    // batch went out with empty text.
    QString atPaste = QStringLiteral("(no paste)");
    keyboard->onSend = [&](const std::vector<platform::SyntheticKey>& batch) {
      if (batch.size() == 4) atPaste = clipboard->text();
    };
    EXPECT_TRUE(Call("replaceTypedCommand", c.arguments).ok());
    ASSERT_EQ(keyboard->batches.size(), size_t(c.backspaces + 2)) << Describe(keyboard->batches);
    EXPECT_EQ(atPaste, c.pasted);
  }
}

TEST_F(Monitor, ReplacementArgumentsThatAreNoMapAreRefusedAndNothingIsTyped) {
  // A non-map argument is refused before any key is sent, unlike the per-field defaults above.
  const MethodReply reply = Call("replaceTypedCommand", EncodableValue("tea"));
  EXPECT_EQ(reply.kind, MethodReply::Kind::kError);
  EXPECT_EQ(reply.code, "bad_arguments");
  EXPECT_EQ(reply.message, "Replacement arguments missing.");
  EXPECT_TRUE(reply.details.IsNull());
  EXPECT_TRUE(keyboard->batches.empty());
}

TEST_F(Monitor, ASecondReplacementOrPassThroughWaitsItsTurn) {
  std::vector<std::string> replies;
  // Starts a call without running the loop, so all three calls are queued before any is served.
  auto call = [&](const char* name, std::string method, EncodableValue arguments) {
    app.InvokeMethod(method, std::move(arguments), [&, name](MethodReply r) {
      EXPECT_TRUE(r.ok());
      replies.push_back(name);
    });
  };
  call("first", "replaceTypedCommand", Map({{"commandLength", int32_t{1}}, {"replacement", "one"}}));
  call("pass", "passThroughConfirmKey", Map({{"confirmKey", int32_t{9}}}));
  call("second", "replaceTypedCommand", Map({{"commandLength", int32_t{2}}, {"replacement", "two"}}));
  ASSERT_TRUE(RunUntil([&] { return replies.size() == 3; }));
  // Replies and batches come in call order and never interleave: one erase for "one", the Tab
  // pass-through, then two erases for "two".
  EXPECT_EQ(replies, (std::vector<std::string>{"first", "pass", "second"}));
  EXPECT_EQ(Describe(keyboard->batches),
            "[+8 -8 ][-16 -18 -17 ][+17 +86 -86 -17 ]"
            "[+9 -9 ]"
            "[+8 -8 ][+8 -8 ][-16 -18 -17 ][+17 +86 -86 -17 ]");
}

TEST_F(Monitor, PassThroughSendsTheKeyItIsGivenOrEnter) {
  EXPECT_TRUE(Call("passThroughConfirmKey", Map({{"confirmKey", int32_t{9}}})).ok());
  EXPECT_TRUE(Call("passThroughConfirmKey", Map({{"confirmKey", int64_t{13}}})).ok());
  EXPECT_TRUE(Call("passThroughConfirmKey").ok());
  EXPECT_TRUE(Call("passThroughConfirmKey", Map({{"confirmKey", "9"}})).ok());
  // An int64 key is accepted. A missing or non-integer key falls back to 13, the code the Enter
  // confirmations report.
  EXPECT_EQ(Describe(keyboard->batches), "[+9 -9 ][+13 -13 ][+13 -13 ][+13 -13 ]");
}

// --- the confirming key held until the answer has done its work ---

TEST_F(Monitor, APassThroughLetsTheHeldKeyGoOnAsTyped) {
  Call("startMonitoring", Map({{"trigger", ";;"}}));
  // Runs once for Enter and once for Tab. releases is cleared each time, while batches must stay
  // empty throughout.
  for (int confirmKey : {13, 9}) {
    SCOPED_TRACE(confirmKey);
    keyboard->releases.clear();
    ASSERT_EQ(Press(confirmKey == 13 ? ";;nope\n" : ";;nope\t"), 1);
    EXPECT_TRUE(keyboard->holdingKeys);
    // The pass-through ends the hold with passSwallowedKey true, so the person's own key goes on
    // instead of a synthetic one.
    EXPECT_TRUE(Call("passThroughConfirmKey", Map({{"confirmKey", int32_t(confirmKey)}})).ok());
    EXPECT_EQ(keyboard->releases, std::vector<bool>{true});
    EXPECT_TRUE(keyboard->batches.empty()) << "the key the person typed goes on, not one of ours";
  }
}

TEST_F(Monitor, TheKeysTypedAfterTheConfirmationFollowThePasteOnceTheTargetReadsIt) {
  Call("startMonitoring", Map({{"trigger", ";;"}}));
  ASSERT_EQ(Press(";;tea\n"), 1);
  keyboard->onSend = [&](const std::vector<platform::SyntheticKey>& batch) {
    // Every batch, the paste included, is sent while the keys typed after the confirmation are
    // still held.
    EXPECT_TRUE(keyboard->holdingKeys) << "nothing typed since reaches the target before the paste";
    if (batch.size() == 4) QGuiApplication::clipboard()->text();  // the target reads the text
  };
  EXPECT_TRUE(Call("replaceTypedCommand", Map({{"commandLength", int32_t{5}}, {"replacement", "Hot water"}})).ok());
  EXPECT_EQ(keyboard->releases, std::vector<bool>{false}) << "the confirming key itself stays swallowed";
  // Five erase batches, the release batch and the paste make seven. The hold ends right after
  // them, with no retype batch because the target read the clipboard.
  EXPECT_EQ(keyboard->batchesAtRelease, 7u) << Describe(keyboard->batches);
  EXPECT_EQ(keyboard->batches.size(), 7u) << "nothing typed again: " << Describe(keyboard->batches);
}

TEST_F(Monitor, WhatWasErasedIsTypedAgainWhenNobodyReadsThePaste) {
  Call("startMonitoring", Map({{"trigger", ";;"}}));
  ASSERT_EQ(Press(";;tea\n"), 1);
  // Nobody reads the clipboard at the paste, so an eighth batch types ";;tea" again, down and up
  // per key, before the hold ends.
  EXPECT_TRUE(Call("replaceTypedCommand", Map({{"commandLength", int32_t{5}}, {"replacement", "Hot water"}})).ok());
  ASSERT_EQ(keyboard->batches.size(), 8u) << Describe(keyboard->batches);
  EXPECT_EQ(Describe({keyboard->batches.back()}), "[+186 -186 +186 -186 +84 -84 +69 -69 +65 -65 ]");
  EXPECT_EQ(keyboard->releases, std::vector<bool>{false});
  EXPECT_EQ(keyboard->batchesAtRelease, 8u) << "typed again before the keys typed since";
}

TEST_F(Monitor, AnAnswerThatComesTooLateChangesNothing) {
  ReplacementPauses pauses{std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(5)};
  // answerLimit bounds how long the monitor waits for the app's answer to a confirmation.
  pauses.answerLimit = std::chrono::milliseconds(20);
  MakeMonitor(pauses);
  Call("startMonitoring", Map({{"trigger", ";;"}}));
  ASSERT_EQ(Press(";;tea\n"), 1);
  // No answer comes, so once the limit passes the monitor ends the hold on its own and lets the
  // key go on.
  ASSERT_TRUE(RunUntil([&] { return !keyboard->releases.empty(); }));
  EXPECT_EQ(keyboard->releases, std::vector<bool>{true}) << "unanswered, the key goes on";

  // The late replacement still replies ok but sends nothing, because its confirmation was already
  // given up.
  EXPECT_TRUE(Call("replaceTypedCommand", Map({{"commandLength", int32_t{5}}, {"replacement", "Hot water"}})).ok());
  EXPECT_TRUE(keyboard->batches.empty()) << "a late answer erases nothing: " << Describe(keyboard->batches);

  // The next confirmation is answered as usual.
  ASSERT_EQ(Press(";;tea\n"), 1);
  EXPECT_TRUE(Call("passThroughConfirmKey", Map({{"confirmKey", int32_t{13}}})).ok());
  // The second release comes from the pass-through answer, not from the limit.
  EXPECT_EQ(keyboard->releases, (std::vector<bool>{true, true}));
}

TEST_F(Monitor, ATerminalPastesWithShiftInsert) {
  keyboard->terminal = true;
  EXPECT_TRUE(Call("replaceTypedCommand", Map({{"commandLength", int32_t{1}}, {"replacement", "x"}})).ok());
  // With a terminal focused, the paste batch uses the chord the test name gives; the erase and
  // release batches are unchanged.
  EXPECT_EQ(Describe(keyboard->batches), "[+8 -8 ][-16 -18 -17 ][+16 +45 -45 -16 ]");
}

TEST_F(Monitor, QuittingDuringTheRestorePausePutsTheClipboardBackAtOnce) {
  // A one-minute third pause keeps the monitor waiting before it restores the clipboard.
  ReplacementPauses pauses{std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::minutes(1)};
  MakeMonitor(pauses);
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("older"));
  Call("startMonitoring", Map({{"trigger", ";;"}}));
  ASSERT_EQ(Press(";;tea\n"), 1);
  keyboard->onSend = [&](const std::vector<platform::SyntheticKey>& batch) {
    // Reading at the paste keeps the monitor from typing the command again.
    if (batch.size() == 4) clipboard->text();
  };
  std::optional<MethodReply> reply;
  app.InvokeMethod("replaceTypedCommand",
                   Map({{"commandLength", int32_t{5}}, {"replacement", "Hot water"}}),
                   [&](MethodReply r) { reply = std::move(r); });
  // The hold ends before the restore. So when the release is seen, the clipboard still holds the
  // replacement and no reply has come.
  ASSERT_TRUE(RunUntil([&] { return !keyboard->releases.empty(); }));
  EXPECT_EQ(clipboard->text(), "Hot water");
  EXPECT_FALSE(reply) << "answered only once the clipboard is back";

  // FinishNow cuts the wait short: the old text is back at once and the pending reply follows.
  monitor->FinishNow();
  EXPECT_EQ(clipboard->text(), "older");
  ASSERT_TRUE(RunUntil([&] { return reply.has_value(); }));
  EXPECT_TRUE(reply->ok());
}

TEST_F(Monitor, WindowCommandsWithoutAMainWindowStillSucceedAndOthersAreNotImplemented) {
  QWidget focused;
  // A focused window of the test's own shows that, with no main window, the commands never act on
  // whatever has the focus.
  focused.show();
  focused.activateWindow();
  EXPECT_TRUE(Call("minimizeWindow").ok());
  EXPECT_TRUE(Call("closeWindow").ok());
  // Gives any deferred window work time to run before the checks.
  marrowvane::test::RunFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(focused.isMinimized()) << "never the window that has the focus";
  EXPECT_TRUE(focused.isVisible());
  EXPECT_EQ(Call("somethingElse").kind, MethodReply::Kind::kNotImplemented);
}

TEST_F(Monitor, TheLiveMonitorIsTheOneThatServesTheKeyboard) {
  // The fixture's monitor is the most recently made one, so it is the active one.
  EXPECT_EQ(KeyboardTriggerMonitor::activeMonitor(), monitor.get());
  Call("startMonitoring", Map({{"trigger", ";;"}}));
  {
    auto log = std::make_shared<KeyboardLog>();
    MessengerLink other;
    // Making another monitor makes that one active.
    KeyboardTriggerMonitor newer(&other.host(), std::make_unique<RecordingKeyboard>(log));
    EXPECT_EQ(KeyboardTriggerMonitor::activeMonitor(), &newer);
    // Press drives the older monitor's keyboard handler, which now does nothing.
    Press(";;tea");
    EXPECT_FALSE(monitor->keyState().capturing) << "an older monitor's keyboard serves nobody";
  }
  // The live one is gone; the older monitor does not take over.
  EXPECT_EQ(KeyboardTriggerMonitor::activeMonitor(), nullptr);
  // After the newer monitor is gone, none is active and the older monitor still ignores keys.
  Press(";;tea");
  EXPECT_FALSE(monitor->keyState().capturing);
  // Destroying the older, inactive monitor also leaves no active monitor.
  monitor.reset();
  EXPECT_EQ(KeyboardTriggerMonitor::activeMonitor(), nullptr);
}

// --- the real keyboard where there is no desktop ---

TEST(MonitorWithoutADisplay, StartMonitoringAnswersFalseAndTheRestStillWorks) {
  const QByteArray display = qgetenv("DISPLAY");
  // DISPLAY is saved and removed so the monitor's real keyboard cannot start.
  unsetenv("DISPLAY");
  MessengerLink link;
  // Built without a keyboard argument, so it uses the real one.
  KeyboardTriggerMonitor monitor(&link.host());
  monitor.Listen();
  MethodChannel app(&link.app(), KeyboardTriggerMonitor::kChannel);
  std::vector<MethodReply> replies;
  app.InvokeMethod("startMonitoring", EncodableValue(EncodableMap{{EncodableValue("trigger"), EncodableValue(";;")}}),
                   [&](MethodReply r) { replies.push_back(r); });
  // A pass-through without arguments still replies ok with no desktop.
  app.InvokeMethod("passThroughConfirmKey", {}, [&](MethodReply r) { replies.push_back(r); });
  app.InvokeMethod("stopMonitoring", {}, [&](MethodReply r) { replies.push_back(r); });
  ASSERT_TRUE(RunUntil([&] { return replies.size() == 3; }));
  // DISPLAY is put back, only if it was set, before the checks, so later tests see the environment
  // as it was.
  if (!display.isNull()) setenv("DISPLAY", display.constData(), 1);
  EXPECT_EQ(replies[0].value, EncodableValue(false));
  EXPECT_TRUE(replies[1].ok());
  EXPECT_TRUE(replies[2].ok());
}

// --- the window commands on the program's own window ---

TEST(MonitorWindowCommands, ActOnTheProgramsMainWindowNotOnTheFocusedOne) {
  // A real HostWindow over the fake app, so ProgramMainWindow has a window to find.
  HostWindow window(EngineProject::InFolder(FAKE_APP_FOLDER));
  ASSERT_TRUE(window.OpenWindow("Marrowvane", QPoint(10, 10), QSize(640, 480)));
  ASSERT_TRUE(RunUntil([&] { return window.GetHandle() && window.GetHandle()->isVisible(); }));
  EXPECT_EQ(ProgramMainWindow(), window.GetHandle());

  QWidget other;
  other.setWindowTitle("another window");
  other.show();
  // Another window takes the focus, so the commands must pick the main window rather than that
  // one.
  other.activateWindow();

  // The channel sits on the window's own engine messenger, where its replies come from.
  MethodChannel app(&window.viewController()->engine()->messenger(), KeyboardTriggerMonitor::kChannel);
  std::vector<MethodReply> replies;
  app.InvokeMethod("minimizeWindow", {}, [&](MethodReply r) { replies.push_back(r); });
  ASSERT_TRUE(RunUntil([&] { return replies.size() == 1; }));
  EXPECT_TRUE(replies[0].ok());
  EXPECT_TRUE(window.GetHandle()->isMinimized());
  EXPECT_FALSE(other.isMinimized());

  app.InvokeMethod("closeWindow", {}, [&](MethodReply r) { replies.push_back(r); });
  // The close is seen once the handle becomes null.
  ASSERT_TRUE(RunUntil([&] { return replies.size() == 2 && !window.GetHandle(); }));
  EXPECT_TRUE(replies[1].ok());
  EXPECT_TRUE(other.isVisible());
}

}  // namespace
