// The close dialog (DialogCloseAppQuestions) by keys and the mouse; its texts and
// the window going away are in keyboard_trigger_client_test.cpp.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "app/core/home/close_app_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;

TEST(DialogCloseAppQuestions, ConfirmCloseAppTakesTheTickByMouseOrSpaceAndTheChoice) {
  struct Case {
    const char* tick;    // "mouse", "Space" or "none"
    const char* choice;  // "Close App", "Cancel" or "Escape"
    bool closeApp;
    bool dontShowAgain;
  };
  const Case cases[] = {{"mouse", "Close App", true, true},
                        {"Space", "Close App", true, true},
                        {"none", "Close App", true, false},
                        {"Space", "Escape", false, true},  // the caller writes the tick only on "Close App"
                        {"mouse", "Cancel", false, true}};
  DialogCloseAppQuestions questions;
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.confirmCloseApp(host.page()));
    QDialog* dialog = WaitForDialog(QStringLiteral("Close Marrowvane?"));
    ASSERT_TRUE(dialog);
    auto* tick = ChildWithText<QCheckBox>(dialog, QStringLiteral("Don't show this again"));
    ASSERT_TRUE(tick);
    const QString how = QString::fromUtf8(c.tick);
    if (how == "mouse") Click(tick);
    if (how == "Space") Press(tick, Qt::Key_Space);
    const QString choice = QString::fromUtf8(c.choice);
    if (choice == "Escape")
      Press(tick, Qt::Key_Escape);
    else
      ASSERT_TRUE(ClickButton(dialog, choice));
    ASSERT_TRUE(asked.wait()) << c.tick << " " << c.choice;
    EXPECT_EQ(asked.answer().closeApp, c.closeApp) << c.tick << " " << c.choice;
    EXPECT_EQ(asked.answer().dontShowAgain, c.dontShowAgain) << c.tick << " " << c.choice;
  }
}

}  // namespace
}  // namespace marrowvane
