// Security Protection's real dialogs (DialogSecurityQuestions) by keys and clicks. The
// answer is judged by a check of the test's own: the gate's bookkeeping has its tests
// in security_gate_test.cpp.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QAction>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <stdexcept>

#include "app/core/security/security_dialogs.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Kind = SecurityAnswerResult::Kind;

// Right for "blue" (as typed), the third answer locks; records what it was given.
struct FakeCheck {
  // Shared pointers let every copy of the check lambda append to one list and count on one
  // counter, and the test reads both after the dialog ends.
  std::shared_ptr<QStringList> answers = std::make_shared<QStringList>();
  std::shared_ptr<int> used = std::make_shared<int>(0);  // the dialog copies the check for each answer

  SecurityQuestions::AnswerCheck check() {
    // "blue" is right whatever the count. Any other answer increments used and locks out at 3.
    // With used set to 1 beforehand, "red" makes it 2, and the error reads "1 attempt remaining.".
    return [answers = answers, used = used](QString answer) -> QCoro::Task<SecurityAnswerResult> {
      answers->append(answer);
      SecurityAnswerResult result;
      if (answer == QStringLiteral("blue")) {
        result.kind = Kind::Correct;
      } else if (++*used >= 3) {
        result.kind = Kind::LockedOut;
        result.attemptsUsed = *used;
      } else {
        result.kind = Kind::Wrong;
        result.attemptsUsed = *used;
        result.errorText = QStringLiteral("Incorrect answer. %1 %2 remaining.")
                               .arg(3 - *used)
                               .arg(3 - *used == 1 ? QStringLiteral("attempt") : QStringLiteral("attempts"));
      }
      co_return result;
    };
  }
};

using AskAnswer = QCoro::Task<bool> (DialogSecurityQuestions::*)(QWidget*, QString, int, SecurityQuestions::AnswerCheck);
// Pairs a window title with the DialogSecurityQuestions member that opens it, so one loop drives
// both answer dialogs.
struct AnswerDialog {
  const char* title;
  AskAnswer ask;
};
// askSecurityAnswer (the gate) and confirmSecurityAnswer (the settings page) share one dialog.
const AnswerDialog kAnswerDialogs[] = {{"Security Protection", &DialogSecurityQuestions::askSecurityAnswer},
                                       {"Confirm Security Answer", &DialogSecurityQuestions::confirmSecurityAnswer}};

// The int argument is the number of attempts already used. With 1 used the label reads "2 attempts
// available", and after one wrong answer it reads "1 attempts available".
TEST(DialogSecurityQuestions, AnAnswerDialogShowsEachWrongAnswerThenClosesWithYesOnTheRightOne) {
  DialogSecurityQuestions questions;
  for (const AnswerDialog& kind : kAnswerDialogs) {
    DialogHost host;
    FakeCheck check;
    *check.used = 1;
    Asking asked((questions.*kind.ask)(host.page(), QStringLiteral("Favorite color?"), 1, check.check()));
    QDialog* dialog = WaitForDialog(QString::fromUtf8(kind.title));
    ASSERT_TRUE(dialog) << kind.title;
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Favorite color?")));
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("2 attempts available")));
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Security answer"));
    ASSERT_TRUE(field);
    EXPECT_EQ(dialog->focusWidget(), field);
    // The answer field hides what is typed; its echo mode is not Normal.
    EXPECT_NE(field->echoMode(), QLineEdit::Normal) << "the answer is not shown";

    // Enter does nothing; "Continue" asks the check.
    Type(field, QStringLiteral("red"));
    // Return in the answer field does not submit. RunFor gives any submit time to happen, and the
    // empty answers list then shows the check was never called.
    Press(field, Qt::Key_Return);
    RunFor(30ms);
    EXPECT_TRUE(check.answers->isEmpty());
    ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Continue")));
    ASSERT_TRUE(RunUntil([&] { return ChildWithText<QLabel>(dialog, QStringLiteral("Incorrect answer. 1 attempt remaining.")); }));
    // After a wrong answer the field is cleared and the dialog stays open, showing the check's
    // errorText.
    EXPECT_EQ(field->text(), QString()) << "the field empties";
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("1 attempts available")));
    EXPECT_TRUE(dialog->isVisible());

    Type(field, QStringLiteral("blue"));
    ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Continue")));
    ASSERT_TRUE(asked.wait()) << kind.title;
    EXPECT_TRUE(asked.answer()) << kind.title;
    EXPECT_EQ(*check.answers, (QStringList{QStringLiteral("red"), QStringLiteral("blue")}));
  }
}

// With 2 used, one attempt is left. Cancel and Escape never call the check. "green" through
// Continue brings used to 3, gets LockedOut, and the dialog closes answering false.
TEST(DialogSecurityQuestions, AnAnswerDialogSaysNoOnCancelOnEscapeAndAfterTheThirdWrongAnswer) {
  DialogSecurityQuestions questions;
  for (const AnswerDialog& kind : kAnswerDialogs) {
    for (const char* leave : {"Cancel", "Escape", "third wrong answer"}) {
      DialogHost host;
      FakeCheck check;
      *check.used = 2;
      Asking asked((questions.*kind.ask)(host.page(), QStringLiteral("Favorite color?"), 2, check.check()));
      QDialog* dialog = WaitForDialog(QString::fromUtf8(kind.title));
      ASSERT_TRUE(dialog);
      EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("1 attempts available")));
      QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Security answer"));
      Type(field, QStringLiteral("green"));
      const QString how = QString::fromUtf8(leave);
      if (how == "Cancel")
        ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
      else if (how == "Escape")
        Press(field, Qt::Key_Escape);
      else
        ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Continue")));
      ASSERT_TRUE(asked.wait()) << kind.title << " " << leave;
      EXPECT_FALSE(asked.answer()) << kind.title << " " << leave;
      EXPECT_EQ(check.answers->size(), how == "third wrong answer" ? 1 : 0);
    }
  }
}

TEST(DialogSecurityQuestions, AskSecurityAnswerShowsACheckThatFailsAndStaysOpen) {
  DialogSecurityQuestions questions;
  DialogHost host;
  // The throw comes before co_return; the co_return only makes the lambda a coroutine.
  SecurityQuestions::AnswerCheck failing = [](QString) -> QCoro::Task<SecurityAnswerResult> {
    throw std::runtime_error("database is locked");
    co_return SecurityAnswerResult();
  };
  Asking asked(questions.askSecurityAnswer(host.page(), QStringLiteral("Favorite color?"), 0, failing));
  QDialog* dialog = WaitForDialog(QStringLiteral("Security Protection"));
  ASSERT_TRUE(dialog);
  Type(FieldLabelled(dialog, QStringLiteral("Security answer")), QStringLiteral("blue"));
  ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Continue")));
  ASSERT_TRUE(RunUntil(
      [&] { return ChildWithText<QLabel>(dialog, QStringLiteral("Could not check the answer: database is locked")) != nullptr; }));
  // The failure's message is shown while the dialog stays open with Continue still enabled; the
  // task only ends at Cancel.
  EXPECT_FALSE(asked.done());
  EXPECT_TRUE(ChildWithText<QAbstractButton>(dialog, QStringLiteral("Continue"))->isEnabled()) << "it may be tried again";
  ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
  ASSERT_TRUE(asked.wait());
  EXPECT_FALSE(asked.answer());
}

// The window goes while the answer is being checked: no crash, and no.
TEST(DialogSecurityQuestions, ConfirmSecurityAnswerIsNoWhenTheWindowClosesDuringTheCheck) {
  DialogSecurityQuestions questions;
  DialogHost host;
  // Set once the check begins, so the window is closed while the check is suspended in sleepFor.
  auto checking = std::make_shared<bool>(false);
  SecurityQuestions::AnswerCheck slow = [checking](QString) -> QCoro::Task<SecurityAnswerResult> {
    *checking = true;
    co_await QCoro::sleepFor(200ms);
    SecurityAnswerResult right;
    right.kind = Kind::Correct;
    co_return right;
  };
  Asking asked(questions.confirmSecurityAnswer(host.page(), QStringLiteral("Favorite color?"), 0, slow));
  QDialog* dialog = WaitForDialog(QStringLiteral("Confirm Security Answer"));
  ASSERT_TRUE(dialog);
  Type(FieldLabelled(dialog, QStringLiteral("Security answer")), QStringLiteral("blue"));
  ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Continue")));
  ASSERT_TRUE(RunUntil([&] { return *checking; }));
  host.close();
  ASSERT_TRUE(asked.wait());
  EXPECT_FALSE(asked.answer());
  // Keeps the loop running past the 200 ms sleep, so the check resumes after its dialog is gone
  // while the test is still alive.
  RunFor(300ms);  // the check ends after its dialog is gone
}

TEST(DialogSecurityQuestions, TheLockoutNoticesShowTheirTextsAndCloseWithOk) {
  DialogSecurityQuestions questions;
  struct Case {
    const char* title;
    QString text;
    std::function<QCoro::Task<>(QWidget*)> show;
    bool byEnter;
  };
  // Only the first notice takes an end time, and its expected text includes it.
  const QDateTime end(QDate(2026, 3, 5), QTime(0, 30));
  const Case cases[] = {
      {"Security Locked",
       QStringLiteral("Three incorrect answers were entered. QUON is in read-only mode until 3/5/2026 at 12:30 AM. You "
                      "can still view your information. Backup will remain available when the Backup feature is added."),
       [&](QWidget* parent) { return questions.showSecurityLocked(parent, end); }, false},
      {"Security Locked for 24 Hours",
       QStringLiteral("You can continue to view and search your QUON information, but editing, deleting, transfers, "
                      "imports, exports, lock changes, and security changes are blocked. After 24 hours you will "
                      "receive three new attempts. If you permanently forget the answer, make a backup before "
                      "uninstalling and reinstalling QUON once Backup/Restore is available."),
       [&](QWidget* parent) { return questions.showSecurityLockedFor24Hours(parent); }, true},
  };
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(c.show(host.page()));
    QDialog* dialog = WaitForDialog(QString::fromUtf8(c.title));
    ASSERT_TRUE(dialog) << c.title;
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, c.text)) << c.title;
    // Gives each notice time to close on its own; it must not, and still be waiting for the user.
    RunFor(30ms);
    EXPECT_FALSE(asked.done()) << "it waits for the user";
    // The 24-hour notice is closed by Return on whatever holds focus, and the other by clicking
    // OK.
    if (c.byEnter)
      Press(FocusOf(dialog), Qt::Key_Return);
    else
      ASSERT_TRUE(ClickButton(dialog, QStringLiteral("OK")));
    ASSERT_TRUE(asked.wait()) << c.title;
  }
}

// What a PromptSave was given, answering with |error| for a prompt left blank.
struct FakeSave {
  // Every call is recorded, blank or not. A prompt or answer that trims to empty answers error;
  // otherwise nullopt means saved.
  std::shared_ptr<std::vector<std::pair<QString, QString>>> saved =
      std::make_shared<std::vector<std::pair<QString, QString>>>();
  QString error;

  SecurityQuestions::PromptSave save() {
    // error is captured by value when save() is called, so it has to be set before then, as the
    // designated initializers do.
    return [saved = saved, error = error](QString prompt, QString answer) -> QCoro::Task<std::optional<QString>> {
      saved->emplace_back(prompt, answer);
      if (prompt.trimmed().isEmpty() || answer.trimmed().isEmpty()) co_return error;
      co_return std::nullopt;
    };
  }
};

TEST(DialogSecurityQuestions, SetUpSecurityProtectionShowsTheErrorUntilBothAreTypedThenSaysYes) {
  DialogSecurityQuestions questions;
  DialogHost host;
  FakeSave save{.error = QStringLiteral("Enter both a Security Prompt and Security Answer.")};
  Asking asked(questions.setUpSecurityProtection(host.page(), save.save()));
  QDialog* dialog = WaitForDialog(QStringLiteral("Set Up Security Protection"));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Create any prompt and answer you want. If you prefer a password, use "
                                                  "a prompt such as \"Enter your password\" and enter your password as "
                                                  "the answer.")));
  EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Not case-sensitive. Leading and trailing spaces are ignored.")));
  QLineEdit* prompt = FieldLabelled(dialog, QStringLiteral("Security Prompt"));
  QLineEdit* answer = FieldLabelled(dialog, QStringLiteral("Security Answer"));
  ASSERT_TRUE(prompt && answer);
  EXPECT_EQ(prompt->text(), QString());
  EXPECT_EQ(prompt->placeholderText(), QStringLiteral("Example: Favorite color?"));
  EXPECT_EQ(dialog->focusWidget(), prompt);

  Type(prompt, QStringLiteral("   "));
  Type(answer, QStringLiteral("Blue"));
  // The prompt "   " trims to empty, so the save answers the error; the dialog shows it and stays
  // open.
  ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Use These")));
  ASSERT_TRUE(RunUntil(
      [&] { return ChildWithText<QLabel>(dialog, QStringLiteral("Enter both a Security Prompt and Security Answer.")) != nullptr; }));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(asked.done());

  // TypeInto replaces the blank prompt, so the second save gets both fields.
  TypeInto(prompt, QStringLiteral(" Favorite color? "));
  ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Use These")));
  ASSERT_TRUE(asked.wait());
  EXPECT_TRUE(asked.answer());
  // The fields reach the store as typed; it trims and lower-cases.
  EXPECT_EQ(save.saved->back(), std::make_pair(QStringLiteral(" Favorite color? "), QStringLiteral("Blue")));
}

TEST(DialogSecurityQuestions, ChangeSecurityPromptStartsFromTheCurrentPromptAndCancelStoresNothing) {
  DialogSecurityQuestions questions;
  // Each case first triggers the blank-answer error, which records one save call. Only "Save New
  // Prompt" records a second and answers true; Cancel and closing the window answer false.
  for (const char* leave : {"Save New Prompt", "Cancel", "window closed"}) {
    DialogHost host;
    FakeSave save{.error = QStringLiteral("Enter both the new prompt and answer.")};
    Asking asked(questions.changeSecurityPrompt(host.page(), QStringLiteral("Favorite color?"), save.save()));
    QDialog* dialog = WaitForDialog(QStringLiteral("Change Security Prompt"));
    ASSERT_TRUE(dialog) << leave;
    QLineEdit* prompt = FieldLabelled(dialog, QStringLiteral("New Security Prompt"));
    QLineEdit* answer = FieldLabelled(dialog, QStringLiteral("New Security Answer"));
    ASSERT_TRUE(prompt && answer);
    EXPECT_EQ(prompt->text(), QStringLiteral("Favorite color?"));
    EXPECT_EQ(answer->text(), QString());
    EXPECT_EQ(dialog->focusWidget(), prompt);
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Not case-sensitive.")));

    // No answer yet: the error, and the dialog stays.
    ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Save New Prompt")));
    ASSERT_TRUE(RunUntil(
        [&] { return ChildWithText<QLabel>(dialog, QStringLiteral("Enter both the new prompt and answer.")) != nullptr; }));
    Type(answer, QStringLiteral("Green"));
    const QString how = QString::fromUtf8(leave);
    if (how == "window closed")
      host.close();
    else
      ASSERT_TRUE(ClickButton(dialog, how));
    ASSERT_TRUE(asked.wait()) << leave;
    EXPECT_EQ(asked.answer(), how == "Save New Prompt") << leave;
    EXPECT_EQ(save.saved->size(), how == "Save New Prompt" ? 2u : 1u) << leave;
  }
}

// Once the error line appears, the dialog must grow instead of scrolling. No vertical bar may
// show, the error must lie wholly inside the viewport and the dialog, and the dialog must stay no
// taller than the host window.
TEST(DialogSecurityQuestions, TheChangeDialogGrowsToShowItsErrorInsteadOfScrollingItAway) {
  DialogSecurityQuestions questions;
  DialogHost host;
  FakeSave save{.error = QStringLiteral("Enter both the new prompt and answer.")};
  Asking asked(questions.changeSecurityPrompt(host.page(), QStringLiteral("Favorite color?"), save.save()));
  QDialog* dialog = WaitForDialog(QStringLiteral("Change Security Prompt"));
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Save New Prompt")));
  QLabel* error = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    error = ChildWithText<QLabel>(dialog, QStringLiteral("Enter both the new prompt and answer."));
    return error != nullptr;
  }));
  RunFor(100ms);  // the dialog grows once its layout knows the new line
  auto* scroll = dialog->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  // mapTo gives the error's top-left corner in viewport coordinates; with the error's size this is
  // the rectangle that must fit the visible viewport.
  const QRect inView(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(inView)) << inView.y() << " + " << inView.height() << " in "
                                                           << scroll->viewport()->height();
  EXPECT_TRUE(dialog->rect().contains(QRect(error->mapTo(dialog, QPoint(0, 0)), error->size())));
  EXPECT_LE(dialog->height(), host.window()->height());
  ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
  ASSERT_TRUE(asked.wait());
}

// The show/hide action at the end of an answer field, clicked as a person does.
QToolButton* showAnswerButton(QLineEdit* field) {
  // The button is found among the field's tool buttons by its defaultAction, so the test clicks it
  // as a user would; null when the field has no such action.
  QAction* action = answerVisibilityAction(field);
  if (!action) return nullptr;
  for (QToolButton* button : field->findChildren<QToolButton*>())
    if (button->defaultAction() == action) return button;
  return nullptr;
}

TEST(DialogSecurityQuestions, EveryAnswerFieldCanShowWhatWasTyped) {
  DialogSecurityQuestions questions;
  FakeCheck check;
  FakeSave save{.error = QStringLiteral("unused")};
  const struct {
    const char* title;
    const char* field;
  } cases[] = {{"Set Up Security Protection", "Security Answer"},
               {"Change Security Prompt", "New Security Answer"},
               {"Security Protection", "Security answer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    DialogHost host;
    const QString title = QString::fromUtf8(c.title);
    // An optional holds the Asking because the three dialogs are opened by different calls.
    std::optional<Asking<bool>> asked;
    if (title == u"Set Up Security Protection")
      asked.emplace(questions.setUpSecurityProtection(host.page(), save.save()));
    else if (title == u"Change Security Prompt")
      asked.emplace(questions.changeSecurityPrompt(host.page(), QStringLiteral("Favorite color?"), save.save()));
    else
      asked.emplace(questions.askSecurityAnswer(host.page(), QStringLiteral("Favorite color?"), 0, check.check()));
    QDialog* dialog = WaitForDialog(title);
    ASSERT_TRUE(dialog);
    QLineEdit* answer = FieldLabelled(dialog, QString::fromUtf8(c.field));
    ASSERT_TRUE(answer);
    Type(answer, QStringLiteral("Bleu"));
    EXPECT_EQ(answer->echoMode(), QLineEdit::Password);
    QToolButton* toggle = showAnswerButton(answer);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show answer"));
    // Each click flips both the echo mode and the tooltip.
    Click(toggle);
    EXPECT_EQ(answer->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(answer->displayText(), QStringLiteral("Bleu"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide answer"));
    Click(toggle);
    EXPECT_EQ(answer->echoMode(), QLineEdit::Password);
    // In Password mode displayText shows masking characters rather than the typed text.
    EXPECT_NE(answer->displayText(), QStringLiteral("Bleu"));
    EXPECT_EQ(answer->text(), QStringLiteral("Bleu"));  // what was typed stays
    ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
    ASSERT_TRUE(asked->wait());
  }
}

}  // namespace
}  // namespace marrowvane
