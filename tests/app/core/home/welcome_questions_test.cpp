// The first-start welcome as DialogWelcomeQuestions asks it over a shown window, filled
// in with keys and clicks. welcome_dialog_test.cpp has the address pattern's table.
#include <gtest/gtest.h>

#include <QPushButton>
#include <stdexcept>

#include "app/core/widgets/message_bar.h"
#include "app/core/home/quon_welcome_dialog.h"
#include "app/core/home/welcome_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Shared pointers let every copy of the callback use the same log and counter. failuresLeft counts
// the saves that throw "disk full" before one is stored.
struct Saves {
  std::shared_ptr<std::vector<std::pair<QString, QString>>> saved =
      std::make_shared<std::vector<std::pair<QString, QString>>>();
  std::shared_ptr<int> failuresLeft = std::make_shared<int>(0);

  WelcomeQuestions::WelcomeSave save() {
    // Captures copies of the pointers, so the callback stays usable even if this Saves goes first.
    return [saved = saved, failuresLeft = failuresLeft](QString name, QString email) -> QCoro::Task<> {
      if (*failuresLeft > 0) {
        --*failuresLeft;
        throw std::runtime_error("disk full");
      }
      saved->emplace_back(name, email);
      co_return;
    };
  }
};

TEST(DialogWelcomeQuestions, WelcomeShowsItsButtonOnlyForANameAndAnAddressThenStoresThemTrimmed) {
  DialogWelcomeQuestions questions;
  DialogHost host;
  // A button in the window behind shows whether the dialog blocks that window while it asks.
  auto* content = new QPushButton(QStringLiteral("New Text"), host.window());
  content->show();
  Saves saves;
  // Asking keeps the welcome task running; its wait() is true once the task ends.
  Asking asked(questions.welcome(host.page(), QString(), saves.save()));
  QDialog* dialog = WaitForDialog(QStringLiteral("Welcome to Marrowvane"));
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(content->isEnabled()) << "the window behind waits";
  EXPECT_TRUE(ChildWithText<QLabel>(dialog, QStringLiteral("Please enter your name and email address to get started.")));
  QLineEdit* name = FieldLabelled(dialog, QStringLiteral("Your Name"));
  QLineEdit* email = FieldLabelled(dialog, QStringLiteral("Email Address"));
  ASSERT_TRUE(name && email);
  EXPECT_EQ(dialog->focusWidget(), name);
  auto button = [&] { return ChildWithText<QAbstractButton>(dialog, QStringLiteral("Save and Continue")); };
  // No save button until both the name and the address are good.
  EXPECT_FALSE(button());

  // Enter in the name moves on to the address.
  QApplication::setActiveWindow(dialog);
  Type(name, QStringLiteral("  Ada "));
  Press(name, Qt::Key_Return);
  EXPECT_EQ(dialog->focusWidget(), email);
  EXPECT_TRUE(saves.saved->empty());
  // The button comes only with a whole address, and goes again with a blank inside it.
  Type(email, QStringLiteral("ada@example"));
  EXPECT_FALSE(button());
  Type(email, QStringLiteral(".org "));
  ASSERT_TRUE(button());
  Press(email, Qt::Key_Home);
  // Blanks typed at the start put " x " before the address; after trimming, the blank inside it
  // fails the pattern.
  Type(email, QStringLiteral(" x "));
  EXPECT_FALSE(button());
  TypeInto(email, QStringLiteral(" ada@example.org "));
  ASSERT_TRUE(button());
  Click(button());
  ASSERT_TRUE(asked.wait());
  // Both values are stored trimmed.
  EXPECT_EQ(*saves.saved, (std::vector<std::pair<QString, QString>>{{"Ada", "ada@example.org"}}));
  EXPECT_TRUE(content->isEnabled()) << "the window behind is back";
}

TEST(DialogWelcomeQuestions, WelcomeCannotBeEscapedAndAFailedSaveLetsTheUserTryAgain) {
  DialogWelcomeQuestions questions;
  DialogHost host;
  Saves saves;
  *saves.failuresLeft = 1;
  Asking asked(questions.welcome(host.page(), QStringLiteral("Ada"), saves.save()));
  QDialog* dialog = WaitForDialog(QStringLiteral("Welcome to Marrowvane"));
  ASSERT_TRUE(dialog);
  QLineEdit* name = FieldLabelled(dialog, QStringLiteral("Your Name"));
  EXPECT_EQ(name->text(), QStringLiteral("Ada")) << "the stored name comes back";
  QLineEdit* email = FieldLabelled(dialog, QStringLiteral("Email Address"));
  // Neither Escape nor the window's own close request ends the dialog.
  Press(email, Qt::Key_Escape);
  dialog->close();  // the window's own close request
  RunFor(30ms);
  EXPECT_TRUE(dialog->isVisible());

  Type(email, QStringLiteral("ada@example.org"));
  ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Save and Continue")));
  auto* bar = dialog->findChild<MessageBar*>();
  ASSERT_TRUE(bar);
  ASSERT_TRUE(RunUntil([&] { return bar->currentText() == QStringLiteral("Unable to save information: disk full"); }));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(email->text(), QStringLiteral("ada@example.org"));
  // The retry keeps the typed address and stores exactly one pair.
  ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Save and Continue")));
  ASSERT_TRUE(asked.wait());
  EXPECT_EQ(saves.saved->size(), 1u);
}

// The user closes the program's window instead: the question ends, nothing stored.
TEST(DialogWelcomeQuestions, WelcomeEndsWhenTheWindowCloses) {
  DialogWelcomeQuestions questions;
  DialogHost host;
  Saves saves;
  Asking asked(questions.welcome(host.page(), QString(), saves.save()));
  QDialog* dialog = WaitForDialog(QStringLiteral("Welcome to Marrowvane"));
  ASSERT_TRUE(dialog);
  Type(FieldLabelled(dialog, QStringLiteral("Your Name")), QStringLiteral("Ada"));
  // Closing the host window ends the welcome task without calling save.
  host.close();
  ASSERT_TRUE(asked.wait());
  EXPECT_TRUE(saves.saved->empty());
}

}  // namespace
}  // namespace marrowvane
