/*
 * Tests LinkAwareText, a view that finds web and mail addresses in plain text and opens them
 * through an injected opener, and ChecklistText built on it. The fixture supplies a FakeLinkOpener
 * and collects the texts passed to showMessage. Clicks are aimed at text positions through
 * LinkAwareTextProbe, and the event loop is pumped with RunUntil because opening completes
 * asynchronously. The cases cover how a written address becomes a URL, that markup stays literal,
 * that a long text becomes ready later, and how checklist rows report taps and show
 * strike-through.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "app/file/viewer/link_aware_text.h"
#include "tests/app/file/viewer_fixture.h"

namespace marrowvane {
namespace {

using LinkProbe = LinkAwareTextProbe;
using test::Await;
using test::RunUntil;

class LinkAwareTextTest : public ::testing::Test {
 protected:
  // Restores the limit after each test, so a lowered limit in one test does not carry into later
  // ones.
  void TearDown() override { LinkAwareText::setImmediateLimit(16 * 1024); }

  LinkTextServices services() {
    LinkTextServices s;
    s.opener = &opener;
    s.showMessage = [this](const QString& text) { messages.push_back(text); };
    return s;
  }
  std::unique_ptr<LinkAwareText> view(const QString& text) {
    auto shown = std::make_unique<LinkAwareText>(text, LinkAwareText::Options{}, services());
    // A sized, shown widget has real viewport geometry, which the mouse clicks at probed points
    // need.
    shown->resize(500, 200);
    shown->show();
    return shown;
  }

  test::FakeLinkOpener opener;
  std::vector<QString> messages;
};

struct OpenCase {
  const char* name;
  QString link;
  bool platformOpens;
  std::optional<QString> opened;  // what the platform was asked to open
  bool message;                   // "Could not open this link."
};

TEST_F(LinkAwareTextTest, OpenLinkTable) {
  const OpenCase cases[] = {
      {"mail", "ada@example.org", true, QStringLiteral("mailto:ada@example.org"), false},
      {"https", "https://example.com/a", true, QStringLiteral("https://example.com/a"), false},
      {"www", "www.example.com", true, QStringLiteral("https://www.example.com"), false},
      {"capitals as written", "HTTP://EXAMPLE.COM/A", true, QStringLiteral("http://example.com/A"), false},
      {"trailing punctuation trimmed again", "https://example.com).", true, QStringLiteral("https://example.com"), false},
      {"the platform says no", "https://example.com", false, QStringLiteral("https://example.com"), true},
      {"www lost to trimming", "www.", true, std::nullopt, true},
  };
  auto shown = view(QStringLiteral("text"));
  for (const OpenCase& c : cases) {
    // The opener and the messages are reset per case, so each row sees only its own effects.
    opener.opened.clear();
    messages.clear();
    opener.answer = c.platformOpens;
    Await(LinkProbe::openLink(*shown, c.link));
    if (c.opened) {
      ASSERT_EQ(opener.opened.size(), 1u) << c.name;
      EXPECT_EQ(opener.opened[0].toString(), *c.opened) << c.name;
    } else {
      EXPECT_TRUE(opener.opened.empty()) << c.name;
    }
    EXPECT_EQ(messages, c.message ? std::vector<QString>{QStringLiteral("Could not open this link.")} : std::vector<QString>{})
        << c.name;
  }
  // A failure of the platform itself shows nothing.
  opener.throws = true;
  messages.clear();
  // The opener's failure comes back as a rejected result rather than as a shown message.
  EXPECT_FALSE(test::FailureOf(LinkProbe::openLink(*shown, QStringLiteral("https://example.com"))).empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(LinkAwareTextTest, AClickOnALinkOpensItAndElsewhereNothing) {
  const QString text = QStringLiteral("Order at www.example.com, or write ada@example.org.");
  auto shown = view(text);
  // This text is below the immediate limit, so it is laid out and ready in the constructor.
  ASSERT_TRUE(shown->isReady());
  ASSERT_EQ(shown->layout().links.size(), 2);
  QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, LinkProbe::pointOf(*shown, text.indexOf(QLatin1String("example.com"))));
  ASSERT_TRUE(RunUntil([&] { return opener.opened.size() == 1; }));
  EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://www.example.com")));
  QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, LinkProbe::pointOf(*shown, text.indexOf(QLatin1String("ada@"))));
  ASSERT_TRUE(RunUntil([&] { return opener.opened.size() == 2; }));
  EXPECT_EQ(opener.opened[1], QUrl(QStringLiteral("mailto:ada@example.org")));
  // "Order" and the comma after the address are plain text.
  QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, LinkProbe::pointOf(*shown, 1));
  QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, LinkProbe::pointOf(*shown, text.indexOf(u',')));
  // The wait gives a wrongly started open time to arrive before the count is checked.
  test::RunFor(std::chrono::milliseconds(20));
  EXPECT_EQ(opener.opened.size(), 2u);
}

TEST_F(LinkAwareTextTest, MarkupInTheTextIsShownAsItIs) {
  const QString text = QStringLiteral("<b>bold</b> <img src=\"x.png\"> <a href=\"https://evil.example\">here</a> &amp;");
  auto shown = view(text);
  EXPECT_EQ(shown->document()->toPlainText(), text);
  // The only link is the address the text spells out, never the markup's.
  ASSERT_EQ(shown->layout().links.size(), 1);
  // The address runs from https up to the next whitespace, so the quote and the tag text are part
  // of its target.
  EXPECT_EQ(shown->layout().links[0].target, QStringLiteral("https://evil.example\">here</a>"));
  for (QTextBlock block = shown->document()->begin(); block.isValid(); block = block.next())
    for (const QTextLayout::FormatRange& range : block.textFormats()) EXPECT_FALSE(range.format.isAnchor());
}

TEST_F(LinkAwareTextTest, ALongTextIsLaidOutOffTheWindowAndCopiesItsOwnCharacters) {
  // A 10-character limit forces the long text onto deferred layout, so the view starts out not
  // ready.
  LinkAwareText::setImmediateLimit(10);
  QString text;
  for (int i = 0; i < 2000; ++i) text += QStringLiteral("line %1 https://example.com/%1\n").arg(i);
  auto shown = view(text);
  EXPECT_FALSE(shown->isReady());
  QSignalSpy ready(shown.get(), &LinkAwareText::ready);
  ASSERT_TRUE(RunUntil([&] { return shown->isReady(); }));
  EXPECT_EQ(ready.count(), 1);
  EXPECT_EQ(shown->layout().links.size(), 2000);
  // Lines share blocks in the document, but a copy gives the text's own line breaks.
  EXPECT_LT(shown->document()->blockCount(), 200);
  QTextCursor cursor(shown->document());
  cursor.setPosition(int(shown->layout().toDocument(0)));
  cursor.setPosition(int(shown->layout().toDocument(text.indexOf(QLatin1String("line 3 ")))), QTextCursor::KeepAnchor);
  shown->setTextCursor(cursor);
  shown->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("line 0 https://example.com/0\nline 1 https://example.com/1\nline 2 https://example.com/2\n"));
}

TEST_F(LinkAwareTextTest, ChecklistRowsTellTheirTapsAndShowTheirTicks) {
  // There are four lines, counting the blank one. The "[ ]" and "[x]" markers set each line's done
  // state and do not appear in the document text.
  const QString text = QStringLiteral("[ ] milk\n\n[x] eggs from www.example.com\nbread");
  ChecklistText shown(text, services());
  shown.resize(500, 200);
  shown.show();
  ASSERT_TRUE(shown.isReady());
  ASSERT_EQ(shown.lineCount(), 4);
  QSignalSpy tapped(&shown, &ChecklistText::lineTapped);
  const auto& lines = shown.layout().lines;
  // lines[i].document is the document position where line i starts, and +1 lands inside its first
  // character.
  QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, LinkProbe::pointOf(shown, lines[0].document + 1));
  QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, LinkProbe::pointOf(shown, lines[3].document + 1));
  // The blank line is a gap; a link inside a line opens the link instead.
  QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, QPoint(10, LinkProbe::pointOf(shown, lines[1].document).y()));
  QTest::mouseClick(shown.viewport(), Qt::LeftButton, {},
                    LinkProbe::pointOf(shown, lines[2].document + QStringLiteral("eggs from www").size()));
  ASSERT_EQ(tapped.count(), 2);
  EXPECT_EQ(tapped[0][0].toInt(), 0);
  EXPECT_EQ(tapped[1][0].toInt(), 3);
  ASSERT_TRUE(RunUntil([&] { return opener.opened.size() == 1; }));
  EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://www.example.com")));

  // A done line is struck through; ticking changes only the format, never the text.
  auto struck = [&](int line) {
    QTextCursor cursor(shown.document());
    cursor.setPosition(int(lines[line].document) + 1);
    return cursor.charFormat().fontStrikeOut();
  };
  EXPECT_FALSE(struck(0));
  EXPECT_TRUE(struck(2));
  shown.setLineDone(0, true);
  shown.setLineDone(2, false);
  EXPECT_TRUE(struck(0));
  EXPECT_FALSE(struck(2));
  EXPECT_TRUE(shown.isLineDone(0));
  // The markers are gone, lines are joined by U+2028, and the text is unchanged by the two ticks.
  EXPECT_EQ(shown.document()->toRawText(), QStringLiteral("milk\u2028\u2028eggs from www.example.com\u2028bread"));
}

}  // namespace
}  // namespace marrowvane
