// The reviews launch page, the identity values' forms, the web view's request filter
// and the one-time local server, without a window.
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <string>

#include "app/exchange/reviews/reviews_launch.h"
#include "app/exchange/reviews/reviews_launch_server.h"
#include "raw_http.h"
#include "test_support.h"

namespace marrowvane {
namespace {

using test::Connect;
using test::Get;

// Both overloads turn Qt strings into std::string so gtest prints readable text when a check
// fails.
std::string S(const QByteArray& bytes) { return bytes.toStdString(); }
std::string S(const QString& text) { return text.toStdString(); }

// Used both as the form's action and as the reviews page the web view filter allows.
const QUrl kReviewsPage("https://reviews.example/reviews/index.php");

TEST(ReviewsLaunchPage, ExactText) {
  // The values come in the order file id, library id, user number, e-mail.
  const QByteArray page = buildReviewsLaunchPage(
      kReviewsPage, {"quon_1_00000000aaaaaaaa", "quonlib_2_00000000bbbbbbbb", "1234567890123456", "ada@example.com"});
  // The e-mail is the one value not written into a value attribute; the script sets it and then
  // submits the form.
  EXPECT_EQ(S(page),
            "<!DOCTYPE html>\n"
            "<html><head><meta name=\"referrer\" content=\"no-referrer\"></head>\n"
            "<body>\n"
            "<form id=\"f\" method=\"post\" action=\"https://reviews.example/reviews/index.php\">\n"
            "<input type=\"hidden\" name=\"action\" value=\"launch\">\n"
            "<input type=\"hidden\" name=\"file_id\" value=\"quon_1_00000000aaaaaaaa\">\n"
            "<input type=\"hidden\" name=\"library_id\" value=\"quonlib_2_00000000bbbbbbbb\">\n"
            "<input type=\"hidden\" name=\"author_quon_number\" value=\"1234567890123456\">\n"
            "<input type=\"hidden\" name=\"author_email\" id=\"quon_review_email\">\n"
            "</form>\n"
            "<p>Opening QUON Reviews...</p>\n"
            "<script>document.getElementById(\"quon_review_email\").value = \"ada@example.com\";"
            "document.getElementById(\"f\").submit();</script>\n"
            "</body></html>\n");
}

TEST(ReviewsLaunchPage, HostileValuesStayInsideTheirQuotes) {
  // A value that closes its quote, opens a script, adds another input and carries an existing
  // &amp; entity.
  const QString hostileId = QStringLiteral("\"><script>alert(1)</script><input name='x' value=\"&amp;");
  // An e-mail that closes the script, opens an HTML comment, and holds a backslash and the U+2028
  // line separator.
  const QString hostileEmail = QStringLiteral("x\"</script><script>alert(2)</script><!--\\\u2028@evil.example");
  const QByteArray page =
      buildReviewsLaunchPage(QUrl("https://reviews.example/reviews/index.php?a=\"><b>"),
                             {hostileId, hostileId, "1234567890123456", hostileEmail});
  const QString text = QString::fromUtf8(page);
  // Markup of our own only: five inputs, one script, one form.
  EXPECT_EQ(text.count(QStringLiteral("<input")), 5);
  EXPECT_EQ(text.count(QStringLiteral("<script")), 1);
  EXPECT_EQ(text.count(QStringLiteral("</script")), 1);
  EXPECT_EQ(text.count(QStringLiteral("<form")), 1);
  EXPECT_FALSE(text.contains(QStringLiteral("<!--")));
  // In attributes " becomes &quot;, < &lt;, > &gt;, ' &#39; and & &amp;, so the existing &amp;
  // comes out as &amp;amp;; in the e-mail check below the backslash is doubled while U+2028 stays
  // a raw character.
  EXPECT_TRUE(text.contains(QStringLiteral("value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;input "
                                           "name=&#39;x&#39; value=&quot;&amp;amp;\"")));
  // The e-mail: a JSON string, every "<" as \u003c, quotes and backslashes escaped.
  EXPECT_TRUE(text.contains(QStringLiteral(
      R"(.value = "x\"\u003c/script>\u003cscript>alert(2)\u003c/script>\u003c!--\\)" "\u2028" R"(@evil.example";)")))
      << S(text);
  // The action's query is escaped as an attribute like the rest.
  EXPECT_TRUE(text.contains(QStringLiteral("action=\"https://reviews.example/reviews/index.php?a=%22%3E%3Cb%3E\"")))
      << S(text);
}

// A valid e-mail needs one @ with text before it and a dotted domain whose last label is not
// empty; any space, even a non-breaking one, fails.
TEST(ReviewsLaunchPage, IdentityForms) {
  struct Case {
    const char* email;
    bool valid;
  };
  for (const Case& c : {Case{"ada@example.com", true}, Case{"a.b+c@sub.example.org", true}, Case{"", false},
                        Case{"ada", false}, Case{"ada@example", false}, Case{"@example.com", false},
                        Case{"ada@@example.com", false}, Case{"ada @example.com", false},
                        Case{"ada\u00a0x@example.com", false}, Case{"ada@example.", false}})
    EXPECT_EQ(isReviewerEmail(QString::fromUtf8(c.email)), c.valid) << c.email;
  struct Number {
    const char* number;
    bool valid;
  };
  // Exactly 16 ASCII digits: 15 or 17 fail, a letter fails, a trailing newline fails (no trimming
  // here), and Arabic-Indic digits fail though they are digits in Unicode.
  for (const Number& c : {Number{"1234567890123456", true}, Number{"123456789012345", false},
                          Number{"12345678901234567", false}, Number{"123456789012345a", false},
                          Number{"1234567890123456\n", false}, Number{"١٢٣٤٥٦٧٨٩٠١٢٣٤٥٦", false}, Number{"", false}})
    EXPECT_EQ(isQuonUserNumber(QString::fromUtf8(c.number)), c.valid) << c.number;
}

TEST(ReviewsLaunchPage, TokensAreFreshAndHex) {
  QSet<QString> seen;
  // Only lowercase hex matches, so an uppercase or shorter token fails.
  static const QRegularExpression form(QStringLiteral("^[0-9a-f]{48}$"));
  for (int i = 0; i < 50; ++i) {
    const QString token = makeLaunchToken();
    EXPECT_TRUE(form.match(token).hasMatch()) << S(token);
    seen.insert(token);
  }
  // All 50 tokens are distinct.
  EXPECT_EQ(seen.size(), 50);
}

TEST(ReviewsLaunchPage, ReviewsPageAddress) {
  // "reviews/index.php" goes after the base's path, with a slash added when the base has none, so
  // "/maker/" keeps its folder.
  EXPECT_EQ(S(reviewsPageUrl(QUrl("https://reviews.example")).toString()), "https://reviews.example/reviews/index.php");
  EXPECT_EQ(S(reviewsPageUrl(QUrl("http://127.0.0.1:8080/")).toString()), "http://127.0.0.1:8080/reviews/index.php");
  EXPECT_EQ(S(reviewsPageUrl(QUrl("https://example.com/maker/")).toString()),
            "https://example.com/maker/reviews/index.php");
  // An empty base gives an empty address, which callers take as no reviews host.
  EXPECT_TRUE(reviewsPageUrl(QUrl()).isEmpty());
}

TEST(ReviewsLaunchPage, WhatTheWebViewMayLoad) {
  // Port 40123 and a 48-character token path, in the form of kToken below.
  const QUrl launch("http://127.0.0.1:40123/0123456789abcdef0123456789abcdef0123456789abcdef");
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c : {
           // The launch address passes only as itself; the reviews host passes over https on its
           // default port with any path, compared case-insensitively; http, another port, another
           // host, a longer host, user info, wss and file are refused; data: and blob: pass.
           Case{"http://127.0.0.1:40123/0123456789abcdef0123456789abcdef0123456789abcdef", true},
           Case{"http://127.0.0.1:40123/favicon.ico", false},
           Case{"http://127.0.0.1:40124/0123456789abcdef0123456789abcdef0123456789abcdef", false},
           Case{"http://localhost:40123/0123456789abcdef0123456789abcdef0123456789abcdef", false},
           Case{"https://reviews.example/reviews/index.php", true},
           Case{"https://reviews.example/assets/site.css", true},
           Case{"https://REVIEWS.example:443/x.js", true},
           Case{"http://reviews.example/reviews/index.php", false},
           Case{"https://reviews.example:8443/x.js", false},
           Case{"https://evil.example/reviews/index.php", false},
           Case{"https://reviews.example.evil.example/", false},
           Case{"https://user@reviews.example/", false},
           Case{"wss://reviews.example/socket", false},
           Case{"file:///etc/passwd", false},
           Case{"data:image/png;base64,AAAA", true},
           Case{"blob:https://reviews.example/1234", true},
       })
    EXPECT_EQ(reviewsWindowMayLoad(QUrl(c.url), launch, kReviewsPage), c.allowed) << c.url;
}

// A 48-character lowercase hex token, the form makeLaunchToken produces.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");
const QByteArray kPage = "<!DOCTYPE html><p>launch</p>";

TEST(ReviewsLaunchServer, ListensOnLoopbackOnly) {
  ReviewsLaunchServer server(kToken, kPage);
  ASSERT_TRUE(server.start());
  // The page's path is the token itself, on the port the server picked.
  EXPECT_EQ(S(server.pageAddress().toString()),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/" + S(kToken));
  // Connect returns null when the connection is refused or not made within a second.
  ASSERT_TRUE(Connect(QHostAddress::LocalHost, server.port()));

  // Another address of the loopback network and the IPv6 loopback: both would answer
  // a server bound to every address, and neither leaves the machine.
  for (const QHostAddress& address : {QHostAddress("127.0.0.2"), QHostAddress(QHostAddress::LocalHostIPv6)})
    EXPECT_FALSE(Connect(address, server.port())) << S(address.toString());
}

TEST(ReviewsLaunchServer, ServesThePageOnceAndOnlyOnItsExactPath) {
  ReviewsLaunchServer server(kToken, kPage);
  ASSERT_TRUE(server.start());
  // The only target that may serve the page.
  const QByteArray path = "/" + kToken.toLatin1();

  // Before the page was served: anything else is 404 with an empty body.
  for (const QByteArray& target : {QByteArray("/"), QByteArray("/favicon.ico"), path + "/", path + "x", path.chopped(1),
                                   "/" + kToken.toUpper().toLatin1(), "//" + kToken.toLatin1(), "/x" + path}) {
    auto socket = Connect(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket);
    const std::optional<test::RawReply> reply = Get(*socket, target);
    ASSERT_TRUE(reply) << S(target);
    EXPECT_EQ(reply->status, 404) << S(target);
    EXPECT_TRUE(reply->body.isEmpty());
  }
  // The 404 answers do not count as serving the page.
  EXPECT_FALSE(server.served());

  // A connection opened before the page is served, for later.
  auto earlier = Connect(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(earlier);

  auto socket = Connect(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(socket);
  const std::optional<test::RawReply> page = Get(*socket, path);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // Get stores header names in lower case, so they are asked for in lower case.
  EXPECT_EQ(S(page->header("content-type")), "text/html; charset=utf-8");
  EXPECT_EQ(S(page->header("cache-control")), "no-store");
  EXPECT_EQ(S(page->body), S(kPage));
  EXPECT_TRUE(server.served());
  // That connection is closed after its answer.
  EXPECT_TRUE(test::RunUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));

  // The same path again, on the connection that was already open: 404.
  const std::optional<test::RawReply> again = Get(*earlier, path);
  ASSERT_TRUE(again);
  // The page is served at most once, so the same exact path now gives 404.
  EXPECT_EQ(again->status, 404);
  EXPECT_TRUE(again->body.isEmpty());
  // And no new connection is taken any more.
  EXPECT_FALSE(Connect(QHostAddress::LocalHost, server.port()));

  // Closing drops what is still open.
  server.close();
  // close() ends the connection opened before the page was served.
  EXPECT_TRUE(test::RunUntil([&] { return earlier->state() == QAbstractSocket::UnconnectedState; }));
  // A second close on a closed server must not fail.
  server.close();
}

}  // namespace
}  // namespace marrowvane
