/*
 * Implements the publishing client and the identity helpers it relies on. The quon_sites functions
 * derive a site's id and address name, check input against fixed patterns and cut media into
 * chunks. post, postBody and deletePost send a JSON POST under base + "api/" and turn the reply
 * into its object or a std::runtime_error. uploadMedia walks the media files in order, reads each
 * chunk off the GUI thread and hands it to sendChunk, which tries it up to three times. After each
 * await an owner check stops the run as a cancellation if the owner was destroyed.
 */
#include "app/exchange/website/quon_sites_client.h"

#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/services/service_request.h"
#include "app/core/store/background.h"

namespace marrowvane {

using nlohmann::ordered_json;

namespace quon_sites {

// Only the permanent id feeds the hash, so renaming a Library keeps its site id and the same id
// always gives the same site id; a blank or white-space-only id throws before hashing.
QString siteIdForLibrary(const Library& library) {
  if (library.quonLibraryId().trimmed().isEmpty())
    throw std::runtime_error("This library has no permanent library ID.");
  QByteArray digest = QCryptographicHash::hash((QStringLiteral("quonsites:v1:") + library.quonLibraryId()).toUtf8(),
                                               QCryptographicHash::Sha256)
                          .left(16);
  // Sets the identifier's version: the high nibble of byte 6 becomes 5 and its low nibble is kept.
  digest[6] = char((quint8(digest[6]) & 0x0F) | 0x50);
  // Sets the variant: the top two bits of byte 8 become 10 and the other six are kept.
  digest[8] = char((quint8(digest[8]) & 0x3F) | 0x80);
  const QString hex = QString::fromLatin1(digest.toHex());
  // Groups the 32 lower-case hex digits as 8-4-4-4-12, e.g. 1a2b3c4d-5e6f-5a7b-8c9d-0e1f2a3b4c5d.
  return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' + hex.mid(20);
}

// Every white-space character is dropped, also inside the name: "My Band Site" gives "mybandsite".
// Other characters stay, so "Café!" becomes "café!" and still fails isValidSlug.
QString slugForName(const QString& libraryName) {
  QString slug;
  slug.reserve(libraryName.size());
  for (const QChar c : libraryName)
    if (!c.isSpace()) slug.append(c);
  return slug.toLower();
}

bool isValidSlug(const QString& slug) {
  // The anchors make the whole slug match, so an empty slug or one of 101 characters fails.
  static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_-]{1,100}$"));
  return pattern.match(slug).hasMatch();
}

bool isValidEmail(const QString& email) {
  static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern.match(email).hasMatch();
}

bool isValidUserNumber(const QString& number) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9]{16}$"));
  return pattern.match(number).hasMatch();
}

bool isSixDigitCode(const QString& code) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9]{6}$"));
  return pattern.match(code).hasMatch();
}

bool isAuthorization(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
  return pattern.match(text).hasMatch();
}

QByteArray requestBody(const ordered_json& body) {
  // Indent -1 gives a single line, ensure_ascii false keeps non-ASCII as UTF-8, and replace puts
  // U+FFFD for invalid UTF-8 in strings instead of throwing.
  return QByteArray::fromStdString(body.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

// A string comes back without quotes; anything else is dumped, so 42 gives "42" and true gives
// "true". A non-object |object| gives empty.
QString jsonText(const ordered_json& object, const char* member) {
  if (!object.is_object()) return {};
  const auto found = object.find(member);
  if (found == object.end() || found->is_null()) return {};
  if (found->is_string()) return QString::fromStdString(found->get<std::string>());
  return QString::fromStdString(found->dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

MediaChunkPlan planMediaChunks(qint64 size, const QString& relative, qint64 chunkSize) {
  // A missing or empty file reads as size 0 and fails this check too.
  if (size < 1 || size > kMaxMediaFileSize)
    throw std::runtime_error((QStringLiteral("Invalid media file size: ") + relative).toStdString());
  // Rounds up: 5 MiB in 2 MiB chunks gives (5+2-1)/2 = 3 chunks, the last of chunkLength(2) = 1
  // MiB. At the default size the 5 GiB limit is 2560 chunks, so the 10000 limit only applies to
  // chunk sizes under about 0.5 MiB.
  const qint64 chunks = (size + chunkSize - 1) / chunkSize;
  if (chunks > kMaxMediaChunks) throw std::runtime_error((QStringLiteral("Too many chunks: ") + relative).toStdString());
  return MediaChunkPlan{size, chunkSize, int(chunks)};
}

}  // namespace quon_sites

namespace {

// Returned rather than thrown, so callers write throw failure(...) and the thrown type stays
// std::runtime_error.
std::runtime_error failure(const QString& text) { return std::runtime_error(text.toStdString()); }

// Only a JSON boolean equal to |value| counts; the string "true" or the number 1 does not.
bool isMember(const ordered_json& object, const char* member, bool value) {
  const auto found = object.find(member);
  return found != object.end() && found->is_boolean() && found->get<bool>() == value;
}

std::optional<ordered_json> parseObject(const QByteArray& body) {
  const std::optional<QString> text = strictUtf8(body);
  if (!text) return std::nullopt;
  // The non-throwing parse marks bad JSON as discarded; a valid array or number also gives
  // nullopt.
  ordered_json value = ordered_json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

ServiceRequest jsonRequest(const QUrl& url, QByteArray body) {
  ServiceRequest request;
  request.url = url;
  request.method = "POST";
  request.body = std::move(body);
  request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  return request;
}

ServiceRequest jsonRequest(const QUrl& url, const ordered_json& body) {
  return jsonRequest(url, quon_sites::requestBody(body));
}

// Stops a run whose owner went away during a wait, before anything touches it.
void checkOwner(bool hadOwner, const QPointer<QObject>& owner) {
  if (hadOwner && !owner) throw ServiceRequestError(ServiceRequestError::Kind::Cancelled, "The request was cancelled.");
}

}  // namespace

QuonSitesClient::QuonSitesClient(Options options) : options_(std::move(options)) {
  // Addresses resolve below the base, also when it was given without its final "/".
  if (!options_.base.isEmpty() && !options_.base.path().endsWith(u'/'))
    options_.base.setPath(options_.base.path() + u'/');
}

QUrl QuonSitesClient::apiUrl(QLatin1String file) const { return options_.base.resolved(QUrl(QStringLiteral("api/") + file)); }

QUrl QuonSitesClient::siteAddress(const QString& slug) const {
  return options_.base.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(slug))));
}

QCoro::Task<ordered_json> QuonSitesClient::post(QLatin1String apiFile, ordered_json body, QObject* owner) {
  co_return co_await postBody(apiFile, quon_sites::requestBody(body), owner);
}

QCoro::Task<ordered_json> QuonSitesClient::postBody(QLatin1String apiFile, QByteArray body, QObject* owner) {
  ServiceRequest request = jsonRequest(apiUrl(apiFile), std::move(body));
  // The response stage starts once the headers are out, so it also covers sending a
  // large page.
  request.connectTimeout = options_.connectTimeout;
  request.responseTimeout = options_.replyTimeout;
  request.bodyTimeout = options_.replyTimeout;
  const ServiceReply reply = co_await sendServiceRequest(std::move(request), owner);
  qDebug().noquote() << QStringLiteral("QUONSITES HTTP STATUS: %1").arg(reply.status);

  // A reply that is not strict UTF-8 or not a JSON object ends here, quoting its first 300
  // characters whatever the status.
  const std::optional<ordered_json> object = parseObject(reply.body);
  if (!object) {
    QString text = QString::fromUtf8(reply.body);
    if (text.size() > 300) text.truncate(300);
    throw failure(QStringLiteral("QuonSites returned HTTP %1 instead of JSON. Response: ").arg(reply.status) + text);
  }
  // Both are required: a 2xx reply whose "success" is missing or false fails, and so does
  // "success": true with any other status.
  if (reply.status >= 200 && reply.status <= 299 && isMember(*object, "success", true)) co_return *object;
  const auto found = object->find("message");
  // A present "message" is shown as jsonText gives it, so a non-string message appears as its
  // JSON; without one only the status is named.
  if (found == object->end() || found->is_null()) throw failure(QStringLiteral("Server error %1").arg(reply.status));
  throw failure(quon_sites::jsonText(*object, "message"));
}

QCoro::Task<ordered_json> QuonSitesClient::deletePost(QLatin1String apiFile, ordered_json body, QObject* owner) {
  ServiceRequest request = jsonRequest(apiUrl(apiFile), body);
  request.connectTimeout = options_.connectTimeout;
  request.responseTimeout = options_.deleteReplyTimeout;
  request.bodyTimeout = options_.deleteReplyTimeout;
  const ServiceReply reply = co_await sendServiceRequest(std::move(request), owner);
  qDebug().noquote() << QStringLiteral("QUONSITES HTTP STATUS: %1").arg(reply.status);

  // Unlike postBody, the throwing parse is used so the JSON library's own error text is shown; a
  // non-object gets its own text.
  if (!strictUtf8(reply.body)) throw failure(QStringLiteral("The server's reply is not valid UTF-8."));
  ordered_json value;
  try {
    value = ordered_json::parse(reply.body.begin(), reply.body.end());
  } catch (const ordered_json::exception& e) {
    throw failure(QString::fromUtf8(e.what()));
  }
  if (!value.is_object()) throw failure(QStringLiteral("Invalid server response."));
  if (reply.status >= 200 && reply.status <= 299 && isMember(value, "success", true)) co_return value;
  const auto found = value.find("message");
  if (found == value.end() || found->is_null()) throw failure(QStringLiteral("Website server error"));
  throw failure(quon_sites::jsonText(value, "message"));
}

QCoro::Task<> QuonSitesClient::uploadMedia(QString siteId, QString email, QString authorization,
                                           WebsiteMediaFiles mediaFiles,
                                           std::function<void(const MediaProgress&)> progress, QObject* owner) {
  // Checked before any file is read, so 101 files fail without sending anything.
  if (mediaFiles.size() > quon_sites::kMaxMediaFiles)
    throw failure(QStringLiteral("A QuonSite can contain at most 100 media files."));
  // The QPointer turns null when |owner| is destroyed; hadOwner tells that apart from a run
  // started without an owner, which checkOwner never stops.
  const QPointer<QObject> guard(owner);
  const bool hadOwner = owner != nullptr;

  MediaProgress shown;
  shown.files = int(mediaFiles.size());
  for (const auto& media : mediaFiles) {
    const qint64 size = QFileInfo(media.value(QStringLiteral("source"))).size();
    // Only sizes above 0 are counted; such a file still fails in planMediaChunks when its turn
    // comes.
    if (size > 0) shown.bytesTotal += size;
  }
  const QUrl url = apiUrl(QLatin1String("upload-media.php"));

  for (int i = 0; i < mediaFiles.size(); ++i) {
    const QString source = mediaFiles[i].value(QStringLiteral("source"));
    const QString relative = mediaFiles[i].value(QStringLiteral("relative"));
    const qint64 size = QFileInfo(source).size();
    const quon_sites::MediaChunkPlan plan = quon_sites::planMediaChunks(size, relative, options_.chunkSize);

    // Read off the GUI thread, one chunk at a time; closed when |file| goes, also on failure.
    auto file = std::make_shared<QFile>(source);
    // The shared_ptr keeps the QFile alive inside each background lambda even if this coroutine
    // ends first.
    auto open = [file] { return file->open(QIODevice::ReadOnly); };
    const bool opened = co_await runInBackground(std::move(open));
    checkOwner(hadOwner, guard);
    if (!opened) throw failure(QStringLiteral("Could not open media file: ") + relative);

    for (int j = 0; j < plan.chunks; ++j) {
      const qint64 length = plan.chunkLength(j);
      // Each read seeks to its own offset, so chunk j starts at j * chunkSize; a failed seek gives
      // an empty array that the length check rejects.
      auto read = [file, offset = qint64(j) * plan.chunkSize, length] {
        if (!file->seek(offset)) return QByteArray();
        return file->read(length);
      };
      QByteArray bytes = co_await runInBackground(std::move(read));
      checkOwner(hadOwner, guard);
      // A short read, such as from a file that shrank after its size was taken, stops the whole
      // upload.
      if (bytes.size() != length) throw failure(QStringLiteral("Could not read complete media chunk: ") + relative);

      QList<std::pair<QByteArray, QByteArray>> headers{
          {"X-QUON-Site-ID", siteId.toUtf8()},
          {"X-QUON-Email", email.toUtf8()},
          {"X-QUON-Authorization", authorization.toUtf8()},
          {"X-QUON-Media-Name", relative.toUtf8()},
          {"X-QUON-Chunk", QByteArray::number(j)},
          {"X-QUON-Chunks", QByteArray::number(plan.chunks)},
          {"X-QUON-File-Size", QByteArray::number(plan.size)},
          {"Content-Type", "application/octet-stream"},
      };
      // The chunk is counted from 1 here while its header counts from 0, e.g. "Media upload failed
      // (audio/a.mp3, chunk 2/3): ".
      const QString prefix = QStringLiteral("Media upload failed (%1, chunk %2/%3): ").arg(relative).arg(j + 1).arg(plan.chunks);
      co_await sendChunk(url, std::move(headers), std::move(bytes), prefix, guard.data());
      checkOwner(hadOwner, guard);

      shown.file = i + 1;
      shown.chunk = j + 1;
      shown.chunks = plan.chunks;
      // Adds the chunk's real length, so after the last chunk bytesSent equals the sum of the
      // sizes sent.
      shown.bytesSent += length;
      if (progress) progress(shown);
    }
  }
}

QCoro::Task<> QuonSitesClient::sendChunk(QUrl url, QList<std::pair<QByteArray, QByteArray>> headers, QByteArray bytes,
                                         QString failurePrefix, QObject* owner) {
  const QPointer<QObject> guard(owner);
  const bool hadOwner = owner != nullptr;
  // Three attempts: after the first and second failures it waits 1000 and then 2000 ms; the third
  // failure throws the prefix with that attempt's problem.
  for (int attempt = 1;; ++attempt) {
    ServiceRequest request;
    request.url = url;
    request.method = "POST";
    // Copied, not moved, so the bytes and headers are still there for the next attempt.
    request.body = bytes;
    request.headers = headers;
    request.connectTimeout = options_.mediaConnectTimeout;
    request.responseTimeout = options_.chunkTimeout;  // sending the chunk and the reply's start
    request.bodyTimeout = options_.chunkTimeout;

    QString problem;
    try {
      const ServiceReply reply = co_await sendServiceRequest(std::move(request), guard.data());
      const std::optional<ordered_json> object = parseObject(reply.body);
      // Only status 200 counts here, not any 2xx as in postBody.
      if (reply.status == 200 && object && isMember(*object, "success", true)) co_return;
      if (object) {
        const auto found = object->find("message");
        problem = found == object->end() || found->is_null() ? QStringLiteral("Server error %1").arg(reply.status)
                                                             : quon_sites::jsonText(*object, "message");
      } else {
        problem = QString::fromUtf8(reply.body);
        if (problem.size() > 300) problem.truncate(300);
      }
    } catch (const ServiceRequestError& e) {
      // A cancellation ends the upload at once without retrying; any other request error becomes
      // the problem and is retried.
      if (e.kind() == ServiceRequestError::Kind::Cancelled) throw;
      problem = QString::fromUtf8(e.what());
    }
    // Checked before the pause so a vanished owner is not waited for, and again after it.
    checkOwner(hadOwner, guard);
    if (attempt == 3) throw failure(failurePrefix + problem);
    const std::chrono::milliseconds pause(attempt == 1 ? 1000 : 2000);
    if (options_.wait)
      co_await options_.wait(pause);
    else
      co_await QCoro::sleepFor(pause);
    checkOwner(hadOwner, guard);
  }
}

}  // namespace marrowvane
