/*
 * Tests the gate that decides whether editing may be unlocked, and the real dialogs it uses to
 * ask. The gate is built with fake question dialogs and a clock the test can move by hand. Each
 * gate test then checks four things: the unlock result, the attempt count and lockout end written
 * to settings, the questions the fake recorded, and the home screen's editingUnlocked flag. The
 * fake records each question as a tag such as "answer:<prompt>:<attempts used>", "locked24" or
 * "locked". The dialog tests show the real dialogs in an unshown parent widget, click their
 * buttons and await the returned QCoro tasks.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/core/security/security_dialogs.h"
#include "app/core/security/security_gate.h"
#include "tests/app/core/fake_feature_questions.h"
#include "tests/app/core/feature_fixture.h"
#include "test_support.h"

using namespace marrowvane;
using namespace marrowvane::test;
namespace settings = marrowvane::app_settings;

namespace {

// A fixed clock start, and one day in milliseconds (24 × 60 × 60 × 1000), which is the lockout
// length the tests expect after the last wrong answer.
constexpr qint64 kNow = 1'772'000'000'000;
constexpr qint64 kDay = 86'400'000;

// Gives each test a gate attached to the fixture's home screen, with protection on and editing
// locked.
class SecurityGateTest : public FeatureFixture {
 public:
  void SetUp() override {
    FeatureFixture::SetUp();
    SecurityGate::Options options;
    options.questions = &questions_;
    // The lambda reads now_ at each call, so a test moves time just by assigning now_ between
    // requests.
    options.clock = [this] { return now_; };
    // With no delay, the locked notice is shown at once and can be checked without running the
    // event loop.
    options.lockedNoticeDelay = std::chrono::milliseconds(0);
    gate_ = std::make_unique<SecurityGate>(options);
    gate_->attach(&home());
    home().state().securityEnabled = true;
    home().state().editingUnlocked = false;
  }
  // The gate is attached to the fixture's home screen, so it is destroyed before the fixture's own
  // teardown runs.
  void TearDown() override {
    gate_.reset();
    FeatureFixture::TearDown();
  }
  // Stores a prompt, a fresh salt and the hash of the normalized answer, the same form the gate
  // compares against; "Blue" is stored as the hash of "blue".
  void setUpProtection(const QString& prompt, const QString& answer) {
    const QString salt = createSalt();
    set(settings::kSecurityQuestion, prompt);
    set(settings::kSecurityAnswerSalt, salt);
    set(settings::kSecurityAnswerHash, hashPassword(normalizedSecurityAnswer(answer), salt));
  }
  // Runs the request to completion; alwaysAsk makes the gate ask even when editing is already
  // unlocked.
  bool ask(bool alwaysAsk = false) { return Await(gate_->requestUnlock(alwaysAsk)); }

  FakeSecurityQuestions questions_;
  std::unique_ptr<SecurityGate> gate_;
  qint64 now_ = kNow;
};

TEST_F(SecurityGateTest, WithProtectionOffTheGateOpensAtOnce) {
  home().state().securityEnabled = false;
  EXPECT_TRUE(ask());
  EXPECT_TRUE(ask(true));
  EXPECT_TRUE(questions_.asked.empty());
}

// The trailing ":0" in the tag is the attempt count the dialog was opened with.
TEST_F(SecurityGateTest, OnceUnlockedOnlyAlwaysAskAsksAgain) {
  setUpProtection("Favorite color?", "Blue");
  home().state().editingUnlocked = true;
  EXPECT_TRUE(ask());
  EXPECT_TRUE(questions_.asked.empty());
  questions_.answers = {"blue"};
  EXPECT_TRUE(ask(true));
  EXPECT_EQ(questions_.asked, std::vector<QString>{"answer:Favorite color?:0"});
}

TEST_F(SecurityGateTest, ARightAnswerUnlocksForTheSession) {
  // Set up as Blue, answered as blue with a space after it.
  setUpProtection("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "1");
  // Both answers go to one dialog: "red" raises the count from 1 to 2 and shows the error, then
  // "blue " matches once trimmed and lower-cased.
  questions_.answers = {"red", "blue "};
  EXPECT_TRUE(ask());
  EXPECT_TRUE(home().state().editingUnlocked);
  // Only one dialog was opened, carrying the starting count of 1.
  EXPECT_EQ(questions_.asked, std::vector<QString>{"answer:Favorite color?:1"});
  EXPECT_EQ(questions_.errors, std::vector<QString>{"Incorrect answer. 1 attempt remaining."});
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "0");
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), "");
  EXPECT_GT(home().refreshes, 0);
}

TEST_F(SecurityGateTest, CancelKeepsTheCountAndALaterRightAnswerResetsIt) {
  setUpProtection("Favorite color?", "Blue");
  // When the fake runs out of answers it cancels the dialog, and the wrong answer already counted
  // stays stored.
  questions_.answers = {"red"};  // then Cancel
  EXPECT_FALSE(ask());
  EXPECT_FALSE(home().state().editingUnlocked);
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "1");
  questions_.answers = {"Blue"};
  EXPECT_TRUE(ask());
  EXPECT_EQ(questions_.asked.back(), "answer:Favorite color?:1");
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "0");
}

TEST_F(SecurityGateTest, ThreeWrongAnswersLockForADayAndTheLockoutEnds) {
  setUpProtection("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "2");
  // Starting at 2 used, "red" makes 3, which writes a lockout ending at kNow + kDay and shows the
  // 24-hour notice, so "blue" is never read.
  questions_.answers = {"red", "blue"};  // the first one already locks
  EXPECT_FALSE(ask());
  EXPECT_EQ(questions_.asked, (std::vector<QString>{"answer:Favorite color?:2", "locked24"}));
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), QString::number(kNow + kDay));
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "3");
  EXPECT_FALSE(home().state().editingUnlocked);

  // During the lockout: refused after its notice, even when editing was unlocked.
  questions_.asked.clear();
  // Even an already unlocked session is refused and re-locked while the lockout runs.
  home().state().editingUnlocked = true;
  // One millisecond before the end still counts as locked.
  now_ = kNow + kDay - 1;
  EXPECT_FALSE(ask());
  EXPECT_FALSE(ask(true));
  EXPECT_EQ(questions_.asked, (std::vector<QString>{"locked", "locked"}));
  EXPECT_EQ(questions_.lockedUntil[0], QDateTime::fromMSecsSinceEpoch(kNow + kDay));
  EXPECT_FALSE(home().state().editingUnlocked);

  // Over: three new attempts.
  questions_.asked.clear();
  // At exactly the end the lockout is cleared and the count starts again from 0.
  now_ = kNow + kDay;
  EXPECT_TRUE(ask());
  EXPECT_EQ(questions_.asked, std::vector<QString>{"answer:Favorite color?:0"});
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), "");
}

// Cancel pressed while the third wrong answer is being checked: that answer still
// locks, and the lockout comes with its notice.
TEST_F(SecurityGateTest, CancelWhileTheThirdWrongAnswerIsCheckedStillShowsTheLockout) {
  setUpProtection("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "2");
  questions_.answers = {"red"};
  // The fake presses Cancel while the answer is still being checked, not before it is sent.
  questions_.cancelWhileChecking = true;
  EXPECT_FALSE(ask());
  EXPECT_EQ(questions_.asked, (std::vector<QString>{"answer:Favorite color?:2", "locked24"}));
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), QString::number(kNow + kDay));
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "3");
  EXPECT_FALSE(home().state().editingUnlocked);

  // A right answer cancelled while it is checked unlocks nothing.
  now_ = kNow + kDay;
  questions_.asked.clear();
  questions_.answers = {"blue"};
  // The count shows 0 because the expired lockout was cleared before asking, yet the cancelled
  // right answer still returns false.
  EXPECT_FALSE(ask());
  EXPECT_EQ(questions_.asked, std::vector<QString>{"answer:Favorite color?:0"});
  EXPECT_FALSE(home().state().editingUnlocked);
}

// A stored count of 3 with no lockout is read as 3, so the next wrong answer writes the lockout at
// once.
TEST_F(SecurityGateTest, ACountLeftAtTheLimitWithoutALockoutAllowsOneMoreWrongAnswer) {
  setUpProtection("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "3");
  questions_.answers = {"red"};
  EXPECT_FALSE(ask());
  EXPECT_EQ(questions_.asked, (std::vector<QString>{"answer:Favorite color?:3", "locked24"}));
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), QString::number(kNow + kDay));
}

TEST_F(SecurityGateTest, ProtectionThatIsNotSetUpRefusesWithAMessage) {
  set(settings::kSecurityQuestion, "Favorite color?");
  set(settings::kSecurityAnswerSalt, "   ");
  // A blank salt counts as not set up, so the gate shows the message instead of asking.
  EXPECT_FALSE(ask());
  EXPECT_EQ(messages(), QStringList{"Security protection needs to be set up in Settings."});
  EXPECT_TRUE(questions_.asked.empty());
}

TEST_F(SecurityGateTest, ARightAnswerAfterTheScreenWentAnswersNo) {
  setUpProtection("Favorite color?", "Blue");
  questions_.answers = {"blue"};
  // Destroys the home screen while the answer dialog is open.
  questions_.onAnswerDialog = [this] { home_.reset(); };
  EXPECT_FALSE(ask());
  // The count is reset because the check itself passed; only the unlock is refused.
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "0");  // the answer itself was right
}

TEST_F(SecurityGateTest, LockingEditingWorksOnlyWhileProtectionIsOn) {
  home().state().editingUnlocked = true;
  // Clears the flag and reports it only while protection is on; with protection off the call
  // leaves state and messages alone.
  gate_->lockEditing();
  EXPECT_FALSE(home().state().editingUnlocked);
  EXPECT_EQ(messages(), QStringList{"Editing locked"});

  home().messages.clear();
  home().state().securityEnabled = false;
  home().state().editingUnlocked = true;
  gate_->lockEditing();
  EXPECT_TRUE(home().state().editingUnlocked);
  EXPECT_TRUE(home().messages.empty());
}

TEST_F(SecurityGateTest, TheLegacyMigrationRunsThroughTheGate) {
  set(settings::kEditProtection, "true");
  set(settings::kPasswordHash, "h");
  set(settings::kPasswordSalt, "s");
  // The gate forwards to the legacy migration, which moves an old password into the security
  // question slot.
  Await(gate_->migrateLegacyProtectionIfNeeded());
  EXPECT_EQ(setting(settings::kSecurityQuestion), "Enter your password");
}

// --- the real dialogs ---

class SecurityDialogsTest : public ::testing::Test {
 public:
  // Returns the last visible answer dialog among the window's children, or null if none is shown.
  SecurityAnswerDialog* answerDialog() {
    SecurityAnswerDialog* shown = nullptr;
    for (auto* dialog : window_.findChildren<SecurityAnswerDialog*>())
      if (dialog->isVisible()) shown = dialog;
    return shown;
  }
  QWidget window_;
};

TEST_F(SecurityDialogsTest, TheAnswerDialogShowsEachWrongAnswerAndClosesOnTheRightOne) {
  std::vector<QString> checked;
  // Stands in for the store check: only "blue" is right, and every other answer reports 2 attempts
  // used with the one-remaining error.
  SecurityQuestions::AnswerCheck check = [&checked](QString answer) -> QCoro::Task<SecurityAnswerResult> {
    checked.push_back(answer);
    SecurityAnswerResult result;
    if (answer == "blue") {
      result.kind = SecurityAnswerResult::Kind::Correct;
    } else {
      result.kind = SecurityAnswerResult::Kind::Wrong;
      result.attemptsUsed = 2;
      result.errorText = incorrectAnswerText(1);
    }
    co_return result;
  };
  DialogSecurityQuestions dialogs;
  // The dialog is already visible when this call returns, so the task has run up to showing it.
  QCoro::Task<bool> asked = dialogs.askSecurityAnswer(&window_, "Favorite color?", 1, check);
  SecurityAnswerDialog* dialog = answerDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Security Protection");
  EXPECT_EQ(dialog->findChild<QLabel*>("promptText")->text(), "Favorite color?");
  // Opened with 1 attempt used, the dialog shows 3 − 1 = 2 available.
  EXPECT_EQ(dialog->attemptsText(), "2 attempts available");
  EXPECT_EQ(dialog->acceptButton()->text(), "Continue");
  EXPECT_EQ(dialog->answerField()->echoMode(), QLineEdit::Password);

  // Enter in the field does nothing.
  dialog->answerField()->setText("red");
  // Return in the field must not submit; the short run gives any queued submit a chance to show
  // up.
  QTest::keyClick(dialog->answerField(), Qt::Key_Return);
  RunFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(checked.empty());
  EXPECT_TRUE(dialog->isVisible());

  dialog->acceptButton()->click();
  // The check runs asynchronously, so the test waits for the error text to appear.
  ASSERT_TRUE(RunUntil([&] { return !dialog->errorText().isEmpty(); }));
  EXPECT_EQ(dialog->errorText(), "Incorrect answer. 1 attempt remaining.");
  EXPECT_EQ(dialog->answerField()->text(), "");
  // After the result reports 2 used, the count text drops to 1, keeping the plural wording.
  EXPECT_EQ(dialog->attemptsText(), "1 attempts available");

  dialog->answerField()->setText("blue");
  dialog->acceptButton()->click();
  EXPECT_TRUE(Await(std::move(asked)));
  // The check receives the raw field text, not a normalized form.
  EXPECT_EQ(checked, (std::vector<QString>{"red", "blue"}));
}

TEST_F(SecurityDialogsTest, TheSetUpDialogKeepsItsErrorUntilBothAreGiven) {
  std::vector<std::pair<QString, QString>> saved;
  // Returning a text keeps the dialog open with that error; returning nullopt accepts.
  SecurityQuestions::PromptSave save = [&saved](QString prompt, QString answer) -> QCoro::Task<std::optional<QString>> {
    saved.emplace_back(prompt, answer);
    if (prompt.trimmed().isEmpty()) co_return QString("Enter both a Security Prompt and Security Answer.");
    co_return std::nullopt;
  };
  DialogSecurityQuestions dialogs;
  QCoro::Task<bool> asked = dialogs.setUpSecurityProtection(&window_, save);
  SecurityPromptDialog* dialog = window_.findChild<SecurityPromptDialog*>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Set Up Security Protection");
  EXPECT_EQ(dialog->promptField()->placeholderText(), "Example: Favorite color?");
  EXPECT_EQ(dialog->acceptButton()->text(), "Use These");
  dialog->answerField()->setText("Blue");
  dialog->acceptButton()->click();
  ASSERT_TRUE(RunUntil([&] { return !dialog->errorText().isEmpty(); }));
  EXPECT_EQ(dialog->errorText(), "Enter both a Security Prompt and Security Answer.");
  EXPECT_TRUE(dialog->isVisible());
  dialog->promptField()->setText("Favorite color?");
  dialog->acceptButton()->click();
  EXPECT_TRUE(Await(std::move(asked)));
  EXPECT_EQ(saved.back(), (std::pair<QString, QString>("Favorite color?", "Blue")));
}

TEST_F(SecurityDialogsTest, TheLockoutNoticesSayWhatIsBlocked) {
  DialogSecurityQuestions dialogs;
  const QDateTime end(QDate(2026, 3, 5), QTime(14, 7));
  QCoro::Task<> locked = dialogs.showSecurityLocked(&window_, end);
  QDialog* notice = nullptr;
  for (auto* dialog : window_.findChildren<QDialog*>())
    if (dialog->isVisible()) notice = dialog;
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->windowTitle(), "Security Locked");
  // The end time appears in month/day/year form with a 12-hour clock.
  EXPECT_EQ(notice->findChild<QLabel*>("noticeText")->text(),
            "Three incorrect answers were entered. QUON is in read-only mode until 3/5/2026 at 2:07 PM. You can "
            "still view your information. Backup will remain available when the Backup feature is added.");
  notice->findChild<QPushButton*>("okButton")->click();
  // Clicking OK closes the notice; awaiting lets the task finish before the window is destroyed.
  Await(std::move(locked));
}

}  // namespace
