/*
 * Talks to the file transfer service over HTTP: uploads a payload for a six-character code,
 * downloads a payload by that code, and confirms receipt so the service deletes it.
 * TransferServiceClient builds each request from one shared base (access-key header, connect
 * time-out) and sends it with sendServiceRequest. It hands the status and body to the free
 * functions in transfer_service, which apply the reply rules and throw TransferServiceError with
 * user-facing text. Each of the three requests fails before sending if the configuration has no
 * usable base. Once an owner given at construction is destroyed, no new request starts.
 */
#include "app/exchange/transfer/transfer_service_client.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QUrlQuery>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/build_values.h"
#include "app/core/services/service_request.h"
#include "app/core/store/background.h"
#include "app/exchange/portable/quon_transfer.h"

namespace marrowvane {

namespace transfer_service_client_internal {

using Json = nlohmann::ordered_json;

constexpr const char* kKeyHeader = "X-QUON-Test-Key";
constexpr const char* kNotFound = "That transfer code was not found or has expired.";

// Every failure in this file goes through here, so callers catch a single exception type whose
// text is ready to show.
[[noreturn]] void fail(const QString& text) { throw TransferServiceError(text.toStdString()); }

// The body as strict UTF-8; invalid bytes fail the request.
QString bodyText(const QByteArray& body) {
  // Non-UTF-8 bytes give nullopt rather than replacement characters, so a garbled reply fails
  // instead of showing mangled text.
  const std::optional<QString> text = strictUtf8(body);
  if (!text) fail(QStringLiteral("The server's reply is not valid UTF-8 text."));
  return *text;
}

[[noreturn]] void failWithStatus(int status, const QByteArray& body) {
  // Gives "Server returned 500: <body>". A body that is not UTF-8 throws the UTF-8 message from
  // bodyText instead, and the status is then lost.
  fail(QStringLiteral("Server returned %1: %2").arg(status).arg(bodyText(body)));
}

Json parseBody(const QByteArray& body) {
  // Called only for its check, with the result dropped: a body that is not UTF-8 fails with the
  // UTF-8 message before the JSON parser sees it.
  bodyText(body);
  try {
    return Json::parse(body.constData(), body.constData() + body.size());
  } catch (const Json::exception& error) {
    // The parser's own message becomes the error text. fail never returns, so control cannot fall
    // off the end of this function.
    fail(QString::fromUtf8(error.what()));
  }
}

QUrl withTrailingSlash(QUrl base) {
  QString path = base.path();
  if (!path.endsWith(u'/')) base.setPath(path + u'/');
  return base;
}

// The request shared by all three: the key, a connect time-out and nothing else.
ServiceRequest baseRequest(const QUrl& url, const TransferServiceConfig& config, std::chrono::milliseconds connect) {
  ServiceRequest request;
  request.url = url;
  request.connectTimeout = connect;
  // Both zero values are what the class comment calls no time-out on the reply, so a slow download
  // is limited only by the connect time-out.
  request.responseTimeout = std::chrono::milliseconds(0);
  request.bodyTimeout = std::chrono::milliseconds(0);
  request.headers.emplace_back(kKeyHeader, config.accessKey);
  return request;
}

// A request that got no reply names only what went wrong.
QCoro::Task<ServiceReply> send(ServiceRequest request, QObject* owner) {
  try {
    // Errors from the transport are rethrown as TransferServiceError with the same text, so
    // callers handle one exception type.
    co_return co_await sendServiceRequest(std::move(request), owner);
  } catch (const ServiceRequestError& error) {
    throw TransferServiceError(error.what());
  }
}

}  // namespace transfer_service_client_internal

using namespace transfer_service_client_internal;

TransferServiceConfig TransferServiceConfig::fromBuildValues() {
  TransferServiceConfig config;
  config.base = serviceBaseFromHost(QString::fromUtf8(build_values::kTransferBase));
  config.displayName = QString::fromUtf8(build_values::kTransferName).trimmed();
  config.accessKey = QByteArray(build_values::kTransferAccessKey);
  return config;
}

QString TransferServiceConfig::shownName() const {
  return displayName.isEmpty() ? QStringLiteral("the transfer service") : displayName;
}

TransferServiceClient::TransferServiceClient(TransferServiceConfig config, QObject* owner)
    : TransferServiceClient(std::move(config), Options{}, owner) {}

TransferServiceClient::TransferServiceClient(TransferServiceConfig config, Options options, QObject* owner)
    : config_(std::move(config)), options_(options), owner_(owner), owned_(owner != nullptr) {
  // When the configuration is unavailable, the three URIs stay empty. Every request checks
  // available() before using them.
  if (!config_.available()) return;
  const QUrl base = withTrailingSlash(config_.base);
  uploadUri_ = base.resolved(QUrl(QStringLiteral("api/upload.php")));
  downloadUri_ = base.resolved(QUrl(QStringLiteral("api/receive.php")));
  confirmUri_ = base.resolved(QUrl(QStringLiteral("api/confirm_receive.php")));
}

QObject* TransferServiceClient::owner() const {
  // Throws only when an owner was given and its QPointer has since gone null. A client built
  // without an owner returns null and its requests run unowned.
  if (owned_ && !owner_) fail(QStringLiteral("The request was cancelled."));
  return owner_.data();
}

QCoro::Task<TransferUploadResult> TransferServiceClient::upload(TransferUpload upload) const {
  if (!config_.available()) fail(QString::fromUtf8(kTransferUnavailable));
  ServiceRequest request = baseRequest(uploadUri_, config_, options_.connectTimeout);
  request.method = "POST";
  // Placed at the front of the headers, ahead of the access key added by baseRequest.
  request.headers.emplaceFront("Content-Type", "application/octet-stream");
  request.headers.emplace_back("X-QUON-Filename", transfer_service::headerValue(upload.fileName));
  if (upload.external) request.headers.emplace_back("X-QUON-Transfer-Type", "external");
  // A device streams the file from disk and takes precedence; the in-memory bytes are sent only
  // when no device is set.
  if (upload.device)
    request.bodyDevice = upload.device;
  else
    request.body = std::move(upload.bytes);
  request.uploadProgress = std::move(upload.progress);
  // owner() runs before the request is sent, so a destroyed owner throws here and nothing goes
  // out.
  const ServiceReply reply = co_await send(std::move(request), owner());
  co_return transfer_service::uploadResult(reply.status, reply.body);
}

QCoro::Task<TransferDownload> TransferServiceClient::download(QString code,
                                                             std::function<void(qint64, qint64)> progress) const {
  if (!config_.available()) fail(QString::fromUtf8(kTransferUnavailable));
  QUrl url = downloadUri_;
  QUrlQuery query;
  // QUrlQuery encodes the code, so characters such as "&" in user input cannot add query items.
  query.addQueryItem(QStringLiteral("code"), code);
  url.setQuery(query);
  ServiceRequest request = baseRequest(url, config_, options_.connectTimeout);
  request.headers.emplaceFront("cache-control", "no-cache");
  request.downloadProgress = std::move(progress);
  ServiceReply reply = co_await send(std::move(request), owner());

  TransferDownload download;
  // 404 and 410 return found == false with a message, not an exception. Decoding the body runs on
  // a worker, as the header says notFoundMessage blocks.
  if (reply.status == 404 || reply.status == 410) {
    auto decode = [body = std::move(reply.body)] { return transfer_service::notFoundMessage(body); };
    download.notFoundMessage = co_await runInBackground(std::move(decode));
    co_return download;
  }
  if (reply.status != 200) failWithStatus(reply.status, reply.body);
  // A 200 reply with no body or no receipt header counts as a failure, because download.found
  // promises both a payload and a receipt.
  if (reply.body.isEmpty()) fail(QStringLiteral("The server transfer file is empty."));
  const QByteArray receipt = reply.header("x-quon-receipt");
  if (receipt.isEmpty()) fail(QStringLiteral("The server did not provide a receipt."));
  download.found = true;
  download.bytes = std::move(reply.body);
  download.fileName = transfer_service::fileNameFromDisposition(QString::fromUtf8(reply.header("content-disposition")));
  // The receipt is read as Latin-1, matching how confirmReceipt turns it back into header bytes.
  download.receipt = QString::fromLatin1(receipt);
  co_return download;
}

QCoro::Task<> TransferServiceClient::confirmReceipt(QString code, QString receipt) const {
  if (!config_.available()) fail(QString::fromUtf8(kTransferUnavailable));
  ServiceRequest request = baseRequest(confirmUri_, config_, options_.connectTimeout);
  request.method = "POST";
  request.headers.emplace_back("X-QUON-Code", code.toLatin1());
  request.headers.emplace_back("X-QUON-Receipt", receipt.toLatin1());
  const ServiceReply reply = co_await send(std::move(request), owner());
  // Nothing is returned. The task ends normally only if requireConfirmed accepts the reply, and
  // otherwise throws.
  transfer_service::requireConfirmed(reply.status, reply.body);
}

namespace transfer_service {

TransferUploadResult uploadResult(int status, const QByteArray& body) {
  if (status != 200) failWithStatus(status, body);
  const Json reply = parseBody(body);
  const auto ok = reply.is_object() ? reply.find("ok") : reply.end();
  // Only a JSON object whose "ok" is the boolean true passes; "ok": 1 or "ok": "true" both fail.
  if (!reply.is_object() || ok == reply.end() || !ok->is_boolean() || !ok->get<bool>())
    fail(QStringLiteral("The server did not confirm the upload."));
  TransferUploadResult result;
  result.code = transferText(reply, "code");
  // The size is counted in UTF-16 units, so "ABC123" passes and a five- or seven-character code
  // fails.
  if (result.code.size() != 6) fail(QStringLiteral("The server did not return a transfer code."));
  result.expiresUtc = transferText(reply, "expiresUtc");
  return result;
}

QString notFoundMessage(const QByteArray& body) {
  const std::optional<QString> text = strictUtf8(body);
  // A body that is not UTF-8, or is empty or only whitespace, gives the fixed not-found text
  // without trying to parse it.
  if (!text || text->trimmed().isEmpty()) return QString::fromUtf8(kNotFound);
  try {
    const Json reply = Json::parse(body.constData(), body.constData() + body.size());
    if (!reply.is_object()) return QString::fromUtf8(kNotFound);
    const auto error = reply.find("error");
    // The fixed text is also used for a JSON object with no "error" key or a null one; anything
    // else in "error" goes to transferText.
    if (error == reply.end() || error->is_null()) return QString::fromUtf8(kNotFound);
    return transferText(*error);
  } catch (const Json::exception&) {
    // Malformed JSON never escapes from here: every parse failure gives the fixed not-found text.
    return QString::fromUtf8(kNotFound);
  }
}

void requireConfirmed(int status, const QByteArray& body) {
  if (status != 200) failWithStatus(status, body);
  const Json reply = parseBody(body);
  const auto ok = reply.is_object() ? reply.find("ok") : reply.end();
  if (!reply.is_object() || ok == reply.end() || !ok->is_boolean() || !ok->get<bool>())
    fail(QStringLiteral("The server did not confirm deletion."));
}

QString fileNameFromDisposition(const QString& disposition) {
  // The pattern is built once for all calls. With `attachment; filename="notes.quon"`, the capture
  // stops at the quote or semicolon and gives notes.quon.
  static const QRegularExpression pattern(QStringLiteral("filename=\"?([^\";]+)\"?"),
                                          QRegularExpression::CaseInsensitiveOption);
  // Both the blank case and the no-match case return the same default, so a downloaded payload
  // always has a file name.
  if (disposition.trimmed().isEmpty()) return QStringLiteral("file.quon");
  const QRegularExpressionMatch match = pattern.match(disposition);
  if (!match.hasMatch()) return QStringLiteral("file.quon");
  return match.captured(1).trimmed();
}

bool isPortableName(const QString& fileName) { return fileName.endsWith(QLatin1String(".quon"), Qt::CaseInsensitive); }

QByteArray headerValue(const QString& text) {
  QString clean = text;
  for (QChar& c : clean)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control) c = u'_';
  return clean.toUtf8();
}

QString formatExpiryMessage(const QString& expiresUtc, const QDateTime& now) {
  const QString text = expiresUtc.trimmed();
  QDateTime expires = QDateTime::fromString(text, Qt::ISODateWithMs);
  // Tries the form with milliseconds first, then plain ISO 8601, so both "…T10:00:00.000Z" and
  // "…T10:00:00Z" parse.
  if (!expires.isValid()) expires = QDateTime::fromString(text, Qt::ISODate);
  if (text.isEmpty() || !expires.isValid()) return QStringLiteral("The code will expire automatically.");
  // A time written without an offset is UTC, as the service gives it.
  if (expires.timeSpec() == Qt::LocalTime) expires.setTimeSpec(Qt::UTC);
  // Both sides are in UTC, so the result does not depend on the machine's zone.
  const qint64 left = now.toUTC().msecsTo(expires.toUTC());
  if (left < 0) return QStringLiteral("The code has already expired.");
  const qint64 hours = left / 3'600'000;
  const qint64 minutes = left / 60'000;
  // With left = 5,400,000 ms: hours = 1, minutes = 90, rest = 30, giving "about 1 hour 30 min.".
  const qint64 rest = minutes % 60;
  if (hours == 0) {
    // Under one minute, minutes is 0 and is raised to 1. For example, 20,000 ms left gives "about
    // 1 minute".
    const qint64 shown = std::max<qint64>(1, minutes);
    return QStringLiteral("The code expires in about %1 minute%2.").arg(shown).arg(shown == 1 ? "" : "s");
  }
  const QString hoursText = QStringLiteral("%1 hour%2").arg(hours).arg(hours == 1 ? "" : "s");
  if (rest > 0) return QStringLiteral("The code expires in about %1 %2 min.").arg(hoursText).arg(rest);
  return QStringLiteral("The code expires in about %1.").arg(hoursText);
}

}  // namespace transfer_service

}  // namespace marrowvane
