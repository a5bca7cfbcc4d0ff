#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace marrowvane {

// Download Library without widgets: where the download page is, which ".quon" files it
// links, and fetching the page and the chosen file. Requests go through the one HTTP
// helper (sendServiceRequest) with a connect time-out; unlike the maker's services,
// whose requests carry keys and codes, the page and its files are public, so a few
// redirects are followed (redirectTarget). Failures throw std::runtime_error with the
// text shown after "Could not download library: ".
namespace library_download {

inline constexpr const char* kNotValid = "The Download URL in Settings is not valid.";
// A blank setting in a build without the maker's web host: there is no page to read.
inline constexpr const char* kNotAvailable = "Download Library is not available in this version.";
inline constexpr const char* kNoneFound = "No QUON libraries were found at the download location.";

// The page to read: the setting "download_url" trimmed, or "/downloads/" on the
// maker's |webHost| when it is blank; "/" appended when missing. None when it does not
// parse or its scheme is neither http nor https.
std::optional<QUrl> pageAddress(const QString& setting, const QString& webHost);
// Why there is no page address: kNotAvailable for a blank setting without a web host,
// else kNotValid.
const char* noPageReason(const QString& setting, const QString& webHost);

// The ".quon" files that |page| links (href, "=", a quoted address ending in ".quon",
// optionally with a query), each resolved against |pageUrl|, once, in the order they
// first appear. Only http and https addresses are offered.
QList<QUrl> links(const QString& page, const QUrl& pageUrl);

// A link's row title: the last segment of its path percent-decoded (raw when that is
// not UTF-8), or the whole address when the path has no segment.
QString title(const QUrl& link);
// The name the import shows: as the title, or "download.quon" when there is no segment.
QString sourceName(const QUrl& link);

struct Timeouts {
  std::chrono::milliseconds connect{20000};
};

// How many redirects one fetch follows.
inline constexpr int kMostRedirects = 5;
// Where a redirect from |from| to |location| (resolved against |from|) leads; none
// when it leaves http and https, names no host, or goes from https to http.
std::optional<QUrl> redirectTarget(const QUrl& from, const QByteArray& location);

struct DownloadPage {
  QString text;
  QUrl address;  // where the page was found, after redirects: its links resolve here
};

// The page as UTF-8 text, fetched with "cache-control: no-cache".
QCoro::Task<DownloadPage> fetchPage(QUrl pageUrl, QObject* owner = nullptr, Timeouts timeouts = {});
// The whole body of |link|; an empty body fails with "The downloaded QUON file is empty."
QCoro::Task<QByteArray> fetchFile(QUrl link, std::function<void(qint64 received, qint64 total)> progress = {},
                                  QObject* owner = nullptr, Timeouts timeouts = {});

}  // namespace library_download

}  // namespace marrowvane
