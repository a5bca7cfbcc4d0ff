/*
 * Tests the building blocks beneath the gate: answer hashing and salts, lockout time text, parsing
 * of the stored attempt count, and lockout expiry against a settable clock. It also covers answer
 * checks through SecurityAnswerCheck, the move of an older password into the question slot, and
 * the settings page steps. Store-backed tests use a real store from StoreFixture and await every
 * read and write. A missing key reads as nullopt and a cleared key as "", and the tests rely on
 * that difference. The settings steps get a context holding the store, fake dialogs, a page
 * object, a message sink and the clock. Destroying the page ends any step that uses the context.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QObject>
#include <memory>

#include "app/core/store/app_settings.h"
#include "app/core/security/security_protection.h"
#include "app/core/security/security_setup.h"
#include "tests/app/core/fake_feature_questions.h"
#include "tests/app/core/store_fixture.h"

using namespace marrowvane;
using namespace marrowvane::test;
namespace settings = marrowvane::app_settings;

namespace {

constexpr qint64 kNow = 1'772'000'000'000;  // early 2026

// Adds settings helpers, protection set-up and answer checks tied to a clock the test sets.
class SecurityTest : public StoreFixture {
 public:
  // Each write is awaited, so the value is in the store before the next step reads it.
  void set(QLatin1String key, const QString& value) { Await(store().setSetting(QString(key), value)); }
  std::optional<QString> setting(QLatin1String key) { return Await(store().getSetting(QString(key))); }
  // Protection set up with |answer| as the user typed it.
  void setUp(const QString& prompt, const QString& answer) {
    const QString salt = createSalt();
    set(settings::kSecurityQuestion, prompt);
    set(settings::kSecurityAnswerSalt, salt);
    set(settings::kSecurityAnswerHash, hashPassword(normalizedSecurityAnswer(answer), salt));
  }
  // The returned lambda reads now_ when called, not when it is created.
  SecurityClock clock() {
    return [this] { return now_; };
  }
  // The stored protection is read here and passed in when the check is built. Tests that rewrite
  // settings therefore build a new check after writing.
  std::shared_ptr<SecurityAnswerCheck> answerCheck(SecurityAnswerCheck::OnSuccess onSuccess) {
    const StoredProtection stored = Await(readStoredProtection(store()));
    return std::make_shared<SecurityAnswerCheck>(store(), clock(), stored, onSuccess);
  }
  // The check is shared so it stays alive across the await inside checkSecurityAnswer.
  SecurityAnswerResult check(const std::shared_ptr<SecurityAnswerCheck>& check, const QString& answer) {
    return Await(checkSecurityAnswer(check, answer));
  }

  qint64 now_ = kNow;
};

// --- the hash, the salt and the time ---

TEST(SecurityHash, KnownAnswers) {
  // Expected values computed independently with Python's hashlib:
  //   b = (salt + ":" + answer).encode("utf-8")
  //   for _ in range(100000): b = hashlib.sha256(b).digest()
  //   base64.b64encode(b)
  EXPECT_EQ(hashPassword("blue", "c2MgmTYzsPMbLLp9y0VybPRzvPNwSGi7"), "GtcpkLZLLyZpovJCPfV1+Yc92vrT4p05hjO1N2J872K=");
  EXPECT_EQ(hashPassword(QString::fromUtf8("grün café"), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"),
            "mcUBt0i4A4vgHzGendT4lG01dZsKJ36QWlmEBvRXzvg=");
  // The off-thread variant must give exactly the same digest as the direct call for the same
  // inputs.
  EXPECT_EQ(Await(hashPasswordOffThread("blue", "c2MgmTYzsPMbLLp9y0VybPRzvPNwSGi7")),
            "GtcpkLZLLyZpovJCPfV1+Yc92vrT4p05hjO1N2J872K=");
  // Normalizing trims tabs and spaces and lower-cases the text; hashing is applied to the result.
  EXPECT_EQ(normalizedSecurityAnswer("  Blue \t"), "blue");
}

TEST(SecurityHash, SaltsAre24RandomBytesInBase64) {
  const QString first = createSalt(), second = createSalt();
  // 24 bytes in base64 take 24 / 3 × 4 = 32 characters with no padding.
  EXPECT_EQ(first.size(), 32);
  // Strict decoding fails on any character outside base64, so a successful decode proves the
  // format.
  const auto decoded = QByteArray::fromBase64Encoding(first.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.decoded.size(), 24);
  // Two salts in a row must differ.
  EXPECT_NE(first, second);
}

TEST(SecurityHash, LockoutTimesReadAsMonthDayYearAndTwelveHours) {
  struct Case {
    int month, day, hour, minute;
    const char* text;
  };
  // Month and day have no leading zero, hour 0 reads as 12 AM, hour 12 as 12 PM, and minutes
  // always take two digits.
  const Case cases[] = {{3, 5, 14, 7, "3/5/2026 at 2:07 PM"},  {3, 5, 0, 30, "3/5/2026 at 12:30 AM"},
                        {3, 5, 12, 0, "3/5/2026 at 12:00 PM"}, {3, 5, 11, 59, "3/5/2026 at 11:59 AM"},
                        {12, 31, 23, 5, "12/31/2026 at 11:05 PM"}, {1, 9, 1, 0, "1/9/2026 at 1:00 AM"}};
  for (const Case& c : cases) {
    const QDateTime local(QDate(2026, c.month, c.day), QTime(c.hour, c.minute));
    EXPECT_EQ(formatLockoutTime(local), c.text);
    // A UTC value is converted to local time before formatting, so it gives the same text.
    EXPECT_EQ(formatLockoutTime(local.toUTC()), c.text);  // shown in local time
  }
}

TEST(SecurityHash, TheStoredAttemptCountIsClampedToTheLimit) {
  struct Case {
    std::optional<QString> stored;
    int used;
  };
  // Missing, empty, non-numeric and negative values read as 0, spaces are trimmed, and values
  // above 3 are clamped to 3. A number too large to parse reads as 0, not 3.
  const Case cases[] = {{std::nullopt, 0}, {"", 0}, {"two", 0}, {"-2", 0}, {"1", 1},
                        {" 2 ", 2},        {"3", 3}, {"7", 3},   {"99999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(attemptsUsedFromStored(c.stored), c.used) << c.stored.value_or("none").toStdString();
  // The available count is 3 minus used: 1 used gives 2, and 2 used gives 1 with the plural kept.
  EXPECT_EQ(attemptsAvailableText(1), "2 attempts available");
  EXPECT_EQ(attemptsAvailableText(2), "1 attempts available");
  EXPECT_EQ(incorrectAnswerText(2), "Incorrect answer. 2 attempts remaining.");
  EXPECT_EQ(incorrectAnswerText(1), "Incorrect answer. 1 attempt remaining.");
}

// --- the lockout ---

TEST_F(SecurityTest, ALockoutRunsUntilItsEndAndIsClearedAfter) {
  // With no lockout stored the call writes nothing, so the key stays absent rather than becoming
  // "".
  EXPECT_EQ(Await(activeSecurityLockout(store(), clock())), std::nullopt);
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), std::nullopt);  // nothing written

  set(settings::kSecurityLockoutUntil, "soon");
  set(settings::kSecurityAttemptsUsed, "3");
  // An end that is not a number is not treated as an active lockout.
  EXPECT_EQ(Await(activeSecurityLockout(store(), clock())), std::nullopt);
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), "soon");  // not a number: left alone

  set(settings::kSecurityLockoutUntil, QString::number(kNow + 1));
  // A future end comes back as its date-time and leaves the count untouched.
  EXPECT_EQ(Await(activeSecurityLockout(store(), clock())), QDateTime::fromMSecsSinceEpoch(kNow + 1));
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "3");

  now_ = kNow + 1;  // the end itself is no longer locked
  EXPECT_EQ(Await(activeSecurityLockout(store(), clock())), std::nullopt);
  // Once the end passes, both the lockout and the count are cleared, so the next check starts
  // fresh.
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), "");
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "0");
}

TEST_F(SecurityTest, ARightAnswerResetsTheCountAndTheGateAlsoTheLockout) {
  setUp("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "2");
  set(settings::kSecurityLockoutUntil, "old");
  // " blue " matches after trimming and lower-casing; ClearAttempts resets the count but keeps the
  // lockout value.
  const SecurityAnswerResult confirmed = check(answerCheck(SecurityAnswerCheck::OnSuccess::ClearAttempts), " blue ");
  EXPECT_EQ(confirmed.kind, SecurityAnswerResult::Kind::Correct);
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "0");
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), "old");

  // ClearAttemptsAndLockout also empties the stored lockout.
  const SecurityAnswerResult gate = check(answerCheck(SecurityAnswerCheck::OnSuccess::ClearAttemptsAndLockout), "BLUE");
  EXPECT_EQ(gate.kind, SecurityAnswerResult::Kind::Correct);
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), "");
}

TEST_F(SecurityTest, TheThirdWrongAnswerStartsA24HourLockout) {
  setUp("Favorite color?", "Blue");
  const auto gate = answerCheck(SecurityAnswerCheck::OnSuccess::ClearAttemptsAndLockout);
  // The same check object takes all three answers: the count goes 1, then 2, then 3, and the
  // remaining count shown is 3 minus that.
  SecurityAnswerResult result = check(gate, "red");
  EXPECT_EQ(result.kind, SecurityAnswerResult::Kind::Wrong);
  EXPECT_EQ(result.errorText, "Incorrect answer. 2 attempts remaining.");
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "1");
  result = check(gate, "green");
  EXPECT_EQ(result.errorText, "Incorrect answer. 1 attempt remaining.");
  EXPECT_EQ(result.attemptsUsed, 2);
  // An empty answer counts as wrong, and the third wrong answer locks.
  result = check(gate, "");
  EXPECT_EQ(result.kind, SecurityAnswerResult::Kind::LockedOut);
  EXPECT_TRUE(gate->lockedOut());
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "3");
  // The lockout ends at now plus 86,400,000 ms, which is 24 hours.
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), QString::number(kNow + 86'400'000));
}

TEST_F(SecurityTest, AStoredCountAtOrOverTheLimitWithoutALockoutLeavesOneWrongAnswer) {
  // A crash between the two writes, a restored backup or an edited value.
  struct Case {
    const char* stored;
    SecurityAnswerResult::Kind first;
    const char* written;
  };
  // "3" and "250" both read as 3, so one wrong answer locks and 3 is written. "-5" and "x" read as
  // 0, so a wrong answer writes 1.
  const Case cases[] = {{"3", SecurityAnswerResult::Kind::LockedOut, "3"},
                        {"250", SecurityAnswerResult::Kind::LockedOut, "3"},
                        {"-5", SecurityAnswerResult::Kind::Wrong, "1"},
                        {"x", SecurityAnswerResult::Kind::Wrong, "1"}};
  setUp("Favorite color?", "Blue");
  for (const Case& c : cases) {
    set(settings::kSecurityAttemptsUsed, c.stored);
    set(settings::kSecurityLockoutUntil, "");
    EXPECT_EQ(check(answerCheck(SecurityAnswerCheck::OnSuccess::ClearAttempts), "red").kind, c.first) << c.stored;
    EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), c.written) << c.stored;
    // A lockout end is written only in the cases that lock.
    EXPECT_EQ(!setting(settings::kSecurityLockoutUntil)->isEmpty(), c.first == SecurityAnswerResult::Kind::LockedOut);
  }
}

TEST_F(SecurityTest, TheOlderPasswordMovesOnlyWhenProtectionIsOnAndNotSetUp) {
  struct Case {
    const char* protection;
    bool alreadySetUp;
    const char* oldHash;
    bool moved;
  };
  // The move happens only when the old protection flag is "true", no question is set up yet, and
  // the old hash is not blank.
  const Case cases[] = {{"true", false, "h4sh", true},
                        {"false", false, "h4sh", false},
                        {"true", true, "h4sh", false},
                        {"true", false, "  ", false}};
  int run = 0;
  for (const Case& c : cases) {
    // Each case starts from an empty store by closing and deleting its file.
    closeStore();
    QFile::remove(path());
    // The run number labels failures in the unmoved cases.
    ++run;
    set(settings::kEditProtection, c.protection);
    if (c.alreadySetUp) setUp("Mine", "answer");
    set(settings::kPasswordHash, c.oldHash);
    set(settings::kPasswordSalt, " s4lt ");
    set(settings::kSecurityAttemptsUsed, "2");
    Await(migrateLegacyProtectionIfNeeded(store()));
    // The hash is copied as stored, the salt is trimmed (" s4lt " becomes "s4lt"), and the count
    // and lockout start fresh.
    if (c.moved) {
      EXPECT_EQ(setting(settings::kSecurityQuestion), "Enter your password");
      EXPECT_EQ(setting(settings::kSecurityAnswerHash), "h4sh");
      EXPECT_EQ(setting(settings::kSecurityAnswerSalt), "s4lt");
      EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "0");
      EXPECT_EQ(setting(settings::kSecurityLockoutUntil), "");
    } else {
      EXPECT_NE(setting(settings::kSecurityQuestion), "Enter your password") << run;
      // Unmoved cases leave the attempt count as it was.
      EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "2") << run;
    }
    EXPECT_EQ(setting(settings::kPasswordHash), c.oldHash);  // the older keys stay
  }
}

// --- the settings page's steps ---

class SecuritySettingsTest : public SecurityTest {
 public:
  // Builds a fresh context for each step; a copy made earlier keeps pointing at the same page
  // object.
  SecuritySettingsContext context() {
    SecuritySettingsContext context;
    context.store = &store();
    context.questions = &questions_;
    // The steps check this page is still alive, and destroying page_ makes them stop.
    context.page = page_.get();
    context.showMessage = [this](const QString& text) { messages_.push_back(text); };
    context.clock = clock();
    return context;
  }

  FakeSecurityQuestions questions_;
  std::unique_ptr<QObject> page_ = std::make_unique<QObject>();
  QStringList messages_;
};

TEST_F(SecuritySettingsTest, SettingUpStoresTheTrimmedPromptAndTheHashOfTheLowerCaseAnswer) {
  set(settings::kPasswordHash, "old");
  set(settings::kSecurityAttemptsUsed, "2");
  // The fake shows these pairs in order: the blank prompt is rejected with an error, and the
  // padded pair is then accepted.
  questions_.prompts = {{"   ", "Blue"}, {" Favorite color? ", " Blue "}};
  EXPECT_EQ(Await(showInitialProtectionSetup(context())), "Favorite color?");
  EXPECT_EQ(questions_.errors, std::vector<QString>{"Enter both a Security Prompt and Security Answer."});
  EXPECT_EQ(setting(settings::kSecurityQuestion), "Favorite color?");
  const QString salt = *setting(settings::kSecurityAnswerSalt);
  EXPECT_EQ(salt.size(), 32);
  // The stored prompt is trimmed, and the answer is hashed as "blue" after trimming and
  // lower-casing.
  EXPECT_EQ(setting(settings::kSecurityAnswerHash), hashPassword("blue", salt));
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "0");
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), "");
  // Setting up new protection clears the older password keys to "".
  EXPECT_EQ(setting(settings::kPasswordHash), "");
  EXPECT_EQ(setting(settings::kPasswordSalt), "");
  EXPECT_EQ(setting(settings::kEditProtection), std::nullopt);  // the page saves that
}

TEST_F(SecuritySettingsTest, ACancelledSetUpStoresNothing) {
  // The blank answer is rejected, then the fake runs out of pairs and cancels, so nothing is
  // written and the keys stay absent.
  questions_.prompts = {{"Prompt", "   "}};
  EXPECT_EQ(Await(showInitialProtectionSetup(context())), std::nullopt);
  EXPECT_EQ(questions_.errors, std::vector<QString>{"Enter both a Security Prompt and Security Answer."});
  EXPECT_EQ(setting(settings::kSecurityQuestion), std::nullopt);
  EXPECT_EQ(setting(settings::kSecurityAnswerHash), std::nullopt);
}

TEST_F(SecuritySettingsTest, AChangeAsksTheCurrentAnswerFirst) {
  // With nothing set up there is no current answer, so the step passes without asking.
  EXPECT_TRUE(Await(verifyCurrentSecurityForChange(context(), false)));  // nothing set up: nothing to ask
  EXPECT_TRUE(questions_.asked.empty());

  setUp("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "1");
  set(settings::kSecurityLockoutUntil, "kept");
  questions_.answers = {"red"};
  // A wrong confirmation counts like a wrong answer at the gate, raising the count from 1 to 2.
  EXPECT_FALSE(Await(verifyCurrentSecurityForChange(context(), true)));
  EXPECT_EQ(questions_.asked.back(), "confirm:Favorite color?:1");
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "2");

  questions_.answers = {"  BLUE"};
  // "  BLUE" matches after normalizing and resets the count to 0.
  EXPECT_TRUE(Await(verifyCurrentSecurityForChange(context(), true)));
  EXPECT_EQ(setting(settings::kSecurityAttemptsUsed), "0");
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), "kept");  // untouched here
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(SecuritySettingsTest, WrongAnswersInTheConfirmationLockOutAndALockoutBlocksChanges) {
  setUp("Favorite color?", "Blue");
  set(settings::kSecurityAttemptsUsed, "1");  // one wrong answer given at the gate
  questions_.answers = {"red", "green"};
  // "red" makes 2 and "green" makes 3, which writes the 24-hour lockout and reports it through the
  // message sink.
  EXPECT_FALSE(Await(verifyCurrentSecurityForChange(context(), true)));
  EXPECT_EQ(setting(settings::kSecurityLockoutUntil), QString::number(kNow + 86'400'000));
  EXPECT_EQ(messages_, QStringList{"Security locked for 24 hours. QUON remains available for viewing."});

  messages_.clear();
  questions_.asked.clear();
  // While the lockout runs the step asks nothing and reports the formatted end time instead.
  EXPECT_FALSE(Await(verifyCurrentSecurityForChange(context(), true)));
  EXPECT_TRUE(questions_.asked.empty());
  EXPECT_EQ(messages_, QStringList{"Security changes are locked until " +
                                   formatLockoutTime(QDateTime::fromMSecsSinceEpoch(kNow + 86'400'000)) + "."});
}

TEST_F(SecuritySettingsTest, ChangingThePromptStoresANewSaltAndHash) {
  setUp("Favorite color?", "Blue");
  set(settings::kPasswordHash, "older");
  const QString oldSalt = *setting(settings::kSecurityAnswerSalt);
  questions_.answers = {"blue"};
  // The first pair is rejected for its blank answer; the second is trimmed to "Pet?" and its
  // answer hashed as "rex".
  questions_.prompts = {{"New prompt", " "}, {"  Pet?  ", "Rex"}};
  EXPECT_EQ(Await(changeSecurityPrompt(context(), true, "Favorite color?")), "Pet?");
  // The current answer is confirmed before the change dialog opens.
  EXPECT_EQ(questions_.asked, (std::vector<QString>{"confirm:Favorite color?:0", "change:Favorite color?"}));
  EXPECT_EQ(questions_.errors, std::vector<QString>{"Enter both the new prompt and answer."});
  EXPECT_EQ(setting(settings::kSecurityQuestion), "Pet?");
  const QString salt = *setting(settings::kSecurityAnswerSalt);
  // A change always writes a new salt with the new hash.
  EXPECT_NE(salt, oldSalt);
  EXPECT_EQ(setting(settings::kSecurityAnswerHash), hashPassword("rex", salt));
  EXPECT_EQ(setting(settings::kPasswordHash), "older");  // not touched by a change
  EXPECT_EQ(messages_, QStringList{"Security Prompt changed."});
}

TEST_F(SecuritySettingsTest, StepsStopQuietlyOnceThePageIsGone) {
  setUp("Favorite color?", "Blue");
  questions_.answers = {"blue"};
  questions_.prompts = {{"Pet?", "Rex"}};
  // The context is copied while the page still exists; the page is destroyed afterwards.
  SecuritySettingsContext gone = context();
  page_.reset();
  // Both steps return false or nullopt without writing anything or showing any message.
  EXPECT_FALSE(Await(verifyCurrentSecurityForChange(gone, true)));
  EXPECT_EQ(Await(changeSecurityPrompt(gone, true, "Favorite color?")), std::nullopt);
  EXPECT_EQ(setting(settings::kSecurityQuestion), "Favorite color?");
  EXPECT_TRUE(messages_.isEmpty());
}

}  // namespace
