// Download Library without the screen: the page's address, its link table, the row
// titles, and fetching against a fake page on 127.0.0.1.
#include <gtest/gtest.h>

#include "app/exchange/library_download.h"
#include "exchange_test_support.h"
#include "fake_transfer_service.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using test::Await;
using test::FailureOf;
using test::FakeTransferService;
using test::Q;
using test::S;

// The rows show the rules: a trimmed setting wins over the host, and a blank setting falls back to
// it; a bare host gets https and "/downloads/"; the scheme and host are lowercased and a trailing
// slash is added; ftp, file, a missing scheme or a missing host give no address.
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
    SCOPED_TRACE(c.setting);
    // An empty optional is compared as an empty string, so the rows marked "not valid" match only
    // when no address comes back.
    const std::optional<QUrl> address = library_download::pageAddress(Q(c.setting), Q(c.host));
    EXPECT_EQ(address ? S(address->toString()) : std::string(), c.address);
  }
}

TEST(DownloadPage, LinkTable) {
  const QUrl page(QStringLiteral("http://127.0.0.1:9/lib/"));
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
  // FullyEncoded keeps "%20" and "&amp;" in the expected strings exactly as written in the href.
  for (const QUrl& link : library_download::links(html, page)) got.append(link.toString(QUrl::FullyEncoded));
  // Relative, root and other-host links resolve against |page|. The absolute copy of First.quon
  // and the trailing duplicate are dropped, so links keep first-seen order. HREF in upper case,
  // single quotes, ".QUON" and a query after the extension are accepted. file:, javascript:,
  // ".quon.zip", ".txt" and an empty href are left out.
  EXPECT_EQ(got, QStringList({"http://127.0.0.1:9/lib/First.quon", "http://127.0.0.1:9/lib/Upper%20Case.QUON",
                              "http://127.0.0.1:9/lib/sub/query.quon?v=2&amp;x=1", "http://127.0.0.1:9/top.quon",
                              "https://mirror.example/Other.quon"}));
  // A page with no anchors yields an empty list rather than a failure.
  EXPECT_TRUE(library_download::links(Q("<p>nothing here</p>"), page).isEmpty());
}

// The title and source name are the percent-decoded last path segment, without the query. If
// decoding does not give valid UTF-8, the encoded text is kept. A link with no file name shows the
// whole URL as its title and falls back to "download.quon" as its source name.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const QUrl link(Q(c.link));
    EXPECT_EQ(S(library_download::title(link)), c.title);
    EXPECT_EQ(S(library_download::sourceName(link)), c.source);
  }
}

// The fake serves these pages from |pages| on 127.0.0.1. "/bad/" ends in a lone byte that is not
// valid UTF-8, and "/moved/" checks that a redirect is reported rather than followed.
TEST(DownloadPage, Fetching) {
  FakeTransferService site;
  site.pages["/lib/"] = FakeTransferService::Reply{200, {{"Content-Type", "text/html"}}, R"(<a href="a.quon">a</a>)", false};
  site.pages["/lib/a.quon"] = FakeTransferService::Reply{200, {}, "the library", false};
  site.pages["/lib/empty.quon"] = FakeTransferService::Reply{200, {}, "", false};
  site.pages["/bad/"] = FakeTransferService::Reply{200, {}, "caf\xe9", false};
  site.pages["/moved/"] = FakeTransferService::Reply{301, {{"Location", "http://127.0.0.1:9/"}}, "", false};

  EXPECT_EQ(S(Await(library_download::fetchPage(site.url("/lib/")))), R"(<a href="a.quon">a</a>)");
  // Only the page fetch asks for no-cache. Neither fetch sends the transfer service's access key
  // header.
  EXPECT_EQ(site.requests.back().header("cache-control"), "no-cache");
  qint64 seen = 0;
  EXPECT_EQ(Await(library_download::fetchFile(site.url("/lib/a.quon"), [&](qint64 done, qint64) { seen = done; })),
            "the library");
  // The progress callback's last count is the full 11 bytes of "the library".
  EXPECT_EQ(seen, 11);
  EXPECT_FALSE(site.requests.back().hasHeader("cache-control"));
  EXPECT_FALSE(site.requests.back().hasHeader("X-QUON-Test-Key"));

  // "/missing/" is not in |pages|, so the fake answers with its JSON 404.
  EXPECT_EQ(FailureOf(library_download::fetchPage(site.url("/missing/"))), "Server returned 404");
  EXPECT_EQ(FailureOf(library_download::fetchPage(site.url("/moved/"))), "Server returned 301");
  EXPECT_EQ(FailureOf(library_download::fetchPage(site.url("/bad/"))), "The download page is not valid UTF-8 text.");
  EXPECT_EQ(FailureOf(library_download::fetchFile(site.url("/lib/empty.quon"))), "The downloaded QUON file is empty.");
}

}  // namespace
}  // namespace marrowvane
