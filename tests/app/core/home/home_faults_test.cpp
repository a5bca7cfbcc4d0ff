// Faults found by using the home screen from outside: teardown while a dialog is open,
// failures of actions nobody awaits, and Files of hostile size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <SQLiteCpp/SQLiteCpp.h>

#include "app/core/home/home_preview_pane.h"
#include "app/core/home/home_saved_text_list.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/home/plain_text_preview.h"
#include "app/core/home/quon_welcome_dialog.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/working_overlay.h"
#include "app/core/widgets/wrapping_label.h"
#include "tests/app/core/home_fixture.h"

using namespace marrowvane;
using namespace marrowvane::test;
using namespace std::chrono_literals;

namespace {

// Fixture that builds the home screen itself rather than through start(), so the real welcome
// dialog is created as a child of the page and the start-up sequence runs exactly as the app wires
// it.
class HomeFaults : public HomeFixture {
 protected:
  // A home screen with the real welcome dialog, parented to it as in the app.
  PlovexHomePage& pageWithRealDialogs() {
    // The page talks only to what is put in Services: the fixture's store, the app end of the
    // link, and features that count each request in calls_.
    PlovexHomePage::Services services;
    services.store = &store();
    services.messenger = &link_.app();
    services.features = recordingFeatures(calls_);
    // afterNextFrame only queues the callback in frames_, so nothing passed to it runs unless a
    // test drains frames_ itself.
    services.afterNextFrame = [this](std::function<void()> callback) { frames_.push_back(std::move(callback)); };
    // The tests below never call start(): showing the page is what sets the start-up sequence
    // going, and they poll for its effects.
    services.startOnFirstShow = true;
    page_ = std::make_unique<PlovexHomePage>(std::move(services));
    page_->resize(1280, 720);
    page_->show();
    return *page_;
  }
};

TEST_F(HomeFaults, TheScreenDestroyedWithTheWelcomeDialogOpenEndsTheSequenceQuietly) {
  PlovexHomePage& page = pageWithRealDialogs();
  QuonWelcomeDialog* dialog = nullptr;
  // The assignment inside the lambda keeps the dialog that was found; RunUntil turns the event
  // loop until the sequence reaches the welcome step, which comes up because no email is stored.
  ASSERT_TRUE(RunUntil([&] { return (dialog = page.findChild<QuonWelcomeDialog*>()) != nullptr; }));
  // The dialog goes with its parent; the waiting sequence must not run on in the
  // half-destroyed screen (under AddressSanitizer this was a use after free).
  page_.reset();
  // Turning the event loop for a while lets anything still queued for the destroyed page run; no
  // trigger start and no stored email show that the sequence did not carry on.
  RunFor(50ms);
  EXPECT_EQ(calls_->triggerStarts, 0);
  EXPECT_EQ(setting(app_settings::kEmail), std::nullopt);
}

TEST_F(HomeFaults, TheWindowCanBeClosedWhileTheWelcomeDialogIsOpen) {
  PlovexHomePage& page = pageWithRealDialogs();
  QuonWelcomeDialog* dialog = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (dialog = page.findChild<QuonWelcomeDialog*>()) != nullptr; }));
  // Nothing of the screen can be used meanwhile, but the window is not blocked.
  EXPECT_FALSE(page.findChild<QLineEdit*>("searchField")->isEnabled());
  EXPECT_TRUE(dialog->isEnabled());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(page.close());
}

TEST_F(HomeFaults, ASaveErrorInTheWelcomeDialogWrapsInsteadOfBeingCut) {
  // The save callback always throws; co_return only makes the lambda a coroutine, so the exception
  // surfaces when the task is awaited inside the dialog and not at the call.
  auto fail = [](QString, QString) -> QCoro::Task<> {
    throw std::runtime_error("attempt to write a readonly database while storing the address of the user");
    co_return;
  };
  QuonWelcomeDialog dialog("Ada", fail);
  dialog.show();
  dialog.emailField()->setText("ada@example.com");
  // The failed save is expected to end up as text in the dialog's message bar, which the lines
  // below read.
  Await(dialog.saveAndContinue());
  auto* text = dialog.messageBar()->findChild<WrappingLabel*>("messageText");
  ASSERT_TRUE(RunUntil([&] { return !dialog.messageBar()->currentText().isEmpty(); }));
  // linesAt breaks the label's text at its current width; more than one line, plus the joined
  // lines matching the whole message up to whitespace, shows it wrapped with nothing cut.
  const QStringList lines = text->linesAt(text->width());
  ASSERT_GT(lines.size(), 1);
  EXPECT_EQ(lines.join(" ").simplified(), dialog.messageBar()->currentText().simplified());
}

// Tables that a file of the current version should have but lacks: the settings read
// fails in the middle of the start-up sequence, which has no handler of its own.
TEST_F(HomeFaults, AStartUpThatFailsLeavesNoSpinnerAndTheListSaysWhy) {
  knownUser();
  // With the libraries table gone, the settings read fails part-way through start-up.
  auto drop = [](SQLite::Database& db) { db.exec("DROP TABLE libraries"); };
  Await(store().run(std::move(drop)));
  pageWithRealDialogs();
  HomeSavedTextList* list = HomePageParts::list(page());
  ASSERT_TRUE(RunUntil([&] { return !list->showsSpinner(); }));
  EXPECT_TRUE(list->showsEmptyText());
  // The reason kept in the list is a fixed prefix followed by SQLite's own error text.
  EXPECT_EQ(list->emptyText(), "Could not load saved texts: no such table: libraries");
  EXPECT_EQ(calls_->triggerStarts, 0);  // the sequence ended there
}

TEST_F(HomeFaults, AFailedOpenKeepsItsReasonInTheListAfterTheMessageGoes) {
  // Short timings let the open error appear and leave the bar within milliseconds; setTiming is
  // static, so the normal timings are put back at the end or they would carry into later tests.
  MessageBar::setTiming({.enterMs = 1, .displayMs = 5, .exitMs = 1});
  storePath_ = folder_.path();  // a folder is no database
  start();
  HomeSavedTextList* list = HomePageParts::list(page());
  // Only after the message has left does the check show that the reason still stays in the list.
  ASSERT_TRUE(RunUntil([&] { return page().messageBar()->currentText().isEmpty(); }));
  EXPECT_TRUE(list->showsEmptyText());
  EXPECT_TRUE(list->emptyText().startsWith("Could not open the database: ")) << list->emptyText().toStdString();
  MessageBar::setTiming({.enterMs = 5, .displayMs = 4000, .exitMs = 5});
}

TEST_F(HomeFaults, AnActionStartedWithoutWaitingShowsItsFailureAndClearsTheOverlay) {
  knownUser();
  start();
  // The overlay is shown first so the failure path can be seen to take it down.
  page().showWorking("Copying...");
  auto failing = []() -> QCoro::Task<> {
    throw std::runtime_error("disk full");
    co_return;
  };
  // context().start runs the task without anyone awaiting it; the third argument is the prefix
  // placed before the exception's text in the bar.
  page().context().start("copy", failing(), "Could not copy: ");
  ASSERT_TRUE(RunUntil([&] { return !page().messageBar()->currentText().isEmpty(); }));
  EXPECT_EQ(page().messageBar()->currentText(), "Could not copy: disk full");
  EXPECT_EQ(page().workingOverlay(), nullptr);

  // Without a prefix the action ends without a message.
  page().showWorking();
  bool ran = false;
  auto silent = [](bool* ran) -> QCoro::Task<> {
    *ran = true;
    throw std::runtime_error("clipboard gone");
    co_return;
  };
  // Without a prefix the failure shows nothing new: the overlay still goes and the bar keeps the
  // earlier message.
  page().context().start("copy", silent(&ran));
  ASSERT_TRUE(RunUntil([&] { return page().workingOverlay() == nullptr; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(page().messageBar()->currentText(), "Could not copy: disk full");
}

TEST_F(HomeFaults, AHugeNameWrapsInThePreviewAndLeavesTheListItsWidth) {
  knownUser();
  // A name of 100,000 characters with no spaces, so nothing gives it a natural place to break.
  const SavedText file = add(QString(100'000, QLatin1Char('N')));
  start();
  HomeSavedTextList* list = HomePageParts::list(page());
  const int listWidth = list->width();
  HomePageParts::openFromList(page(), file);
  RunFor(20ms);
  // Opening the File must not widen the list to fit the name; the preview heading wraps and is
  // held to three lines at most.
  EXPECT_EQ(list->width(), listWidth);
  auto* heading = HomePageParts::preview(page())->findChild<WrappingLabel*>();
  ASSERT_TRUE(heading);
  EXPECT_LE(heading->linesAt(heading->width()).size(), 3);
}

// --- the preview of a File's text ---

TEST(PlainTextPreviewLines, ShortLinesShareBlocksAndLongOnesArePutInPieces) {
  // U+2028 joins short lines within one text block, while a real newline starts a new block.
  const QString ls(QChar::LineSeparator);
  struct Case {
    QString text;
    qsizetype limit;
    QString expected;
  };
  // Worked cases: "aaaa", ls, "bbbb" is 9 characters, so it fits a limit of 9 and "cccc" goes to a
  // new block; a line longer than the limit is cut into pieces of that size, breaking after a
  // space when one falls inside ("one two " is 8 of 10); a trailing newline becomes a separator.
  const Case cases[] = {
      {"short", 10, "short"},
      {"", 10, ""},
      {"a\nb\nc", 10, "a" + ls + "b" + ls + "c"},
      {"aaaa\nbbbb\ncccc", 9, "aaaa" + ls + "bbbb\ncccc"},
      {"aaaaaaaaaaaaaaa", 5, "aaaaa\naaaaa\naaaaa"},
      {"one two three four", 10, "one two \nthree four"},
      {"line one\n" + QString(12, 'x') + "\nend", 5, "line \none\nxxxxx\nxxxxx\nxx\nend"},
      {"ends\n", 10, "ends" + ls},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlainTextPreview::previewText(c.text, c.limit), c.expected) << c.text.toStdString();
  // A surrogate pair is never split.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
  // A limit of 3 would end the first piece at "ab" plus the emoji's high surrogate, which is
  // exactly the split that must not happen.
  const QString pieces = PlainTextPreview::previewText("ab" + emoji + "cd", 3);
  EXPECT_FALSE(pieces.contains(QString(emoji[0]) + "\n"));
}

TEST(PlainTextPreviewLines, TenMegabytesOnOneLineReachTheViewInPieces) {
  const QString text(10 * 1024 * 1024, QLatin1Char('w'));
  PlainTextPreview view(text);
  view.resize(600, 400);
  view.show();
  // The view fills its document in steps, so isReady is polled, with up to 30 s allowed for 10
  // MiB.
  ASSERT_TRUE(RunUntil([&] { return view.isReady(); }, 30s));
  int longest = 0;
  // QTextBlock::length counts the block's separator too, so 2001 allows at most 2000 characters of
  // text per block.
  for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
    longest = std::max(longest, block.length());
  EXPECT_LE(longest, 2001);
  // characterCount counts one separator per block, so taking blockCount away leaves exactly the
  // text's characters: nothing lost, nothing added.
  EXPECT_EQ(view.document()->characterCount() - view.document()->blockCount(), text.size());
}

TEST(PlainTextPreviewLines, ManyShortLinesMakeFewBlocks) {
  QString text;
  for (int i = 0; i < 100'000; ++i) text += "line " + QString::number(i) + "\n";
  PlainTextPreview view(text);
  ASSERT_TRUE(RunUntil([&] { return view.isReady(); }, 30s));
  // 100,000 newlines in under 1000 blocks shows that short lines are packed together with line
  // separators.
  EXPECT_LT(view.document()->blockCount(), 1000);
  // The start of the text reads back with its newlines, showing that packing lines together keeps
  // the text as it was.
  EXPECT_TRUE(view.document()->toPlainText().startsWith("line 0\nline 1\n"));
}

}  // namespace
