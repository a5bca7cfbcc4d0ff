/*
 * Finds the download page, picks the ".quon" files it links, and fetches the page or a chosen file
 * through one redirect-following coroutine. pageAddress and noPageReason settle which page to
 * read; links resolves its hrefs against the address the page was finally found at, and title and
 * sourceName name each link. fetchPage and fetchFile both go through fetch, which loops over
 * sendServiceRequest and lets redirectTarget judge each redirect. Every failure throws
 * std::runtime_error through fail.
 */
#include "app/exchange/transfer/library_download.h"

#include <QPointer>
#include <QRegularExpression>
#include <stdexcept>

#include "app/core/services/service_request.h"

namespace marrowvane {

namespace library_download_internal {

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

bool isWebScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == u"http" || scheme == u"https";
}

// The last segment of the path as sent; empty when the path has none.
QString lastSegment(const QUrl& link) {
  // FullyEncoded keeps percent escapes, which decodedSegment undoes: "/files/My%20Lib.quon" gives
  // "My%20Lib.quon", and a path ending in "/" gives "".
  const QString path = link.path(QUrl::FullyEncoded);
  return path.mid(path.lastIndexOf(u'/') + 1);
}

QString decodedSegment(const QString& segment) {
  // "My%20Lib.quon" becomes "My Lib.quon"; "%FF.quon" does not decode as UTF-8, so the raw segment
  // is kept.
  const std::optional<QString> decoded = strictUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
  return decoded ? *decoded : segment;
}

// 304 and every other status are not redirects and end at the 200 check as "Server returned
// <status>".
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

struct Fetched {
  ServiceReply reply;
  QUrl address;  // after the redirects followed
};

// The page and the files are public and carry no key: a few redirects are followed
// (a page moved to https, a file host handing over to its storage), never to another
// scheme and never from https back to http.
QCoro::Task<Fetched> fetch(QUrl url, bool noCache, std::function<void(qint64, qint64)> progress, QObject* owner,
                           library_download::Timeouts timeouts) {
  const QPointer<QObject> guard(owner);
  QUrl address = std::move(url);
  // Kept apart from |guard|: without an owner there is no cancelling, while a destroyed owner
  // turns |guard| null and stops the loop before the next request, including each redirect hop.
  const bool owned = owner != nullptr;
  for (int redirects = 0;; ++redirects) {
    if (owned && !guard) fail(QStringLiteral("The request was cancelled."));
    ServiceRequest request;
    request.url = address;
    request.connectTimeout = timeouts.connect;
    if (noCache) request.headers.emplace_back("cache-control", "no-cache");
    request.downloadProgress = progress;
    ServiceReply reply = co_await sendServiceRequest(std::move(request), guard.data());
    if (isRedirect(reply.status)) {
      const QByteArray location = reply.header("Location");
      if (location.isEmpty()) fail(QStringLiteral("Server returned %1").arg(reply.status));
      // |redirects| counts hops already followed: with kMostRedirects 5 the sixth response, if
      // again a redirect, fails, so at most five are followed and six requests made.
      if (redirects == library_download::kMostRedirects)
        fail(QStringLiteral("The server redirected more than %1 times.").arg(library_download::kMostRedirects));
      // A relative Location resolves against the address just requested, not the first one.
      const std::optional<QUrl> next = library_download::redirectTarget(address, location);
      if (!next) fail(QStringLiteral("The server redirected to an address that is not allowed."));
      address = *next;
      continue;
    }
    // Anything but 200 fails, 204 and 206 included.
    if (reply.status != 200) fail(QStringLiteral("Server returned %1").arg(reply.status));
    // The final address travels back so the page's relative links resolve where it was actually
    // found.
    co_return Fetched{std::move(reply), std::move(address)};
  }
}

}  // namespace library_download_internal

namespace library_download {

using namespace library_download_internal;

std::optional<QUrl> pageAddress(const QString& setting, const QString& webHost) {
  QString address = setting.trimmed();
  if (address.isEmpty()) {
    const QUrl host = serviceBaseFromHost(webHost);
    if (host.isEmpty()) return std::nullopt;
    // Keeps scheme, host and port of the web host, dropping its path, query and fragment.
    address = host.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) + QStringLiteral("/downloads/");
  }
  // The trailing "/" makes relative links resolve inside the folder: "a.quon" against
  // ".../downloads" would land next to it, against ".../downloads/" inside.
  if (!address.endsWith(u'/')) address += u'/';
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty()) return std::nullopt;
  return url;
}

const char* noPageReason(const QString& setting, const QString& webHost) {
  // Follows pageAddress's first branch, so the text matches the reason it returned none.
  if (setting.trimmed().isEmpty() && serviceBaseFromHost(webHost).isEmpty()) return kNotAvailable;
  return kNotValid;
}

QList<QUrl> links(const QString& page, const QUrl& pageUrl) {
  // Case-insensitive, so "HREF" and ".QUON" match; an address with a fragment after ".quon" does
  // not match.
  static const QRegularExpression href(QStringLiteral(R"(href\s*=\s*["']([^"']+\.quon(?:\?[^"']*)?)["'])"),
                                       QRegularExpression::CaseInsensitiveOption);
  QList<QUrl> found;
  for (auto it = href.globalMatch(page); it.hasNext();) {
    const QString address = it.next().captured(1);
    if (address.isEmpty()) continue;
    const QUrl link = pageUrl.resolved(QUrl(address));
    // Only web addresses: a file: or other link is never fetched.
    if (!link.isValid() || !isWebScheme(link) || link.host().isEmpty()) continue;
    // Duplicates after resolving are dropped, keeping the first one's place.
    if (!found.contains(link)) found.append(link);
  }
  return found;
}

QString title(const QUrl& link) {
  const QString segment = lastSegment(link);
  if (segment.isEmpty()) return link.toString();
  return decodedSegment(segment);
}

QString sourceName(const QUrl& link) {
  const QString segment = lastSegment(link);
  if (segment.isEmpty()) return QStringLiteral("download.quon");
  return decodedSegment(segment);
}

std::optional<QUrl> redirectTarget(const QUrl& from, const QByteArray& location) {
  // The Location is trimmed and parsed strictly; http to https is allowed, https to http is not.
  const QUrl next = from.resolved(QUrl::fromEncoded(location.trimmed(), QUrl::StrictMode));
  if (!next.isValid() || !isWebScheme(next) || next.host().isEmpty()) return std::nullopt;
  const bool secure = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  if (secure && next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) return std::nullopt;
  return next;
}

QCoro::Task<DownloadPage> fetchPage(QUrl pageUrl, QObject* owner, Timeouts timeouts) {
  std::function<void(qint64, qint64)> noProgress;
  Fetched fetched = co_await fetch(std::move(pageUrl), true, std::move(noProgress), owner, timeouts);
  // A body that is not valid UTF-8 fails instead of being shown with replaced characters.
  const std::optional<QString> text = strictUtf8(fetched.reply.body);
  if (!text) fail(QStringLiteral("The download page is not valid UTF-8 text."));
  co_return DownloadPage{*text, std::move(fetched.address)};
}

QCoro::Task<QByteArray> fetchFile(QUrl link, std::function<void(qint64, qint64)> progress, QObject* owner,
                                  Timeouts timeouts) {
  Fetched fetched = co_await fetch(std::move(link), false, std::move(progress), owner, timeouts);
  if (fetched.reply.body.isEmpty()) fail(QStringLiteral("The downloaded QUON file is empty."));
  co_return std::move(fetched.reply.body);
}

}  // namespace library_download

}  // namespace marrowvane
