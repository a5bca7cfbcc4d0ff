#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/core/store/library.h"
#include "app/exchange/website/website_builder.h"

class QObject;

namespace marrowvane {

// The identity values of a published website.
namespace quon_sites {

// The service's id of the site made from |library| (_quonSiteIdForLibrary): the first
// 16 bytes of SHA-256("quonsites:v1:" + its permanent id), shaped as a version-5
// identifier. Throws std::runtime_error "This library has no permanent library ID."
QString siteIdForLibrary(const Library& library);
// The address name: the Library name without white space, lower-cased. Valid when it
// matches ^[a-z0-9_-]{1,100}$.
QString slugForName(const QString& libraryName);
bool isValidSlug(const QString& slug);
// An e-mail address and a QUON user number as publishing accepts them.
bool isValidEmail(const QString& email);
bool isValidUserNumber(const QString& number);
// Exactly six decimal digits (a verification or deletion code).
bool isSixDigitCode(const QString& code);
// 64 hexadecimal digits, either case.
bool isAuthorization(const QString& text);
// A reply member as text: a string as it is, null or missing as empty, anything else
// as its JSON.
QString jsonText(const nlohmann::ordered_json& object, const char* member);

constexpr qint64 kMediaChunkSize = 2 * 1024 * 1024;
constexpr qint64 kMaxMediaFileSize = 5LL * 1024 * 1024 * 1024;
constexpr int kMaxMediaChunks = 10000;
constexpr int kMaxMediaFiles = 100;

// How one media file is cut into chunks.
struct MediaChunkPlan {
  qint64 size = 0;
  qint64 chunkSize = kMediaChunkSize;
  int chunks = 0;
  qint64 chunkLength(int index) const { return std::min(chunkSize, size - index * chunkSize); }
};
// Throws std::runtime_error "Invalid media file size: " or "Too many chunks: " with
// |relative|.
MediaChunkPlan planMediaChunks(qint64 size, const QString& relative, qint64 chunkSize = kMediaChunkSize);

// A request's JSON body as it is sent: compact, invalid UTF-8 replaced. Blocking for a
// large body (a whole page): run it off the GUI thread.
QByteArray requestBody(const nlohmann::ordered_json& body);

}  // namespace quon_sites

// The client of the maker's publishing service (QuonSites): its JSON API, the chunked
// media upload and the deletion requests. Each request goes through its own
// sendServiceRequest: no redirects, time-outs per stage, strict UTF-8 replies. Every
// failure is a std::runtime_error whose text is the one to show after the action's
// prefix. The debug output gets reply statuses only, never an address, an e-mail, an
// authorization or a code.
//
// GUI thread only. |owner| (optional) aborts a request in flight when it is destroyed
// (the home screen going away).
//
//   QuonSitesClient client({.base = QUrl("https://sites.example/")});
//   const auto reply = co_await client.post("request-verification.php", body);
class QuonSitesClient {
 public:
  struct Options {
    QUrl base;  // the service's base address, ending in "/"; the API is base + "api/"
    // Pauses between tries of a media chunk; null: a timer.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
    qint64 chunkSize = quon_sites::kMediaChunkSize;
    std::chrono::milliseconds connectTimeout{20000};
    std::chrono::milliseconds replyTimeout{120000};       // API requests, up to the reply's start
    std::chrono::milliseconds deleteReplyTimeout{45000};  // deletion requests
    std::chrono::milliseconds mediaConnectTimeout{30000};
    std::chrono::milliseconds chunkTimeout{180000};  // a chunk, up to the reply's start
  };

  explicit QuonSitesClient(Options options);

  const QUrl& base() const { return options_.base; }
  // base + "api/" + |file|.
  QUrl apiUrl(QLatin1String file) const;
  // The public address of a site published under |slug|.
  QUrl siteAddress(const QString& slug) const;

  // _quonSitesPost: the reply object when the status is 2xx and "success" is true.
  QCoro::Task<nlohmann::ordered_json> post(QLatin1String apiFile, nlohmann::ordered_json body, QObject* owner = nullptr);
  // The same with the body already made by quon_sites::requestBody (off the GUI thread
  // for a large one).
  QCoro::Task<nlohmann::ordered_json> postBody(QLatin1String apiFile, QByteArray body, QObject* owner = nullptr);
  // _websiteDeletePost: the same rules with the deletion's texts and time-outs.
  QCoro::Task<nlohmann::ordered_json> deletePost(QLatin1String apiFile, nlohmann::ordered_json body, QObject* owner = nullptr);

  struct MediaProgress {
    int file = 0, files = 0;    // the file sent, counted from 1, of how many
    int chunk = 0, chunks = 0;  // its chunk just sent, counted from 1
    qint64 bytesSent = 0, bytesTotal = 0;  // over all files
  };
  // _uploadQuonSiteMedia: every file of |mediaFiles| in order, chunk after chunk, each
  // chunk tried up to 3 times (pauses of 1 and 2 seconds). |progress| hears after each
  // chunk that succeeded.
  QCoro::Task<> uploadMedia(QString siteId, QString email, QString authorization, WebsiteMediaFiles mediaFiles,
                            std::function<void(const MediaProgress&)> progress = {}, QObject* owner = nullptr);

 private:
  QCoro::Task<> sendChunk(QUrl url, QList<std::pair<QByteArray, QByteArray>> headers, QByteArray bytes,
                          QString failurePrefix, QObject* owner);

  Options options_;
};

}  // namespace marrowvane
