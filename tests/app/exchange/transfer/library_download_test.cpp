// Download Library without the screen: the page's address, its link table, the row
// titles, and fetching against a fake page on 127.0.0.1.
#include <gtest/gtest.h>

#include "app/exchange/transfer/library_download.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/exchange/fake_transfer_service.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using test::Await;
using test::FailureOf;
using test::FakeTransferService;
using test::Q;
using test::S;

// Tests the Download Library helpers and fetches with no screen involved. pageAddress builds the
// listing page's URL from the Download URL setting, or from the host when the setting is blank.
// links pulls .quon links out of the fetched HTML and resolves them against the page. title and
// sourceName name each row and its saved file. fetchPage and fetchFile read from a
// FakeTransferService and follow redirects, and redirectTarget decides each hop. After a redirect,
// links must resolve against the address that fetchPage returns, not the one first asked for.
TEST(DownloadPage, Address) {
  const struct {
    const char* setting;
    const char* host;
    const char* address;  // empty: not valid
  } cases[] = {
      {"", "downloads.example", "https://downloads.example/downloads/"},
      {"   ", "http://127.0.0.1:8080", "http://127.0.0.1:8080/downloads/"},
      {" https://example.org/libs ", "other.example", "https://example.org/libs/"},
      {"http://example.org/libs/", "", "http://example.org/libs/"},
      {"HTTPS://Example.org/a", "", "https://example.org/a/"},
      {"ftp://example.org/libs/", "example.com", ""},
      {"file:///home/a/", "", ""},
      {"example.org/libs", "", ""},
      {"https://", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Each failing row is reported with its setting, including the blank and all-space ones.
    SCOPED_TRACE(c.setting);
    const std::optional<QUrl> address = library_download::pageAddress(Q(c.setting), Q(c.host));
    // A refused address counts as an empty string, so it can be compared with the rows whose
    // expected address is empty.
    EXPECT_EQ(address ? S(address->toString()) : std::string(), c.address);
  }
}

TEST(DownloadPage, LinkTable) {
  const QUrl page(QStringLiteral("http://127.0.0.1:9/lib/"));
  // The anchors cover the accepted forms: relative, absolute, upper-case attribute with single
  // quotes, a query, root-relative, and another https host. They also cover the refused forms:
  // file:, javascript:, an extension that does not end the path, a non-.quon file, an empty href,
  // and a repeat.
  const QString html = Q(R"(<html><body>
    <a href="First.quon">relative</a>
    <a href="http://127.0.0.1:9/lib/First.quon">the same, absolute</a>
    <a HREF = 'Upper%20Case.QUON'>upper case, single quotes</a>
    <a href="sub/query.quon?v=2&amp;x=1">with a query</a>
    <a href="/top.quon">from the root</a>
    <a href="https://mirror.example/Other.quon">another host</a>
    <a href="file:///etc/passwd.quon">a local file</a>
    <a href="javascript:alert(1).quon">a script</a>
    <a href="archive.quon.zip">goes on after the extension</a>
    <a href="notes.txt">not a library</a>
    <a href="">empty</a>
    <a href="First.quon">a duplicate at the end</a>
  </body></html>)");
  QStringList got;
  // FullyEncoded keeps "%20" encoded, so the comparison is against the URL as it will be
  // requested.
  for (const QUrl& link : library_download::links(html, page)) got.append(link.toString(QUrl::FullyEncoded));
  // The absolute duplicate and the last repeat collapse into the first entry and keep its place.
  // ".QUON" passes, so the extension test ignores case. It looks at the path and not the query.
  // "&amp;" is kept exactly as written in the page.
  EXPECT_EQ(got, QStringList({"http://127.0.0.1:9/lib/First.quon", "http://127.0.0.1:9/lib/Upper%20Case.QUON",
                              "http://127.0.0.1:9/lib/sub/query.quon?v=2&amp;x=1", "http://127.0.0.1:9/top.quon",
                              "https://mirror.example/Other.quon"}));
  // A page with no anchors gives an empty list, not a failure.
  EXPECT_TRUE(library_download::links(Q("<p>nothing here</p>"), page).isEmpty());
}

TEST(DownloadPage, TitlesAndSourceNames) {
  const struct {
    const char* link;
    const char* title;
    const char* source;
  } cases[] = {
      {"http://h/lib/Upper%20Case.QUON", "Upper Case.QUON", "Upper Case.QUON"},
      {"http://h/lib/r%C3%A9sum%C3%A9.quon?v=2", "résumé.quon", "résumé.quon"},
      {"http://h/lib/bad%FF.quon", "bad%FF.quon", "bad%FF.quon"},  // not UTF-8 when decoded: as it is
      {"http://h/", "http://h/", "download.quon"},
  };
  // The title is the percent-decoded last path segment with the query dropped. A segment that does
  // not decode to valid UTF-8 is kept encoded. With no segment at all, the title falls back to the
  // whole URL and sourceName falls back to "download.quon".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const QUrl link(Q(c.link));
    EXPECT_EQ(S(library_download::title(link)), c.title);
    EXPECT_EQ(S(library_download::sourceName(link)), c.source);
  }
}

TEST(DownloadPage, Fetching) {
  FakeTransferService site;
  site.pages["/lib/"] = FakeTransferService::Reply{200, {{"Content-Type", "text/html"}}, R"(<a href="a.quon">a</a>)", false};
  site.pages["/lib/a.quon"] = FakeTransferService::Reply{200, {}, "the library", false};
  site.pages["/lib/empty.quon"] = FakeTransferService::Reply{200, {}, "", false};
  // The lone byte 0xE9 is not a valid UTF-8 sequence, so this page must be refused.
  site.pages["/bad/"] = FakeTransferService::Reply{200, {}, "caf\xe9", false};

  EXPECT_EQ(S(Await(library_download::fetchPage(site.url("/lib/"))).text), R"(<a href="a.quon">a</a>)");
  // A page request carries "Cache-Control: no-cache"; a file request (checked below) carries none.
  EXPECT_EQ(site.requests.back().header("cache-control"), "no-cache");
  qint64 seen = 0;
  // The progress callback gets the bytes received so far. Its last call reports 11, the length of
  // "the library".
  EXPECT_EQ(Await(library_download::fetchFile(site.url("/lib/a.quon"), [&](qint64 done, qint64) { seen = done; })),
            "the library");
  EXPECT_EQ(seen, 11);
  EXPECT_FALSE(site.requests.back().hasHeader("cache-control"));
  // The X-QUON-Test-Key header is not sent with a download.
  EXPECT_FALSE(site.requests.back().hasHeader("X-QUON-Test-Key"));

  // The fake answers 404 for any path missing from pages, and the status becomes the failure text.
  EXPECT_EQ(FailureOf(library_download::fetchPage(site.url("/missing/"))), "Server returned 404");
  EXPECT_EQ(FailureOf(library_download::fetchPage(site.url("/bad/"))), "The download page is not valid UTF-8 text.");
  // A file that arrives with zero bytes is a failure, not an empty library.
  EXPECT_EQ(FailureOf(library_download::fetchFile(site.url("/lib/empty.quon"))), "The downloaded QUON file is empty.");
}

// The page and its files are public: a moved page, or a file host handing over to its
// storage on another host, is followed a few times, and relative links on a moved page
// resolve where it was found.
TEST(DownloadPage, RedirectsAreFollowedAFewTimes) {
  FakeTransferService site, storage;
  storage.pages["/blob/1"] = FakeTransferService::Reply{200, {}, "the library", false};
  site.pages["/old/"] = FakeTransferService::Reply{301, {{"Location", "/new/"}}, "", false};
  site.pages["/new/"] = FakeTransferService::Reply{200, {}, R"(<a href="a.quon">a</a>)", false};
  // A cross-host 302 to the absolute URL of the second fake, so following it must leave the first
  // host.
  site.pages["/new/a.quon"] =
      FakeTransferService::Reply{302, {{"Location", storage.url("/blob/1").toEncoded()}}, "", false};
  // Points to itself, so only the hop limit ends it.
  site.pages["/loop/"] = FakeTransferService::Reply{307, {{"Location", "/loop/"}}, "", false};
  // A redirect status with no Location header, which cannot be followed.
  site.pages["/nowhere/"] = FakeTransferService::Reply{301, {}, "", false};
  site.pages["/ftp/"] = FakeTransferService::Reply{308, {{"Location", "ftp://127.0.0.1/a.quon"}}, "", false};

  const library_download::DownloadPage page = Await(library_download::fetchPage(site.url("/old/")));
  EXPECT_EQ(S(page.text), R"(<a href="a.quon">a</a>)");
  // The returned address is where the page was finally found (/new/), not /old/.
  EXPECT_EQ(page.address, site.url("/new/"));
  EXPECT_EQ(site.requests.back().header("cache-control"), "no-cache");
  // Resolving against page.address turns "a.quon" into /new/a.quon, which is the path that
  // redirects to storage.
  const QList<QUrl> links = library_download::links(page.text, page.address);
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(Await(library_download::fetchFile(links[0])), "the library");
  // The file's bytes came from storage, reached through exactly one request there.
  ASSERT_EQ(storage.requests.size(), 1u);

  const size_t before = site.requests.size();
  EXPECT_EQ(FailureOf(library_download::fetchPage(site.url("/loop/"))), "The server redirected more than 5 times.");
  // One first request plus 5 followed hops makes 6 requests. The next Location is refused because
  // it would be a sixth redirect.
  EXPECT_EQ(site.requests.size(), before + 6);
  // With no Location to follow, the redirect status itself is reported as the failure.
  EXPECT_EQ(FailureOf(library_download::fetchPage(site.url("/nowhere/"))), "Server returned 301");
  EXPECT_EQ(FailureOf(library_download::fetchFile(site.url("/ftp/"))),
            "The server redirected to an address that is not allowed.");
}

TEST(DownloadPage, WhereARedirectMayLead) {
  const struct {
    const char* from;
    const char* location;
    const char* to;  // empty: refused
  } cases[] = {
      {"http://a.test/lib/", "https://a.test/lib/", "https://a.test/lib/"},
      {"https://a.test/lib/", "/other/x.quon?v=2", "https://a.test/other/x.quon?v=2"},
      {"https://a.test/lib/x.quon", "https://storage.test/blob/9", "https://storage.test/blob/9"},
      {"https://a.test/lib/", "HTTPS://b.test/", "https://b.test/"},
      {"https://a.test/lib/", "http://a.test/lib/", ""},
      {"https://a.test/lib/", "//b.test/x.quon", "https://b.test/x.quon"},
      {"http://a.test/lib/", "file:///etc/passwd", ""},
      {"http://a.test/lib/", "ftp://a.test/x.quon", ""},
      {"http://a.test/lib/", "http:///nohost", ""},
  };
  // Going from http up to https is allowed, and so is going to another host. Going from https down
  // to http is refused. Relative and scheme-relative locations take the scheme and host of "from".
  // file:, ftp: and a URL with no host are refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const std::optional<QUrl> to = library_download::redirectTarget(QUrl(Q(c.from)), QByteArray(c.location));
    // An empty expected target, tested by its first character, marks a refused hop.
    if (*c.to == 0) {
      // If a target comes back when none was expected, the message shows which one.
      EXPECT_FALSE(to) << to->toString().toStdString();
    } else {
      ASSERT_TRUE(to);
      EXPECT_EQ(to->toString().toStdString(), c.to);
    }
  }
}

}  // namespace
}  // namespace marrowvane
