/*
 * Tests the link finder and the text layout built on it. The span tests check a table of cases and
 * a few rules: spans lie end to end over the whole text, only certain punctuation is trimmed, and
 * the output matches the link pattern on random texts. They also check that the scan does not slow
 * down on long runs. The address tests turn a found link into a URL, or into none. The layout
 * tests check plain and checklist layouts, which map each character of the text to a place in the
 * document and back.
 */
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/file/viewer/link_text.h"
#include "app/file/viewer/link_text_layout.h"

namespace marrowvane {
namespace {

using link_text::TextSpan;

// The spans as "text" for plain and "<text>=target" for links, so that a case reads
// as a line.
std::vector<std::string> described(const QString& text) {
  std::vector<std::string> out;
  for (const TextSpan& span : link_text::_buildSpans(text)) {
    const QString piece = text.mid(span.start, span.length);
    // A link shows as "<piece>=target", so a target that differs from its visible piece fails
    // visibly.
    out.push_back(span.isLink ? ("<" + piece + ">=" + span.target).toStdString() : piece.toStdString());
  }
  return out;
}

// One table row: the name is streamed on failure, and the spans are the expected output of
// described().
struct SpansCase {
  const char* name;
  QString text;
  std::vector<std::string> spans;
};

TEST(LinkTextSpans, Table) {
  // Built from its code point, for the case where a no-break space must end a link like any other
  // blank.
  const QString nbsp(QChar(0x00A0));
  const SpansCase cases[] = {
      {"no link", "just words", {"just words"}},
      {"https", "see https://example.com/a?b=c now", {"see ", "<https://example.com/a?b=c>=https://example.com/a?b=c", " now"}},
      {"mail and comma", "write ada@example.org, then",
       {"write ", "<ada@example.org>=ada@example.org", ", then"}},
      {"www without scheme", "www.example.com", {"<www.example.com>=www.example.com"}},
      {"closing bracket and stop", "(https://example.com).", {"(", "<https://example.com>=https://example.com", ")."}},
      {"capitals", "HTTP://EXAMPLE.COM/X", {"<HTTP://EXAMPLE.COM/X>=HTTP://EXAMPLE.COM/X"}},
      {"no-break space ends it", "go https://a.example" + nbsp + "next",
       {"go ", "<https://a.example>=https://a.example", (nbsp + "next").toStdString()}},
      {"quote mark stays inside", "\"https://example.com\"", {"\"", "<https://example.com\">=https://example.com\""}},
      {"brace stays inside", "https://example.com}", {"<https://example.com}>=https://example.com}"}},
      {"host without a dot", "name@localhost is no address", {"name@localhost is no address"}},
      {"link inside a checklist line", "[ ] call www.example.com!", {"[ ] call ", "<www.example.com>=www.example.com", "!"}},
      {"www and only punctuation", "www.).", {"<www>=www", ".)."}},
      {"two links", "a@b.co https://x.io", {"<a@b.co>=a@b.co", " ", "<https://x.io>=https://x.io"}},
      {"scheme with nothing after", "https:// x", {"https:// x"}},
      {"mail domain backs off to the last dot with letters", "me@mail.example.c0m",
       {"<me@mail.example>=me@mail.example", ".c0m"}},
      {"empty", "", {}},
  };
  // Each case is checked on its own, so one failure does not hide the rest.
  for (const SpansCase& c : cases) EXPECT_EQ(described(c.text), c.spans) << c.name;
}

// Invariant: spans start where the previous one ended, none is empty, and together they cover
// every character.
TEST(LinkTextSpans, PiecesCoverTheTextInOrder) {
  const QString text = QStringLiteral("(see www.a.org), mail x@y.zz; https://q.r/s?t]. end");
  qsizetype at = 0;
  for (const TextSpan& span : link_text::_buildSpans(text)) {
    EXPECT_EQ(span.start, at);
    EXPECT_GT(span.length, 0);
    at += span.length;
  }
  EXPECT_EQ(at, text.size());
}

TEST(LinkTextSpans, TrimsOnlyTheListedPunctuation) {
  // The listed marks are trimmed one after another from the end, so "a.,;:!?)]" loses all nine.
  EXPECT_EQ(link_text::_trimTrailingPunctuation(QStringLiteral("a.,;:!?)]")), QStringLiteral("a"));
  // Opening brackets, quotes, braces and ">" at the end are kept.
  EXPECT_EQ(link_text::_trimTrailingPunctuation(QStringLiteral("a(\"'}>")), QStringLiteral("a(\"'}>"));
  // A piece made only of trimmed marks becomes an empty QString.
  EXPECT_EQ(link_text::_trimTrailingPunctuation(QStringLiteral("...")), QString());
}

// The walk finds exactly what the pattern finds (with the web's white space), on
// texts made of the characters that matter.
TEST(LinkTextSpans, FindsWhatThePatternFinds) {
  QString pattern = QString::fromLatin1(link_text::kLinkPattern);
  // Every "[^\s]" in the pattern is swapped for a class that lists each blank code point, so the
  // pattern and the walk end links at the same characters.
  pattern.replace(QStringLiteral("[^\\s]"), QStringLiteral("[^\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
                                                           "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"));
  const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
  ASSERT_TRUE(expression.isValid());
  // The alphabet mixes scheme and address letters, trimmed marks, a newline, a no-break space and
  // a non-ASCII letter.
  const QString alphabet = QStringLiteral("aZw.@-_%+:/ht psW,)x9\n") + QChar(0x00A0) + QChar(0x00E9);
  // A fixed seed makes every run use the same 3000 texts, so any failure can be reproduced.
  QRandomGenerator random(7);
  for (int round = 0; round < 3000; ++round) {
    QString text;
    const int length = int(random.bounded(60));
    for (int i = 0; i < length; ++i) text.append(alphabet[int(random.bounded(int(alphabet.size())))]);
    // Some texts get the beginnings the pattern looks for.
    if (round % 3 == 0) text.insert(int(random.bounded(int(text.size()) + 1)), QStringLiteral("www."));
    if (round % 5 == 0) text.insert(int(random.bounded(int(text.size()) + 1)), QStringLiteral("HTTPS://"));
    // Expected matches are (start, length) pairs in order. findLinks must return an equal list.
    QList<link_text::LinkMatch> expected;
    for (auto it = expression.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      expected.append({match.capturedStart(), match.capturedLength()});
    }
    ASSERT_EQ(link_text::findLinks(text), expected) << text.toStdString();
  }
}

// A run of address characters without an "@" is where a regular expression takes
// quadratic time; the walk is done in one pass.
TEST(LinkTextSpans, LongRunsOfAddressCharactersAreScannedOnce) {
  const QString letters(4 * 1024 * 1024, QLatin1Char('w'));
  EXPECT_TRUE(link_text::findLinks(letters).isEmpty());
  // 1 Mi letters, "@", 1 Mi letters, then ".cc". That is one address spanning all 2 Mi + 4
  // characters.
  const QString mail = QString(1024 * 1024, QLatin1Char('a')) + QStringLiteral("@") + QString(1024 * 1024, QLatin1Char('b')) +
                       QStringLiteral(".cc");
  const QList<link_text::LinkMatch> found = link_text::findLinks(mail);
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].length, mail.size());
}

// One address case: a text and the URL string it should give.
struct AddressCase {
  const char* name;
  QString text;
  std::optional<QString> address;  // none: "Could not open this link."
};

TEST(LinkTextAddress, Table) {
  const AddressCase cases[] = {
      {"mail", "ada@example.org", QStringLiteral("mailto:ada@example.org")},
      {"mail with trailing comma", "ada@example.org,", QStringLiteral("mailto:ada@example.org")},
      {"https", "https://example.com/a?b=c", QStringLiteral("https://example.com/a?b=c")},
      {"www gets https", "www.example.com/x", QStringLiteral("https://www.example.com/x")},
      {"WWW in capitals gets https", "WWW.EXAMPLE.COM", QStringLiteral("https://www.example.com")},
      {"capital scheme as written", "HTTP://EXAMPLE.COM/Path", QStringLiteral("http://example.com/Path")},
      {"user in a web address stays a web address", "https://user@example.com", QStringLiteral("https://user@example.com")},
      {"www lost to trimming", "www.", std::nullopt},
      {"relative", "example", std::nullopt},
  };
  for (const AddressCase& c : cases) {
    const std::optional<QUrl> url = link_text::_linkAddress(c.text);
    ASSERT_EQ(url.has_value(), c.address.has_value()) << c.name;
    if (url) {
      EXPECT_EQ(url->toString(), *c.address) << c.name;
    }
  }
}

// --- the layout of a text in the document ---

TEST(LinkTextLayout, ShortLinesShareBlocksAndLongOnesAreCutAtBlanks) {
  const QString text = QStringLiteral("ab\ncd\nlong words here that go on\nz");
  // Width 10: "long words here that go on" (26 characters) is cut after blanks into "long ",
  // "words ", "here that ", "go on". Short lines are joined by U+2028 inside one block.
  const link_text::LinkTextLayout layout = link_text::layOutPlain(text, 10);
  // "ab" and "cd" share a block; the long line has blocks of its own, cut after blanks.
  EXPECT_EQ(layout.documentText, QStringLiteral("ab\u2028cd\nlong \nwords \nhere that \ngo on\nz"));
  // Every character of the text maps to its own place and back.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype document = layout.toDocument(i);
    EXPECT_EQ(layout.toOrigin(document), i) << i;
    // Newlines are skipped here because the document may hold U+2028 or a block break in their
    // place.
    if (text[i] != u'\n') {
      EXPECT_EQ(layout.documentText[document], text[i]) << i;
    }
  }
  // The document's end maps to the text's end, so ranges that end at the end can be mapped.
  EXPECT_EQ(layout.toOrigin(layout.documentText.size()), text.size());
}

TEST(LinkTextLayout, LinksMapIntoTheDocumentAcrossCuts) {
  const QString text = QStringLiteral("x https://example.com/a-long-path-without-blanks. y");
  // At width 16 the blank-free link is cut across several blocks. Its trailing "." is trimmed off
  // the target.
  const link_text::LinkTextLayout layout = link_text::layOutPlain(text, 16);
  ASSERT_EQ(layout.links.size(), 1);
  const link_text::LinkRange& link = layout.links[0];
  EXPECT_EQ(link.target, QStringLiteral("https://example.com/a-long-path-without-blanks"));
  // Link start and end are document positions, with end exclusive. Mapping back skips the inserted
  // cuts, so the last character lands at origin 2 + length - 1.
  EXPECT_EQ(layout.toOrigin(link.start), 2);
  EXPECT_EQ(layout.toOrigin(link.end - 1), 2 + link.target.size() - 1);
  EXPECT_TRUE(layout.linkAt(link.start));
  EXPECT_FALSE(layout.linkAt(link.end));
}

TEST(LinkTextLayout, ChecklistLinesShowWithoutTheirPrefix) {
  const QString text = QStringLiteral("[ ] milk\n\n[X] eggs at shop.example.com\n  [x] indented\nplain");
  // "[ ] " and "[X] " prefixes are hidden only at the very start of a line. An indented "[x]"
  // stays as text, and the lines are joined by U+2028.
  const link_text::LinkTextLayout layout = link_text::layOutChecklist(text);
  EXPECT_EQ(layout.documentText, QStringLiteral("milk\u2028\u2028eggs at shop.example.com\u2028  [x] indented\u2028plain"));
  ASSERT_EQ(layout.lines.size(), 5);
  EXPECT_FALSE(layout.lines[0].done);
  EXPECT_TRUE(layout.lines[1].blank);
  EXPECT_TRUE(layout.lines[2].done);
  EXPECT_FALSE(layout.lines[3].done);  // blanks before the prefix: not a checklist line
  EXPECT_EQ(layout.lineStartingAt(layout.lines[2].document), 2);
  EXPECT_EQ(layout.lineAt(layout.lines[2].document + 3), 2);
  // "shop.example.com" has no scheme and no "www.": no link; the text maps past the prefix.
  EXPECT_TRUE(layout.links.isEmpty());
  // A line's first document position maps back past its hidden prefix to the "e" of "eggs".
  EXPECT_EQ(layout.toOrigin(layout.lines[2].document), text.indexOf(QLatin1String("eggs")));
}

TEST(LinkTextLayout, CharactersTheDocumentWouldMergeKeepTheirPlace) {
  const QString text = QStringLiteral("a\r\nb\u2029c\rd");
  const link_text::LinkTextLayout layout = link_text::layOutPlain(text);
  EXPECT_EQ(layout.documentText.size(), text.size());
  EXPECT_EQ(layout.documentText, QStringLiteral("a\uFEFF\u2028b\u2028c\u2028d"));
}

}  // namespace
}  // namespace marrowvane
