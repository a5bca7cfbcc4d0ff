/*
 * Finds and downloads shared Library files over HTTP or HTTPS. pageAddress works out the download
 * page's address from a setting or the service host, and fetchPage fetches that page as UTF-8
 * text. links pulls the ".quon" links out of the page, title and sourceName name each link from
 * its last path segment, and fetchFile downloads one. Both fetches go through a single helper that
 * throws std::runtime_error on any status but 200.
 */
#include "app/exchange/library_download.h"

#include <QRegularExpression>
#include <stdexcept>

#include "app/core/service_request.h"

namespace marrowvane {

namespace library_download_internal {

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

bool isWebScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == u"http" || scheme == u"https";
}

// The last segment of the path as sent; empty when the path has none.
QString lastSegment(const QUrl& link) {
  // FullyEncoded keeps escapes such as %2F, so a slash inside a segment does not split it.
  // Example: "/lib/My%20Notes.quon" gives "My%20Notes.quon".
  const QString path = link.path(QUrl::FullyEncoded);
  return path.mid(path.lastIndexOf(u'/') + 1);
}

QString decodedSegment(const QString& segment) {
  // Falls back to the encoded text when the decoded bytes are not valid UTF-8. Example:
  // "My%20Notes.quon" becomes "My Notes.quon".
  const std::optional<QString> decoded = strictUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
  return decoded ? *decoded : segment;
}

QCoro::Task<ServiceReply> fetch(QUrl url, bool noCache, std::function<void(qint64, qint64)> progress, QObject* owner,
                                library_download::Timeouts timeouts) {
  ServiceRequest request;
  request.url = std::move(url);
  request.connectTimeout = timeouts.connect;
  // The page asks caches for a fresh copy; fetchFile sends no such header.
  if (noCache) request.headers.emplace_back("cache-control", "no-cache");
  request.downloadProgress = std::move(progress);
  ServiceReply reply = co_await sendServiceRequest(std::move(request), owner);
  // Any other status, including other 2xx codes, becomes an error whose text includes the number.
  if (reply.status != 200) fail(QStringLiteral("Server returned %1").arg(reply.status));
  co_return reply;
}

}  // namespace library_download_internal

namespace library_download {

using namespace library_download_internal;

std::optional<QUrl> pageAddress(const QString& setting, const QString& webHost) {
  QString address = setting.trimmed();
  // An empty setting falls back to the service base, without its path, query or fragment, plus
  // "/downloads/". When the host gives no base, there is no page address.
  if (address.isEmpty()) {
    const QUrl host = serviceBaseFromHost(webHost);
    if (host.isEmpty()) return std::nullopt;
    address = host.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) + QStringLiteral("/downloads/");
  }
  if (!address.endsWith(u'/')) address += u'/';
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty()) return std::nullopt;
  return url;
}

QList<QUrl> links(const QString& page, const QUrl& pageUrl) {
  // Matches a quoted href value that ends in ".quon", optionally followed by a query, in any
  // letter case. It is a text match, not an HTML parse, so a link inside a comment or script
  // matches too.
  static const QRegularExpression href(QStringLiteral(R"(href\s*=\s*["']([^"']+\.quon(?:\?[^"']*)?)["'])"),
                                       QRegularExpression::CaseInsensitiveOption);
  QList<QUrl> found;
  for (auto it = href.globalMatch(page); it.hasNext();) {
    const QString address = it.next().captured(1);
    if (address.isEmpty()) continue;
    const QUrl link = pageUrl.resolved(QUrl(address));
    // Only web addresses: a file: or other link is never fetched.
    if (!link.isValid() || !isWebScheme(link) || link.host().isEmpty()) continue;
    // Drops repeats, keeping the order in which links first appear.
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
  // Falls back to "download.quon", so a downloaded file always has a name.
  if (segment.isEmpty()) return QStringLiteral("download.quon");
  return decodedSegment(segment);
}

QCoro::Task<QString> fetchPage(QUrl pageUrl, QObject* owner, Timeouts timeouts) {
  std::function<void(qint64, qint64)> noProgress;
  const ServiceReply reply = co_await fetch(std::move(pageUrl), true, std::move(noProgress), owner, timeouts);
  const std::optional<QString> text = strictUtf8(reply.body);
  // A page that is not strict UTF-8 is rejected instead of being read with replacement characters.
  if (!text) fail(QStringLiteral("The download page is not valid UTF-8 text."));
  co_return *text;
}

QCoro::Task<QByteArray> fetchFile(QUrl link, std::function<void(qint64, qint64)> progress, QObject* owner,
                                  Timeouts timeouts) {
  ServiceReply reply = co_await fetch(std::move(link), false, std::move(progress), owner, timeouts);
  // A 200 reply with no body is an error, so a caller never receives an empty file.
  if (reply.body.isEmpty()) fail(QStringLiteral("The downloaded QUON file is empty."));
  co_return std::move(reply.body);
}

}  // namespace library_download

}  // namespace marrowvane
