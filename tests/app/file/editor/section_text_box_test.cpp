// The editor's text box with a text laid out in short blocks: what a person does to it
// (typing, Enter, Backspace and Delete at a break of the layout's own, pasting, undo,
// copying) changes the text exactly as it would a box holding the text whole.
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "app/file/editor/section_text_box.h"
#include "test_support.h"

namespace marrowvane {
namespace {

using test::RunUntil;

class SectionTextBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every text goes the long way, through the pool thread.
    SectionTextBox::setImmediateLimit(0);
    box_ = std::make_unique<SectionTextBox>();
    box_->resize(500, 300);
    box_->show();
    QApplication::setActiveWindow(box_.get());
    QObject::connect(box_.get(), &SectionTextBox::edited, [this] { ++edits_; });
  }
  void TearDown() override {
    box_.reset();
    SectionTextBox::setImmediateLimit(16 * 1024);
  }

  SectionTextBox& show(const QString& text) {
    box_->setSectionText(text);
    // (A pool thread quicker than this may have laid it out already.)
    if (!box_->isReady()) EXPECT_TRUE(box_->isReadOnly()) << "nothing can be typed before the text is there";
    EXPECT_TRUE(RunUntil([&] { return box_->isReady(); }));
    EXPECT_FALSE(box_->isReadOnly());
    box_->setFocus();
    return *box_;
  }
  // Puts the cursor at the start of the |n|th block of the box.
  void cursorToBlock(int n) {
    QTextCursor cursor(box_->document()->findBlockByNumber(n));
    box_->setTextCursor(cursor);
  }
  int blockStart(int n) const { return box_->document()->findBlockByNumber(n).position(); }

  std::unique_ptr<SectionTextBox> box_;
  int edits_ = 0;
};

// One line of 5,000 letters and no blank: cut where the layout's limit falls.
QString longLine() {
  QString line;
  for (int i = 0; i < 5000; ++i) line.append(QChar(u'a' + i % 26));
  return line;
}

TEST_F(SectionTextBoxTest, ALongLineIsCutIntoBlocksThatAreNotPartOfTheText) {
  const QString line = longLine();
  const QString text = QStringLiteral("first\n\nthird\r\n") + line + QStringLiteral("\nlast\u00a0word");
  SectionTextBox& box = show(text);
  EXPECT_GE(box.document()->blockCount(), 4);
  for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
    EXPECT_LE(block.length(), 2001);
  EXPECT_EQ(edits_, 0) << "showing a text is no edit";
  // The text comes back as a plain box gives it: "\r\n" as "\n", the no-break space kept.
  QString plain = text;
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(box.sectionText(), plain);
  // A text set while an older one is still being laid out wins.
  box.setSectionText(QStringLiteral("x"));
  box.setSectionText(QStringLiteral("y"));
  ASSERT_TRUE(RunUntil([&] { return box.isReady(); }));
  test::RunFor(std::chrono::milliseconds(50));
  EXPECT_EQ(box.sectionText(), QStringLiteral("y"));
}

TEST_F(SectionTextBoxTest, KeysAtABreakOfTheLayoutChangeTheTextAsTheyWouldWhole) {
  const QString line = longLine();
  SectionTextBox& box = show(line);
  ASSERT_GE(box.document()->blockCount(), 3);
  const int cut = blockStart(1);  // the first break of the layout's own is at cut - 1
  struct Case {
    const char* what;
    std::function<void()> keys;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"Enter at the start of a cut block", [&] { cursorToBlock(1); QTest::keyClick(&box, Qt::Key_Return); },
       line.left(cut - 1) + u'\n' + line.mid(cut - 1)},
      {"Enter inside a cut block", [&] {
         QTextCursor cursor = box.textCursor();
         cursor.setPosition(cut + 10);
         box.setTextCursor(cursor);
         QTest::keyClick(&box, Qt::Key_Enter);
       },
       line.left(cut + 9) + u'\n' + line.mid(cut + 9)},
      {"Backspace at the start of a cut block", [&] { cursorToBlock(1); QTest::keyClick(&box, Qt::Key_Backspace); },
       line.left(cut - 2) + line.mid(cut - 1)},
      {"Delete at the end of the block before", [&] {
         QTextCursor cursor = box.textCursor();
         cursor.setPosition(cut - 1);
         box.setTextCursor(cursor);
         QTest::keyClick(&box, Qt::Key_Delete);
       },
       line.left(cut - 1) + line.mid(cut)},
      {"typing over a selection across the break", [&] {
         QTextCursor cursor = box.textCursor();
         cursor.setPosition(cut - 3);
         cursor.setPosition(cut + 2, QTextCursor::KeepAnchor);
         box.setTextCursor(cursor);
         QTest::keyClicks(&box, QStringLiteral("Z"));
       },
       line.left(cut - 3) + u'Z' + line.mid(cut + 1)},
      {"Shift+Enter in a cut block", [&] { cursorToBlock(1); QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier); },
       line.left(cut - 1) + u'\n' + line.mid(cut - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(line);
    edits_ = 0;
    c.keys();
    EXPECT_GT(edits_, 0);
    EXPECT_EQ(box.sectionText(), c.expected);
    // Undone, the text is the File's again, breaks of the layout and all; and redone.
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box.sectionText(), line);
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(box.sectionText(), c.expected);
  }
}

TEST_F(SectionTextBoxTest, PastingAndCopyingAcrossABreakUseTheTextsOwnCharacters) {
  const QString line = longLine();
  SectionTextBox& box = show(line);
  const int cut = blockStart(1);
  QTextCursor cursor = box.textCursor();
  cursor.setPosition(cut - 5);
  cursor.setPosition(cut + 5, QTextCursor::KeepAnchor);
  box.setTextCursor(cursor);
  QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
  // One piece of the line, without the break the layout put in it.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), line.mid(cut - 5, 9));

  // Pasted lines stay lines of their own; the rest of the cut block follows them.
  QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo\r\nthree"));
  cursor.setPosition(cut + 3);
  box.setTextCursor(cursor);
  QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box.sectionText(), line.left(cut + 2) + QStringLiteral("one\ntwo\nthree") + line.mid(cut + 2));
  QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box.sectionText(), line);
}

TEST_F(SectionTextBoxTest, ManyShortLinesShareBlocksAndComeBackAsLines) {
  QString text;
  for (int i = 0; i < 3000; ++i) text += QStringLiteral("line %1\n").arg(i);
  SectionTextBox& box = show(text);
  EXPECT_LT(box.document()->blockCount(), 100) << "short lines share a block";
  EXPECT_EQ(box.sectionText(), text);
  // Typing in the middle of one of them.
  QTextCursor cursor = box.document()->find(QStringLiteral("line 1500"));
  ASSERT_FALSE(cursor.isNull());
  cursor.clearSelection();
  box.setTextCursor(cursor);
  QTest::keyClick(&box, Qt::Key_Return);
  QTest::keyClicks(&box, QStringLiteral("new"));
  QString expected = text;
  expected.replace(QStringLiteral("line 1500\n"), QStringLiteral("line 1500\nnew\n"));
  EXPECT_EQ(box.sectionText(), expected);
}

}  // namespace
}  // namespace marrowvane
