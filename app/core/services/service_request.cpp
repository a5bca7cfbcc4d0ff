#include "app/core/services/service_request.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <coroutine>
#include <memory>

namespace marrowvane {

namespace service_request_internal {

QByteArray withoutControlCharacters(const QByteArray& value) {
  QByteArray clean;
  clean.reserve(value.size());
  for (const char c : value)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean.append(c);
  return clean;
}

// The reply stopped before its end: the connection broke or the body was malformed.
// The errors Qt derives from an HTTP status (404 as ContentNotFoundError) are replies.
bool endedEarly(QNetworkReply::NetworkError error) {
  const int code = int(error);
  return (code > 0 && code < 200) || error == QNetworkReply::ProtocolFailure;
}

// A body shorter (or longer) than the Content-Length it announced. A compressed body
// was unpacked by Qt, so its length is not comparable.
bool shorterThanItsLength(const QNetworkReply& reply, const QByteArray& body) {
  if (!reply.hasRawHeader("Content-Length")) return false;
  const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
  if (!encoding.isEmpty() && encoding != "identity") return false;
  bool ok = false;
  const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
  return ok && length != body.size();
}

// One request in flight: its manager, its reply and the timer of its current stage.
class Exchange : public QObject {
 public:
  enum class Stage { Opening, Sending, Response, Body, Done };

  Exchange(ServiceRequest request, QObject* owner) : request_(std::move(request)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
      timedOut_ = true;
      if (reply_) reply_->abort();
    });
    if (owner) {
      connect(owner, &QObject::destroyed, this, [this] {
        cancelled_ = true;
        if (reply_) reply_->abort();
      });
    }
  }

  ~Exchange() override {
    if (reply_) {
      reply_->disconnect(this);
      reply_->abort();
    }
    dropManager();
  }

  void start() {
    manager_ = new QNetworkAccessManager;
    QNetworkRequest request(request_.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : request_.headers)
      request.setRawHeader(withoutControlCharacters(name), withoutControlCharacters(value));
    const bool hasBody = request_.method != "GET" && request_.method != "HEAD";
    if (hasBody) {
      const qint64 length = request_.bodyDevice ? request_.bodyDevice->size() : request_.body.size();
      request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    }
    if (request_.method == "GET")
      reply_ = manager_->get(request);
    else if (request_.bodyDevice)
      reply_ = manager_->sendCustomRequest(request, request_.method, request_.bodyDevice);
    else
      reply_ = manager_->sendCustomRequest(request, request_.method, request_.body);
    connect(reply_, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
      // The first bytes of the body are out: the connection stands.
      if (sent > 0) enter(Stage::Sending);
      // Qt reports 0 of 0 once it is done: not progress.
      if (request_.uploadProgress && stage_ != Stage::Done && (sent || total)) request_.uploadProgress(sent, total);
    });
    // Qt's own downloadProgress holds back a report that comes within 100 ms of the
    // one before, and sends nothing more while no data comes: a reply that stalls
    // would show none of what it sent. The body stays in the reply until its end, so
    // what is buffered is what came; reported at most every 100 ms, the last one too.
    progressTimer_.setSingleShot(true);
    progressTimer_.setInterval(100);
    connect(&progressTimer_, &QTimer::timeout, this, &Exchange::reportReceived);
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
      if (request_.downloadProgress && !progressTimer_.isActive()) progressTimer_.start();
    });
    connect(reply_, &QNetworkReply::requestSent, this, [this] { enter(Stage::Response); });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { enter(Stage::Body); });
    connect(reply_, &QNetworkReply::finished, this, &Exchange::finish);
    stage_ = Stage::Opening;
    arm(request_.connectTimeout);
  }

  // Resumes |caller| through the event loop once the request has ended.
  void resumeWhenDone(std::coroutine_handle<> caller) {
    caller_ = caller;
    if (stage_ == Stage::Done) resume();
  }
  bool done() const { return stage_ == Stage::Done; }

  ServiceReply takeReply() {
    if (cancelled_) throw ServiceRequestError(ServiceRequestError::Kind::Cancelled, "The request was cancelled.");
    if (timedOut_) throw ServiceRequestError(ServiceRequestError::Kind::TimedOut, "The service did not answer in time.");
    if (!status_) {
      // The error's own text holds the whole address: only its number is given.
      if (replyBegan_)
        throw ServiceRequestError(ServiceRequestError::Kind::Network,
                                  "The connection ended before the whole reply arrived (network error " +
                                      std::to_string(int(error_)) + ").");
      throw ServiceRequestError(ServiceRequestError::Kind::Network,
                                "Could not reach the service (network error " + std::to_string(int(error_)) + ").");
    }
    return ServiceReply{*status_, std::move(body_), std::move(headers_)};
  }

 private:
  void enter(Stage stage) {
    if (stage <= stage_ || stage_ == Stage::Done) return;
    stage_ = stage;
    arm(stage == Stage::Sending    ? request_.sendTimeout
        : stage == Stage::Response ? request_.responseTimeout
                                   : request_.bodyTimeout);
  }

  void arm(std::chrono::milliseconds limit) {
    if (limit.count() > 0)
      timer_.start(limit);
    else
      timer_.stop();
  }

  void finish() {
    if (stage_ == Stage::Done) return;
    // What came in the last 100 ms has not been reported yet.
    if (progressTimer_.isActive()) reportReceived();
    stage_ = Stage::Done;
    timer_.stop();
    progressTimer_.stop();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    error_ = reply_->error();
    replyBegan_ = status.isValid();
    if (status.isValid() && !timedOut_ && !cancelled_ && !endedEarly(error_)) {
      body_ = reply_->readAll();
      for (const QNetworkReply::RawHeaderPair& header : reply_->rawHeaderPairs()) headers_.append(header);
      const int code = status.toInt();
      const bool bodiless = request_.method == "HEAD" || code == 204 || code == 304;
      if (!bodiless && shorterThanItsLength(*reply_, body_)) {
        body_.clear();
        headers_.clear();
        error_ = QNetworkReply::RemoteHostClosedError;
      } else {
        status_ = code;
      }
    }
    reply_->disconnect(this);
    reply_->deleteLater();
    reply_ = nullptr;
    dropManager();
    resume();
  }

  void reportReceived() {
    if (!reply_ || stage_ == Stage::Done || !request_.downloadProgress) return;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    request_.downloadProgress(reply_->bytesAvailable(), length.isValid() ? length.toLongLong() : -1);
  }

  void dropManager() {
    // Deleted later: this may run inside one of its reply's signals.
    if (manager_) manager_->deleteLater();
    manager_.clear();
  }

  void resume() {
    if (!caller_) return;
    std::coroutine_handle<> caller = std::exchange(caller_, {});
    QTimer::singleShot(0, [caller] { caller.resume(); });
  }

  ServiceRequest request_;
  QPointer<QNetworkAccessManager> manager_;
  QNetworkReply* reply_ = nullptr;
  QTimer timer_;
  QTimer progressTimer_;
  Stage stage_ = Stage::Opening;
  bool timedOut_ = false;
  bool cancelled_ = false;
  std::optional<int> status_;
  bool replyBegan_ = false;  // its headers came, whether or not the rest did
  QByteArray body_;
  QList<std::pair<QByteArray, QByteArray>> headers_;
  QNetworkReply::NetworkError error_ = QNetworkReply::NoError;
  std::coroutine_handle<> caller_;
};

struct ExchangeDone {
  Exchange& exchange;
  bool await_ready() const noexcept { return false; }  // resumeWhenDone handles an early end
  void await_suspend(std::coroutine_handle<> caller) { exchange.resumeWhenDone(caller); }
  void await_resume() const noexcept {}
};

}  // namespace service_request_internal

QCoro::Task<ServiceReply> sendServiceRequest(ServiceRequest request, QObject* owner) {
  using service_request_internal::Exchange;
  using service_request_internal::ExchangeDone;
  const auto exchange = std::make_unique<Exchange>(std::move(request), owner);
  exchange->start();
  co_await ExchangeDone{*exchange};
  co_return exchange->takeReply();
}

QByteArray ServiceReply::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

QUrl serviceBaseFromHost(const QString& host) {
  const QString trimmed = host.trimmed();
  if (trimmed.isEmpty()) return {};
  if (trimmed.contains(QLatin1String("://"))) return QUrl(trimmed);
  return QUrl(QStringLiteral("https://") + trimmed);
}

}  // namespace marrowvane
