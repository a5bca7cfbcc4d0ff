/*
 * Tests QuonWelcomeDialog on its own and as the home page's first start opens it. QuonWelcome
 * opens a dialog with a save callback; recordInto makes that callback a coroutine that appends
 * each (name, email) pair to a vector, so tests see what was stored and how often. The cases cover
 * the address pattern, when the button shows, trimming, errors, a failed save, and that the dialog
 * cannot be dismissed. They also cover Enter in the name field and loadSettingsAndTexts waiting
 * for the dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "app/core/widgets/message_bar.h"
#include "app/core/home/quon_welcome_dialog.h"
#include "tests/app/core/home_fixture.h"

using namespace marrowvane;
using namespace marrowvane::test;
using namespace std::chrono_literals;
namespace settings = marrowvane::app_settings;

namespace {

class QuonWelcome : public HomeFixture {
 public:
  std::unique_ptr<QuonWelcomeDialog> open(const QString& name, WelcomeQuestions::WelcomeSave save) {
    auto dialog = std::make_unique<QuonWelcomeDialog>(name, std::move(save));
    // QDialog::open shows the dialog window-modal and returns at once, so the test goes on driving
    // it.
    dialog->open();
    return dialog;
  }
  static WelcomeQuestions::WelcomeSave recordInto(std::vector<std::pair<QString, QString>>* saved) {
    // The vector is declared before the dialog in each test, so it outlives any save the dialog
    // starts.
    return [saved](QString name, QString email) -> QCoro::Task<> {
      saved->emplace_back(name, email);
      co_return;
    };
  }
};

TEST_F(QuonWelcome, TheAddressPatternWantsTextAtAndDotWithoutBlanks) {
  struct Case {
    const char* address;
    bool valid;
  };
  // Valid means one @ with text before it, and a dot after it with text on both sides. Blanks, the
  // non-breaking space included, make an address invalid. Blanks around it are trimmed first, and
  // "ada@x..com" shows that a double dot passes.
  const Case cases[] = {{"ada@example.com", true},
                        {"  ada@example.com  ", true},  // trimmed first
                        {"a@b.c", true},
                        {"ada.l@mail.example.org", true},
                        {"ada@example", false},
                        {"ada @example.com", false},
                        {"@example.com", false},
                        {"ada@@example.com", false},
                        {"ada@exa@mple.com", false},
                        {"ada@example.", false},
                        {"ada@.com", false},  // the full stop needs text before it
                        {"ada@x..com", true},
                        {"ada@ex\u00a0ample.com", false},
                        {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(QuonWelcomeDialog::isValidEmail(QString::fromUtf8(c.address)), c.valid) << c.address;
}

TEST_F(QuonWelcome, TheButtonIsThereOnlyWhileNameAndAddressAreGood) {
  std::vector<std::pair<QString, QString>> saved;
  auto dialog = open("", recordInto(&saved));
  EXPECT_TRUE(dialog->saveButton()->isHidden());
  // A name of blanks counts as empty, so the button stays hidden.
  dialog->nameField()->setText("   ");
  dialog->emailField()->setText("ada@example.com");
  EXPECT_TRUE(dialog->saveButton()->isHidden());
  dialog->nameField()->setText("Ada");
  EXPECT_FALSE(dialog->saveButton()->isHidden());
  EXPECT_EQ(dialog->saveButton()->text(), "Save and Continue");
  dialog->emailField()->setText("ada@example");
  EXPECT_TRUE(dialog->saveButton()->isHidden());
}

TEST_F(QuonWelcome, SavingStoresTrimmedValuesAndCloses) {
  std::vector<std::pair<QString, QString>> saved;
  auto dialog = open("  Ada ", recordInto(&saved));
  // The field shows the name untrimmed; trimming happens only when it is saved.
  EXPECT_EQ(dialog->nameField()->text(), "  Ada ");
  dialog->emailField()->setText("  ada@example.com ");
  dialog->saveButton()->click();
  ASSERT_TRUE(RunUntil([&] { return !dialog->isVisible(); }));
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(saved, (std::vector<std::pair<QString, QString>>{{"Ada", "ada@example.com"}}));
}

TEST_F(QuonWelcome, InvalidFieldsShowTheirErrorsAndStoreNothing) {
  std::vector<std::pair<QString, QString>> saved;
  auto dialog = open("", recordInto(&saved));
  // Calls the save step directly, past the hidden button, to see both errors.
  Await(dialog->saveAndContinue());
  EXPECT_EQ(dialog->nameError(), "Please enter your name.");
  EXPECT_EQ(dialog->emailError(), "Please enter a valid email address.");
  EXPECT_TRUE(saved.empty());
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(QuonWelcome, AFailedSaveKeepsTheDialogOpenWithTheError) {
  auto failing = [](QString, QString) -> QCoro::Task<> {
    // The throw fails the task when the dialog awaits it. The dialog shows "Unable to save
    // information: " with the message, leaves the saving state, and gives the button back.
    throw std::runtime_error("disk full");
    co_return;
  };
  auto dialog = open("Ada", failing);
  dialog->emailField()->setText("ada@example.com");
  Await(dialog->saveAndContinue());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->saving());
  EXPECT_EQ(dialog->saveButton()->text(), "Save and Continue");
  EXPECT_TRUE(dialog->saveButton()->isEnabled());
  EXPECT_EQ(dialog->messageBar()->currentText(), "Unable to save information: disk full");
  EXPECT_EQ(dialog->nameField()->text(), "Ada");
}

TEST_F(QuonWelcome, ItCannotBeDismissed) {
  std::vector<std::pair<QString, QString>> saved;
  auto dialog = open("", recordInto(&saved));
  // reject, close and Escape each leave the dialog open, and it has no close button.
  dialog->reject();
  dialog->close();
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  RunFor(10ms);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(QuonWelcome, EnterInTheNameMovesOnToTheAddress) {
  std::vector<std::pair<QString, QString>> saved;
  auto dialog = open("Ada", recordInto(&saved));
  // The dialog must be the active window for the focus change to be seen.
  QApplication::setActiveWindow(dialog.get());
  dialog->emailField()->setText("ada@example.com");
  dialog->nameField()->setFocus();
  QTest::keyClick(dialog->nameField(), Qt::Key_Return);
  EXPECT_TRUE(dialog->emailField()->hasFocus());
  EXPECT_TRUE(saved.empty());  // Enter there does not press the button
}

TEST_F(QuonWelcome, TheFirstStartOpensTheRealDialogAndGoesOnAfterIt) {
  PlovexHomePage::Services services;
  services.store = &store();
  services.messenger = &link_.app();
  services.startOnFirstShow = false;
  // services.welcome is not set, so the page shows a QuonWelcomeDialog of its own as its child.
  PlovexHomePage home(std::move(services));
  home.resize(1280, 720);
  home.show();
  bool done = false;
  // An immediately called coroutine lambda; it sets done only after loading finishes, which waits
  // for the dialog.
  auto sequence = [](PlovexHomePage* home, bool* done) -> QCoro::Task<> {
    co_await home->loadSettingsAndTexts();
    *done = true;
  }(&home, &done);

  QuonWelcomeDialog* dialog = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (dialog = home.findChild<QuonWelcomeDialog*>()) != nullptr; }));
  EXPECT_EQ(dialog->windowTitle(), "Welcome to Marrowvane");
  // Loading is still under way while the dialog waits for an answer.
  EXPECT_TRUE(home.state().isLoading);
  dialog->nameField()->setText("Ada");
  dialog->emailField()->setText("ada@example.com");
  dialog->saveButton()->click();
  ASSERT_TRUE(RunUntil([&] { return done; }));
  // The answers are stored as the kUserName and kEmail settings.
  EXPECT_EQ(setting(settings::kUserName), "Ada");
  EXPECT_EQ(setting(settings::kEmail), "ada@example.com");
  EXPECT_FALSE(home.state().isLoading);
  EXPECT_TRUE(RunUntil([&] { return !home.findChild<QuonWelcomeDialog*>(); }));
}

}  // namespace
