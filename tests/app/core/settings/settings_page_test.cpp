/*
 * Exercises the settings page and the home screen's settings feature against a real settings
 * store: each test seeds keys with set(), opens a SettingsPage through open(), drives its widgets
 * by object name, then checks the stored keys, the page state and the message bar.
 * FakeSecurityQuestions scripts answers, prompts and cancels and records what was asked, so
 * set-up, confirmation, prompt changes and the three-wrong-answer lockout can be traced. Every
 * clock lambda reads now_, which makes lockout times exact. HomeSettingsTest adds a
 * GatedHomeContext and HomeSettings to check what the home screen takes after save or back, and
 * HomeScreenSettingsTest watches a saved trigger restart the real monitor.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <SQLiteCpp/SQLiteCpp.h>
#include <functional>

#include "app/core/settings/home_settings.h"
#include "app/core/trigger/keyboard_trigger_client.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/security/security_gate.h"
#include "app/core/security/security_setup.h"
#include "app/core/settings/settings_page.h"
#include "app/core/settings/settings_values.h"
#include "app/core/widgets/toggle_switch.h"
#include "dialog_driver.h"
#include "engine/method_channel.h"
#include "tests/app/core/fake_feature_questions.h"
#include "tests/app/core/feature_fixture.h"
#include "tests/app/core/home_fixture.h"
#include "test_support.h"
#include "tests/app/app_theme_environment.h"

using namespace marrowvane;
using namespace marrowvane::test;
namespace settings = marrowvane::app_settings;
namespace values = marrowvane::settings_values;

namespace {

// Fixed time handed out by every clock in these tests; a lockout started now is expected to end at
// kNow + kDay.
constexpr qint64 kNow = 1'772'000'000'000;
// Milliseconds in 24 hours, the lockout length the page's message names.
constexpr qint64 kDay = 86'400'000;
// Passed as defaultDownloadUrl; it is what the address field shows when the stored address is
// missing or blank.
const QString kMakersPage = "https://maker.example/downloads/";

// Waits until nothing is queued and nothing is leaving, so currentText is the last message and not
// one still animating out.
QString lastMessage(MessageBar* bar) {
  EXPECT_TRUE(RunUntil([bar] { return bar->queuedCount() == 0 && !bar->isLeaving(); }));
  return bar->currentText();
}

// Finds a widget by object name; when absent the failure carries the name and nullptr is still
// returned.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QLatin1String(name));
  EXPECT_TRUE(child) << name;
  return child;
}

// A home screen that records how its gate was asked and lets a test put the real gate
// behind it.
class GatedHomeContext : public FakeHomeContext {
 public:
  using FakeHomeContext::FakeHomeContext;
  // One entry per requestUnlock call, holding alwaysAsk exactly as the caller passed it.
  std::vector<bool> alwaysAsked;
  // While null, unlockAnswer decides; once set, the real gate answers and its lockout state
  // applies.
  SecurityGateFeature* gate = nullptr;

  // Counts and records before deciding, so refused requests are recorded too.
  QCoro::Task<bool> requestUnlock(bool alwaysAsk) override {
    ++unlockAsked;
    alwaysAsked.push_back(alwaysAsk);
    if (!gate) co_return unlockAnswer;
    co_return co_await gate->requestUnlock(alwaysAsk);
  }
};

class SettingsPageTest : public FeatureFixture {
 public:
  // Short enter and exit times let messages settle quickly, while the long display time keeps the
  // last one current while a test reads it.
  static void SetUpTestSuite() {
    MessageBar::setTiming({.enterMs = 5, .displayMs = 4000, .exitMs = 5});
  }
  // The page is given pointers to the fixture's store and questions_, so it is destroyed before
  // the fixture tears them down.
  void TearDown() override {
    page_.reset();
    FeatureFixture::TearDown();
  }

  // The clock lambda reads now_ on each call, so a test that moves now_ moves the page's time; a
  // zero closeDelay makes finished fire without waiting.
  SettingsPage::Services services() {
    SettingsPage::Services services;
    services.store = &store();
    services.questions = &questions_;
    services.clock = [this] { return now_; };
    services.defaultDownloadUrl = kMakersPage;
    services.closeDelay = std::chrono::milliseconds(0);
    return services;
  }
  // The page as it opens, once the stored values are in its fields.
  SettingsPage& open(const QString& sortMode = "alphabetical") {
    // Replaces any earlier page; sortMode is the value the home screen would pass in.
    page_ = std::make_unique<SettingsPage>(sortMode, services());
    page_->resize(900, 700);
    page_->show();
    // Waiting on userNumber as well as loading makes sure the identity values are made and shown
    // before the test acts.
    EXPECT_TRUE(RunUntil([this] { return !page_->state().loading && !page_->state().userNumber.isEmpty(); }));
    return *page_;
  }
  // Stores a prompt, a fresh salt and the hash of the normalized answer, which the page reads as
  // set up; kEditProtection is left alone so each test chooses whether protection is on.
  void setUpProtection(const QString& prompt, const QString& answer) {
    const QString salt = createSalt();
    set(settings::kSecurityQuestion, prompt);
    set(settings::kSecurityAnswerSalt, salt);
    set(settings::kSecurityAnswerHash, hashPassword(normalizedSecurityAnswer(answer), salt));
  }
  // Sets the text directly instead of typing it, so key-by-key input handling is skipped.
  void type(const char* field, const QString& text) { Child<QLineEdit>(*page_, field)->setText(text); }
  // Picks the entry by its item data, not its label, and emits activated by hand because
  // setCurrentIndex does not emit it.
  void choose(const char* field, const QString& value) {
    auto* combo = Child<QComboBox>(*page_, field);
    const int index = combo->findData(value);
    // A failed ASSERT here returns only from this helper; the calling test goes on.
    ASSERT_GE(index, 0) << value.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  QString shown(const char* field) { return Child<QLineEdit>(*page_, field)->text(); }
  // The last message shown, once those before it have left the bar.
  QString message() { return lastMessage(page_->messageBar()); }
  // Clicks the switch and waits for the dialogs it opened (it is disabled meanwhile).
  void toggleProtection() {
    // The switch stays disabled while its dialogs run, so waiting for it to be enabled waits for
    // the whole exchange.
    auto* toggle = Child<ToggleSwitch>(*page_, "protectionSwitch");
    toggle->click();
    EXPECT_TRUE(RunUntil([toggle] { return toggle->isEnabled(); }));
  }
  // "Save Settings"; true when the page then closed with yes.
  bool save() {
    // Filled by the finished signal; stays invalid if the page did not close.
    QVariant result;
    bool finished = false;
    const QMetaObject::Connection connection =
        QObject::connect(page_.get(), &AppPage::finished, [&](const QVariant& r) {
          finished = true;
          result = r;
        });
    // Awaiting the coroutine covers the whole save, including any refusal, before the result is
    // read.
    Await(page_->saveSettings());
    QObject::disconnect(connection);
    // A refused save never emits finished, so it returns false even though saveSettings completed.
    return finished && result == QVariant(true);
  }

  // Scripted answers, prompts and cancels; asked records each dialog in order.
  FakeSecurityQuestions questions_;
  std::unique_ptr<SettingsPage> page_;
  qint64 now_ = kNow;
};

// --- loading ---

TEST_F(SettingsPageTest, EachStoredValueLoadsByItsReadingRule) {
  set(settings::kUserName, " Ada ");
  set(settings::kEmail, "ada@example.com");
  set(settings::kDownloadUrl, "  https://files.example/quon/  ");
  set(settings::kGlobalTrigger, "abcdefg");  // longer than a user can type: loads unchanged
  set(settings::kLeftCopyAction, "CLOSE");
  set(settings::kFloatingButtonEnabled, "true");
  open("folder");  // no "sort_mode" stored: the home screen's

  // The loaded values; the checks below compare them with what each widget shows.
  const SettingsValues& v = page_->state().values;
  // The name is shown untrimmed on load; trimming happens only when saving.
  EXPECT_EQ(shown("userName"), " Ada ");
  EXPECT_EQ(shown("email"), "ada@example.com");
  EXPECT_EQ(shown("organization"), "");
  // The address, unlike the name, is trimmed as it loads.
  EXPECT_EQ(shown("downloadUrl"), "https://files.example/quon/");
  EXPECT_EQ(shown("globalTrigger"), "abcdefg");
  // The counter reports the real length over the limit, so a longer stored trigger reads 7/5.
  EXPECT_EQ(Child<QLabel>(*page_, "triggerCounter")->text(), "7/5");
  // "CLOSE" is not taken as "close": the stored text must match exactly or the action falls back
  // to copy.
  EXPECT_EQ(v.leftCopyAction, "copy");
  EXPECT_EQ(Child<QComboBox>(*page_, "leftCopyAction")->currentText(), "Copy");
  EXPECT_EQ(v.sortMode, "folder");
  EXPECT_EQ(Child<QComboBox>(*page_, "sortMode")->currentText(), "Folder");
  EXPECT_TRUE(v.floatingButtonEnabled);
  EXPECT_FALSE(v.protectionOn);
  EXPECT_FALSE(Child<ToggleSwitch>(*page_, "protectionSwitch")->isChecked());
}

TEST_F(SettingsPageTest, TheWheelOverADropDownScrollsTheFormAndChangesNoSetting) {
  open();
  // 300 pixels high makes the form taller than its view, so the vertical bar gets a range.
  page_->resize(900, 300);  // short enough for the form to scroll
  // Lets the resize and layout finish before the scroll range is read.
  RunFor(std::chrono::milliseconds(20));
  auto* form = page_->findChild<QScrollArea*>();
  ASSERT_TRUE(form);
  QScrollBar* scroll = form->verticalScrollBar();
  // Without a scroll range the wheel could not move the form, and the check below would prove
  // nothing.
  ASSERT_GT(scroll->maximum(), 0);
  for (const char* name : {"sortMode", "leftCopyAction"}) {
    SCOPED_TRACE(name);
    auto* combo = Child<QComboBox>(*page_, name);
    // Brings the drop-down under the wheel, which may itself move the bar; the start value is read
    // after this.
    form->ensureWidgetVisible(combo);
    const QString before = combo->currentText();
    const int scrolled = scroll->value();
    // Wheels up when there is room above, else down, so the form can always move.
    test::Wheel(combo, scrolled > scroll->minimum() ? 1 : -1);
    // The wheel must have gone to the scroll area, not the drop-down.
    EXPECT_NE(scroll->value(), scrolled);
    EXPECT_EQ(combo->currentText(), before);
    EXPECT_FALSE(combo->hasFocus()) << "the wheel gives no focus either";
  }
}

// A blank stored address and an empty stored trigger both count as missing.
TEST_F(SettingsPageTest, MissingOrEmptyValuesShowTheirDefaults) {
  set(settings::kDownloadUrl, "   ");
  set(settings::kGlobalTrigger, "");
  open();
  // The address "   " trims to empty and so shows the default page.
  EXPECT_EQ(shown("downloadUrl"), kMakersPage);
  // An empty trigger shows the default ";;", whose counter then reads 2/5.
  EXPECT_EQ(shown("globalTrigger"), ";;");
  EXPECT_EQ(Child<QLabel>(*page_, "triggerCounter")->text(), "2/5");
  EXPECT_EQ(page_->state().values.leftCopyAction, "copy");
}

// Only the older password keys exist here, with protection on.
TEST_F(SettingsPageTest, ProtectionOnWithOnlyTheOlderPasswordIsMovedAsItLoads) {
  set(settings::kEditProtection, "true");
  set(settings::kPasswordHash, "oldhash");
  set(settings::kPasswordSalt, "oldsalt");
  open();
  // The page takes the older keys as a finished set-up.
  EXPECT_TRUE(page_->state().values.protectionOn);
  EXPECT_TRUE(page_->state().values.protectionSetUp);
  // With no prompt stored the label shows the fixed "Enter your password".
  EXPECT_EQ(Child<QLabel>(*page_, "currentPrompt")->text(), "Enter your password");
  EXPECT_TRUE(Child<QWidget>(*page_, "changeSecurityPrompt")->isVisibleTo(page_.get()));
  // The older hash is copied into the answer hash during loading, before any save.
  EXPECT_EQ(setting(settings::kSecurityAnswerHash), "oldhash");
}

// --- the typed trigger's limit ---

TEST_F(SettingsPageTest, TheTriggerFieldStopsAtFiveCharactersButKeepsALongerStoredOne) {
  open();
  auto* field = Child<QLineEdit>(*page_, "globalTrigger");
  // Starts from empty so the eight typed keys meet the limit of five.
  field->clear();
  QTest::keyClicks(field, "abcdefgh");
  // Typing stops at five characters; the last three are dropped.
  EXPECT_EQ(field->text(), "abcde");
  EXPECT_EQ(Child<QLabel>(*page_, "triggerCounter")->text(), "5/5");

  // Reopens with a seven-character trigger already stored.
  page_.reset();
  set(settings::kGlobalTrigger, "abcdefg");
  open();
  field = Child<QLineEdit>(*page_, "globalTrigger");
  field->setFocus();
  // Moves the cursor to the end without selecting, so new keys append.
  field->end(false);
  // At seven characters typing adds nothing; the stored text is not cut to five.
  QTest::keyClick(field, Qt::Key_X);  // no room to grow
  EXPECT_EQ(field->text(), "abcdefg");
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClick(field, Qt::Key_Backspace);
  // After two backspaces the text is five long and the limit stays at five.
  QTest::keyClick(field, Qt::Key_X);  // the limit followed it down to 5
  EXPECT_EQ(field->text(), "abcde");
}

// --- saving ---

TEST_F(SettingsPageTest, EachSaveRule) {
  using Stored = std::vector<std::pair<QLatin1String, std::optional<QString>>>;
  // One save scenario: what to store first, what to do on the page, and the expected keys, message
  // and close.
  struct Case {
    const char* what;
    std::function<void(SettingsPageTest&)> before;  // stored before the page opens
    std::function<void(SettingsPageTest&)> edit;    // done on the page
    // std::nullopt means the key must be absent from the table.
    Stored stored;                                   // the keys' values afterwards
    QString message;                                 // what the page said
    bool closes;
  };
  // Used where a case needs no set-up or no edit.
  const auto nothing = [](SettingsPageTest&) {};
  // The two messages a successful save ends with, depending on whether protection stays on.
  const QString saved = "Security protection saved.", off = "Security protection turned off.";
  const std::vector<Case> cases = {
      {"an empty trigger is refused", nothing,
       [](auto& t) {
         // The empty trigger refuses the save, so the typed name must not reach the store.
         t.type("globalTrigger", "");
         t.type("userName", "Ada");
       },
       {{settings::kUserName, std::nullopt}}, "Enter a global trigger.", false},
      {"a stored trigger of six must be shortened first", [](auto& t) { t.set(settings::kGlobalTrigger, "abcdef"); },
       nothing, {{settings::kEmail, std::nullopt}}, "Use a trigger with 1 to 5 characters.", false},
      {"protection on but not set up is refused", [](auto& t) { t.set(settings::kEditProtection, "true"); },
       [](auto& t) { t.type("userName", "Ada"); }, {{settings::kUserName, std::nullopt}},
       "Set up a Security Prompt and Security Answer first.", false},
      {"texts are trimmed, the address gets its /, the trigger is kept as typed", nothing,
       [](auto& t) {
         // Leading and trailing spaces go from name, e-mail, organization and address, but not
         // from the trigger.
         t.type("userName", "  Ada Lovelace ");
         t.type("email", " ada@example.com ");
         t.type("organization", " Analytical ");
         // No trailing slash here; the save adds one.
         t.type("downloadUrl", "  https://files.example/quon  ");
         // The leading space stays, making a three-character trigger.
         t.type("globalTrigger", " ;;");
         t.choose("sortMode", "folder");
         t.choose("leftCopyAction", "close");
       },
       {{settings::kUserName, "Ada Lovelace"},
        {settings::kEmail, "ada@example.com"},
        {settings::kOrganization, "Analytical"},
        {settings::kDownloadUrl, "https://files.example/quon/"},
        {settings::kGlobalTrigger, " ;;"},
        {settings::kSortMode, "folder"},
        {settings::kLeftCopyAction, "close"},
        {settings::kFloatingButtonEnabled, "false"},
        {settings::kEditProtection, "false"}},
       off, true},
      {"an address with its / stays; a trigger of five", nothing,
       [](auto& t) {
         // An address already ending in "/" gets no second one.
         t.type("downloadUrl", "https://files.example/q/");
         // Exactly five characters, the most a save accepts.
         t.type("globalTrigger", ",,abc");
       },
       {{settings::kDownloadUrl, "https://files.example/q/"}, {settings::kGlobalTrigger, ",,abc"}}, off, true},
      {"an emptied address and e-mail store the empty text", [](auto& t) { t.set(settings::kEmail, "ada@example.com"); },
       [](auto& t) {
         // On save a blank address stores empty text, though on load a blank one shows the
         // default.
         t.type("downloadUrl", "   ");
         t.type("email", "");
       },
       {{settings::kDownloadUrl, ""}, {settings::kEmail, ""}}, off, true},
      {"what was shown and not touched goes back as it was",
       [](auto& t) {
         t.set(settings::kSortMode, "newest");  // no entry of the drop-down
         t.set(settings::kFloatingButtonEnabled, "true");
       },
       nothing,
       {{settings::kDownloadUrl, kMakersPage},
        {settings::kSortMode, "newest"},
        {settings::kFloatingButtonEnabled, "true"},
        {settings::kGlobalTrigger, ";;"},
        {settings::kLeftCopyAction, "copy"}},
       off, true},
      {"protection that stays on is written with its message",
       [](auto& t) {
         // Protection on and set up: the save keeps it on and reports saved.
         t.set(settings::kEditProtection, "true");
         t.setUpProtection("Favorite color?", "Blue");
       },
       nothing, {{settings::kEditProtection, "true"}, {settings::kSecurityQuestion, "Favorite color?"}}, saved, true},
  };
  // Each case starts from an empty table and a fresh page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old page goes first, before its rows are deleted and the new page opens.
    page_.reset();
    // Removes every stored row, so each case's before step is the only stored state.
    Await(store().run([](SQLite::Database& db) { db.exec("DELETE FROM app_settings"); }));
    c.before(*this);
    open();
    c.edit(*this);
    // A refused save must not close the page; an accepted one must close it with true.
    EXPECT_EQ(save(), c.closes);
    // An optional holding a value is compared with the stored text; nullopt checks the key is
    // absent.
    for (const auto& [key, value] : c.stored) EXPECT_EQ(setting(key), value) << key.data();
    EXPECT_EQ(message(), c.message);
    // The saving flag is cleared after refusals and writes alike.
    EXPECT_FALSE(page_->state().saving);
    if (!c.closes) {
      EXPECT_FALSE(setting(settings::kOrganization));  // nothing at all was written
    }
  }
}

// Protection is turned off through the switch and then saved.
TEST_F(SettingsPageTest, SavingWithProtectionOffEmptiesEveryProtectionKey) {
  set(settings::kEditProtection, "true");
  // Stores the prompt, salt and hash; kEditProtection above makes it on.
  setUpProtection("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "1");
  set(settings::kPasswordHash, "oldhash");
  set(settings::kPasswordSalt, "oldsalt");
  open();
  // "blue" is accepted for "Blue" because answers are compared in normalized form.
  questions_.answers = {"blue"};
  toggleProtection();
  // The number after the prompt matches the stored attempts used: 1 here, 0 in the prompt-change
  // test below.
  EXPECT_EQ(questions_.asked, std::vector<QString>{"confirm:Favorite color?:1"});
  EXPECT_FALSE(page_->state().values.protectionOn);
  // Turning the switch off changed only the page; this save writes it.
  EXPECT_TRUE(save());
  EXPECT_EQ(message(), "Security protection turned off.");
  for (QLatin1String key : {settings::kSecurityQuestion, settings::kSecurityAnswerSalt, settings::kSecurityAnswerHash,
                            settings::kSecurityLockoutUntil, settings::kPasswordSalt, settings::kPasswordHash})
    EXPECT_EQ(setting(key), "") << key.data();
  // The attempt count is reset to "0" rather than emptied like the other keys.
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "0");
  EXPECT_EQ(setting(settings::kEditProtection), "false");
  // After the save the page's own state no longer counts protection as set up.
  EXPECT_FALSE(page_->state().values.protectionSetUp);
}

TEST_F(SettingsPageTest, AFailedWriteStaysOnThePageAndSaysWhy) {
  open();
  type("userName", "Ada");
  // The table goes away after loading, so only the write can fail.
  Await(store().run([](SQLite::Database& db) { db.exec("DROP TABLE app_settings"); }));
  EXPECT_FALSE(save());
  // The store's error text is passed through after a fixed lead-in.
  EXPECT_EQ(message(), "Could not save settings: no such table: app_settings");
  EXPECT_FALSE(page_->state().saving);
  // The button is enabled again so the user can retry.
  EXPECT_TRUE(Child<QPushButton>(*page_, "saveSettings")->isEnabled());
  EXPECT_FALSE(page_->isFinished());
}

TEST_F(SettingsPageTest, BackStoresNothing) {
  open();
  type("userName", "Ada");
  type("globalTrigger", ",,");
  // Back closes the page without writing either typed value.
  Child<QToolButton>(*page_, "back")->click();
  EXPECT_TRUE(page_->isFinished());
  EXPECT_FALSE(setting(settings::kUserName));
  EXPECT_FALSE(setting(settings::kGlobalTrigger));
}

// --- the protection switch and the prompt ---

TEST_F(SettingsPageTest, TurningProtectionOnSetsUpAPromptFirstAndCancellingLeavesItOff) {
  open();
  // questions_.prompts is empty, so the set-up dialog ends cancelled.
  toggleProtection();  // the set-up dialog is cancelled
  // Turning on with nothing set up asks for a set-up before anything else.
  EXPECT_EQ(questions_.asked, std::vector<QString>{"setUp"});
  EXPECT_FALSE(page_->state().values.protectionOn);
  EXPECT_FALSE(Child<ToggleSwitch>(*page_, "protectionSwitch")->isChecked());
  // A cancelled set-up stores no prompt.
  EXPECT_FALSE(setting(settings::kSecurityQuestion));

  // The prompt has spaces around it; the label below shows it trimmed.
  questions_.prompts = {{" Favorite color? ", "Blue"}};
  toggleProtection();
  EXPECT_TRUE(page_->state().values.protectionOn);
  EXPECT_TRUE(Child<ToggleSwitch>(*page_, "protectionSwitch")->isChecked());
  EXPECT_EQ(Child<QLabel>(*page_, "currentPrompt")->text(), "Favorite color?");
  EXPECT_FALSE(setting(settings::kEditProtection));  // the switch changes only the page
  EXPECT_TRUE(save());
  // The save message names protection as saved because it is now on.
  EXPECT_EQ(message(), "Security protection saved.");
  EXPECT_EQ(setting(settings::kEditProtection), "true");
  // The stored prompt is trimmed as well.
  EXPECT_EQ(setting(settings::kSecurityQuestion), "Favorite color?");
}

// A prompt and answer exist but kEditProtection is not set.
TEST_F(SettingsPageTest, AProtectionSetUpButLeftOffIsTurnedOnWithoutAQuestion) {
  setUpProtection("Favorite color?", "Blue");
  open();
  toggleProtection();
  EXPECT_TRUE(page_->state().values.protectionOn);
  // Turning on an existing set-up needs no answer and no new prompt.
  EXPECT_TRUE(questions_.asked.empty());
}

TEST_F(SettingsPageTest, WrongAnswersKeepProtectionOnAndCountTowardTheGatesLockout) {
  set(settings::kEditProtection, "true");
  // Protection is on, so turning it off needs the answer.
  setUpProtection("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "1");  // one wrong answer given at the gate
  open();
  questions_.answers = {"red"};  // then Cancel
  toggleProtection();
  EXPECT_TRUE(page_->state().values.protectionOn);
  // The wrong answer is written to the store at once, raising the gate's shared count from 1 to 2.
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "2");

  questions_.answers = {"green"};  // the third in all
  toggleProtection();
  EXPECT_TRUE(page_->state().values.protectionOn);
  // The third wrong answer starts the lockout: kNow + kDay, stored as text.
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), QString::number(kNow + kDay));
  EXPECT_EQ(message(), "Security locked for 24 hours. QUON remains available for viewing.");

  // The gate of the home screen sees the same lockout.
  SecurityGate::Options options;
  // A gate built separately, on the same store, with the same questions and clock.
  options.questions = &questions_;
  options.clock = [this] { return now_; };
  SecurityGate gate(options);
  // Attached to the fixture's home screen so it reads the same stored keys.
  gate.attach(&home());
  home().state().securityEnabled = true;
  // Even with always-ask set, the lockout refuses without asking the answer.
  EXPECT_FALSE(Await(gate.requestUnlock(true)));
  EXPECT_EQ(questions_.asked.back(), "locked");

  // And the page refuses security changes until it ends.
  questions_.asked.clear();
  // While locked the switch asks nothing and protection stays on.
  toggleProtection();
  EXPECT_TRUE(page_->state().values.protectionOn);
  EXPECT_TRUE(questions_.asked.empty());
  // Only the start is checked; the rest names the end time.
  EXPECT_TRUE(message().startsWith("Security changes are locked until ")) << message().toStdString();
}

// Cancel pressed while the third wrong answer is being checked: the lockout it starts
// is shown on the page as well.
TEST_F(SettingsPageTest, CancelWhileTheThirdWrongAnswerIsCheckedStillSaysItLocked) {
  set(settings::kEditProtection, "true");
  // Two attempts used, so the one answer below is the third.
  setUpProtection("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "2");
  open();
  questions_.answers = {"green"};
  // The fake cancels while the answer is being checked, after it was given.
  questions_.cancelWhileChecking = true;
  toggleProtection();
  EXPECT_TRUE(page_->state().values.protectionOn);
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), QString::number(kNow + kDay));
  EXPECT_EQ(message(), "Security locked for 24 hours. QUON remains available for viewing.");
}

// A write refused halfway leaves the protection keys as they were: a new salt is never
// stored without its hash, and protection is never half turned off.
TEST_F(SettingsPageTest, ProtectionChangesAreStoredWholeOrNotAtAll) {
  set(settings::kEditProtection, "true");
  setUpProtection("Favorite color?", "Blue");
  // The keys a protection change touches, read before and after each refused write.
  const std::vector<QLatin1String> keys{settings::kEditProtection,    settings::kSecurityQuestion,
                                        settings::kSecurityAnswerSalt, settings::kSecurityAnswerHash,
                                        settings::kSecurityAttemptsUsed, settings::kPasswordHash};
  // A missing key reads as "(none)", so a key appearing or vanishing changes the list.
  const auto stored = [&] {
    QStringList all;
    for (QLatin1String key : keys) all.append(setting(key).value_or("(none)"));
    return all;
  };
  const QStringList before = stored();
  // Installs a SQLite trigger that aborts any insert of one key; the one from the previous case is
  // dropped first.
  const auto refuse = [&](const std::string& key) {
    Await(store().run([key](SQLite::Database& db) {
      db.exec("DROP TRIGGER IF EXISTS refuse");
      // The key is placed into the SQL text as given; the names used here are fixed literals.
      db.exec("CREATE TRIGGER refuse BEFORE INSERT ON app_settings WHEN NEW.setting_key = '" + key +
              "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }));
  };
  const QString prompt = "New?", answer = "Green";
  // Values with protection left at its default; the case named turned off stores them.
  SettingsValues off;
  off.sortMode = "alphabetical";
  off.leftCopyAction = "copy";
  off.globalTrigger = ";;";
  // Each case refuses one key and runs one protection write directly against the store.
  const struct {
    const char* name;
    const char* refused;
    std::function<QCoro::Task<>()> change;
  } cases[] = {
      {"set-up", "security_answer_hash",
       [&]() -> QCoro::Task<> { co_await storeInitialProtection(store(), prompt, answer); }},
      {"set-up, last key", "password_hash",
       [&]() -> QCoro::Task<> { co_await storeInitialProtection(store(), prompt, answer); }},
      {"change", "security_answer_hash",
       [&]() -> QCoro::Task<> { co_await storeNewSecurityPrompt(store(), prompt, answer); }},
      {"turned off", "password_hash", [&]() -> QCoro::Task<> { co_await values::storeSettingsValues(store(), off); }},
  };
  // Every case starts from the same stored keys, since a failure must change nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refuse(c.refused);
    // FailureOf gives the error text; "refused" comes from the trigger's RAISE.
    EXPECT_NE(FailureOf(c.change()).find("refused"), std::string::npos);
    // The snapshot must match the one taken before any case ran.
    EXPECT_EQ(stored(), before);
  }
  // The answer set up before still opens.
  const StoredProtection protection = Await(readStoredProtection(store()));
  // Proves the old salt and hash still belong together after every refused write.
  EXPECT_EQ(hashPassword(normalizedSecurityAnswer("Blue"), protection.salt), protection.hash);
}

TEST_F(SettingsPageTest, ChangingThePromptAsksTheAnswerThenShowsTheNewPrompt) {
  set(settings::kEditProtection, "true");
  setUpProtection("Favorite color?", "Blue");
  open();
  // Upper-case "BLUE" still matches, since the answer is normalized before comparing.
  questions_.answers = {"BLUE"};
  // The new prompt has spaces around it; the label below shows it trimmed.
  questions_.prompts = {{"  Pet's name? ", "Rex"}};
  Child<QPushButton>(*page_, "changeSecurityPrompt")->click();
  auto* prompt = Child<QLabel>(*page_, "currentPrompt");
  // The change runs through dialogs asynchronously, so the test waits for the label.
  ASSERT_TRUE(RunUntil([prompt] { return prompt->text() == "Pet's name?"; }));
  // The current answer is confirmed first; only then is the new prompt asked for.
  EXPECT_EQ(questions_.asked, (std::vector<QString>{"confirm:Favorite color?:0", "change:Favorite color?"}));
  EXPECT_EQ(message(), "Security Prompt changed.");
  const QString salt = *setting(settings::kSecurityAnswerSalt);
  // The new answer is hashed in normalized form: "Rex" hashes as "rex" with the new salt.
  EXPECT_EQ(setting(settings::kSecurityAnswerHash), hashPassword("rex", salt));
}

// --- the identity values ---

TEST_F(SettingsPageTest, TheIdentityIsMadeOnceAndTheSecretIsNeverShown) {
  open();
  // Both identity values are stored during the first opening.
  const QString number = *setting(settings::kQuonUserNumber);
  const QString secret = *setting(settings::kQuonPublishSecret);
  // Sixteen characters, each a decimal digit.
  EXPECT_EQ(number.size(), 16);
  EXPECT_TRUE(std::all_of(number.begin(), number.end(), [](QChar c) { return u'0' <= c && c <= u'9'; }));
  EXPECT_EQ(shown("userNumber"), number);
  // The number is shown but cannot be edited.
  EXPECT_TRUE(Child<QLineEdit>(*page_, "userNumber")->isReadOnly());
  // 44 characters is the padded base64 length of 32 bytes: 11 groups of 4.
  EXPECT_EQ(secret.size(), 44);
  const auto decoded = QByteArray::fromBase64Encoding(
      secret.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  EXPECT_TRUE(decoded);
  EXPECT_EQ(decoded.decoded.size(), 32);
  // The secret appears in no field and no label of the page.
  for (const QLineEdit* field : page_->findChildren<QLineEdit*>()) EXPECT_NE(field->text(), secret);
  for (const QLabel* label : page_->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(secret));

  page_.reset();
  // A second opening reads the existing values and makes no new ones.
  open();
  EXPECT_EQ(setting(settings::kQuonUserNumber), number);
  EXPECT_EQ(setting(settings::kQuonPublishSecret), secret);
}

TEST_F(SettingsPageTest, MadeIdentityValuesDiffer) {
  // The secure source, not a seeded one: two makings never agree.
  EXPECT_NE(values::makeQuonUserNumber(), values::makeQuonUserNumber());
  EXPECT_NE(values::makeQuonPublishSecret(), values::makeQuonPublishSecret());
  // The downloads path is appended to the given address; an empty address gives empty text.
  EXPECT_EQ(values::downloadPageAddress(QUrl("https://maker.example")), "https://maker.example/downloads/");
  EXPECT_EQ(values::downloadPageAddress(QUrl()), "");
}

// --- the home screen's side ---

class HomeSettingsTest : public SettingsPageTest {
 public:
  // The home screen and the feature share the fixture's store, questions and clock.
  void SetUp() override {
    SettingsPageTest::SetUp();
    home_ = std::make_unique<GatedHomeContext>(store());
    HomeSettings::Options options;
    options.questions = &questions_;
    options.clock = [this] { return now_; };
    options.defaultDownloadUrl = kMakersPage;
    options.closeDelay = std::chrono::milliseconds(0);
    // A zero closeDelay lets openSettings finish as soon as the page closes.
    feature_ = std::make_unique<HomeSettings>(options);
    feature_->attach(&home());
  }
  void TearDown() override {
    // The feature goes before the page and the home screen it is attached to.
    feature_.reset();
    SettingsPageTest::TearDown();
  }
  // Relies on home() returning the GatedHomeContext made in SetUp.
  GatedHomeContext& gated() { return static_cast<GatedHomeContext&>(home()); }
  // The page openSettings shows, loaded.
  SettingsPage* shownPage() {
    // Waits for a pushed page that is still alive; the list holds guarded pointers.
    EXPECT_TRUE(RunUntil([this] { return !home().pages.empty() && home().pages.back(); }));
    auto* page = qobject_cast<SettingsPage*>(home().pages.back().data());
    EXPECT_TRUE(page);
    // Waits until the page's stored values are in its fields.
    EXPECT_TRUE(RunUntil([page] { return !page->state().loading; }));
    return page;
  }

  std::unique_ptr<HomeSettings> feature_;
};

TEST_F(HomeSettingsTest, TheGateIsAskedEvenWhileUnlockedAndARefusalOpensNothing) {
  // Editing is already unlocked, yet the gate is still asked.
  home().state().securityEnabled = true;
  home().state().editingUnlocked = true;
  home().unlockAnswer = false;
  Await(feature_->openSettings());
  // The single request asked with alwaysAsk true.
  EXPECT_EQ(gated().alwaysAsked, std::vector<bool>{true});
  // A refused unlock pushes no page and restarts no trigger.
  EXPECT_TRUE(home().pages.empty());
  EXPECT_EQ(home().triggerStarts, 0);
}

TEST_F(HomeSettingsTest, AfterASaveTheScreenTakesTheSettingsAndRestartsTheTrigger) {
  home().state().securityEnabled = true;
  home().state().editingUnlocked = false;
  home().state().sortMode = "folder";
  // Kept unawaited while the page is driven; it completes when the page closes.
  QCoro::Task<> opening = feature_->openSettings();
  SettingsPage* page = shownPage();
  // The page opened with the home screen's sort mode.
  EXPECT_EQ(page->state().values.sortMode, "folder");  // opened with the screen's
  Child<QLineEdit>(*page, "globalTrigger")->setText(",,");
  auto* copy = Child<QComboBox>(*page, "leftCopyAction");
  copy->setCurrentIndex(copy->findData("close"));
  // activated is emitted by hand, as setCurrentIndex does not emit it.
  emit copy->activated(copy->currentIndex());
  Child<QPushButton>(*page, "saveSettings")->click();
  // Completes once the save closed the page and the screen took the values.
  Await(std::move(opening));

  const PlovexHomePageState& state = home().state();
  EXPECT_EQ(state.globalTrigger, ",,");
  EXPECT_EQ(state.sortMode, "folder");
  EXPECT_EQ(state.leftCopyAction, "close");
  // Nothing was set up, so the save turned protection off and the session is unlocked.
  EXPECT_FALSE(state.securityEnabled);
  EXPECT_TRUE(state.editingUnlocked);  // protection is off now
  // The trigger restarts once, after the save.
  EXPECT_EQ(home().triggerStarts, 1);
  // The screen refreshed at least once after taking the new values.
  EXPECT_GT(home().refreshes, 0);
  // The page closes at once after saying so: the home screen goes on saying it.
  EXPECT_EQ(home().messages, std::vector<QString>{"Security protection turned off."});
}

TEST_F(HomeSettingsTest, AfterBackTheScreenStillReadsTheSettingsAgain) {
  // Set up on the page and left without saving: stored at once, protection still off.
  set(settings::kGlobalTrigger, "");
  // The empty stored trigger reads back as the default below.
  QCoro::Task<> opening = feature_->openSettings();
  SettingsPage* page = shownPage();
  questions_.prompts = {{"Favorite color?", "Blue"}};
  // Sets up a prompt through the page, which stores it at once.
  Child<ToggleSwitch>(*page, "protectionSwitch")->click();
  ASSERT_TRUE(RunUntil([page] { return page->state().values.protectionOn; }));
  Child<QToolButton>(*page, "back")->click();
  Await(std::move(opening));
  // Leaving by back shows no save message on the home screen.
  EXPECT_TRUE(home().messages.empty());  // nothing was saved
  EXPECT_EQ(setting(settings::kSecurityQuestion), "Favorite color?");
  EXPECT_FALSE(setting(settings::kEditProtection));
  // The screen re-read the store and got the default ";;" for the empty trigger.
  EXPECT_EQ(home().state().globalTrigger, ";;");
  EXPECT_EQ(home().state().sortMode, "alphabetical");
  EXPECT_FALSE(home().state().securityEnabled);
  // The trigger is restarted even though nothing was saved.
  EXPECT_EQ(home().triggerStarts, 1);
}

TEST_F(HomeSettingsTest, ProtectionTurnedOnLeavesTheSessionUnlocked) {
  // Already set up, so the switch turns on without a dialog.
  setUpProtection("Favorite color?", "Blue");
  home().state().editingUnlocked = true;  // as the start-up leaves it with protection off
  QCoro::Task<> opening = feature_->openSettings();
  SettingsPage* page = shownPage();
  Child<ToggleSwitch>(*page, "protectionSwitch")->click();
  ASSERT_TRUE(RunUntil([page] { return page->state().values.protectionOn; }));
  Child<QPushButton>(*page, "saveSettings")->click();
  Await(std::move(opening));
  EXPECT_TRUE(home().state().securityEnabled);
  // Saving with protection on does not relock the session that was open.
  EXPECT_TRUE(home().state().editingUnlocked);
  EXPECT_EQ(home().messages, std::vector<QString>{"Security protection saved."});
}

TEST_F(SettingsPageTest, AMessageNeverCoversSaveSettings) {
  // Refuses a save so a message appears while the button stays in view.
  SettingsPage& shown = open();
  shown.resize(700, 500);
  type("globalTrigger", "");
  auto* save = Child<QPushButton>(shown, "saveSettings");
  save->click();
  // Waits for the refusal message to become the bar's text.
  ASSERT_TRUE(RunUntil([&] { return shown.messageBar()->currentText() == "Enter a global trigger."; }));
  // Lets the bar's short enter animation end before its geometry is measured.
  RunFor(std::chrono::milliseconds(50));
  // The button's rectangle in the page's coordinates, to compare with the bar.
  const QRect button(save->mapTo(&shown, QPoint(0, 0)), save->size());
  EXPECT_FALSE(shown.messageBar()->geometry().intersects(button));
  // The bar sits entirely above the button, not merely beside it.
  EXPECT_LE(shown.messageBar()->geometry().bottom(), button.top());
}

// The real home screen with the real trigger client: "Settings" opens the page, and a
// saved trigger reaches the program's monitor, which is started again with it.
class HomeScreenSettingsTest : public HomeFixture {};

TEST_F(HomeScreenSettingsTest, ASavedTriggerRestartsTheMonitorWithIt) {
  // The host end of the channel the trigger client talks on.
  MethodChannel monitor(&link_.host(), KeyboardTriggerClient::kChannel);
  std::vector<EncodableValue> started;
  // Records the arguments of each startMonitoring call and answers every call with success.
  monitor.SetMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "startMonitoring") started.push_back(call.arguments);
    result->Success(EncodableValue(true));
  });
  // Builds the map with one "trigger" entry that startMonitoring is expected to receive.
  const auto triggerArguments = [](const char* trigger) {
    EncodableMap map;
    map[EncodableValue("trigger")] = EncodableValue(trigger);
    return EncodableValue(map);
  };
  knownUser();
  // Replaces the screen's settings feature and trigger client before start; a zero closeDelay
  // closes the page at once after saving.
  changeFeatures_ = [](HomeFeatures& features) {
    HomeSettings::Options options;
    options.closeDelay = std::chrono::milliseconds(0);
    features.settings = std::make_unique<HomeSettings>(options);
    features.triggerClient = std::make_unique<KeyboardTriggerClient>();
  };
  start();
  // Start-up begins monitoring once, with the default trigger since none is stored.
  ASSERT_TRUE(RunUntil([&] { return started.size() == 1; }));
  EXPECT_EQ(started[0], triggerArguments(";;"));

  // The home screen's settings button opens the page through the feature.
  page().findChild<QToolButton*>("settings")->click();
  SettingsPage* settingsPage = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    settingsPage = page().findChild<SettingsPage*>();
    return settingsPage && !settingsPage->state().loading;
  }));
  // The unlock request is counted once, before the page opened.
  EXPECT_EQ(calls_->unlock, 1);  // the gate, asked first
  settingsPage->findChild<QLineEdit*>("globalTrigger")->setText(",,");
  settingsPage->findChild<QPushButton*>("saveSettings")->click();
  // The save restarts monitoring, now with the saved trigger.
  ASSERT_TRUE(RunUntil([&] { return started.size() == 2; }));
  EXPECT_EQ(started[1], triggerArguments(",,"));
  EXPECT_EQ(page().state().globalTrigger, ",,");
  // The trigger is stored as well as taken by the screen.
  EXPECT_EQ(setting(settings::kGlobalTrigger), ",,");
}

}  // namespace
