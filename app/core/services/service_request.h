#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

class QIODevice;
class QObject;

namespace marrowvane {

// A request to one of the maker's services that got no HTTP reply. what() never holds
// the address or its query (which may carry a code or a key).
class ServiceRequestError : public std::runtime_error {
 public:
  enum class Kind { Network, TimedOut, Cancelled };
  ServiceRequestError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct ServiceRequest {
  QUrl url;
  QByteArray method = "GET";
  QByteArray body;
  // A body streamed from this device in place of |body|: open for reading at its
  // start, left open and unchanged until the request ends. Its size is the length.
  QIODevice* bodyDevice = nullptr;
  // Control characters are removed from the values. Any method but GET and HEAD sends
  // the exact length of its body as Content-Length, also 0.
  QList<std::pair<QByteArray, QByteArray>> headers;
  // Each stage has its own limit; zero is none. Opening covers name lookup, connecting
  // and sending the request, or, for a body, until its first bytes went out (a long
  // upload is not cut short by it); sending the rest of a body has |sendTimeout|; the
  // response ends with the reply's headers; the body with its end.
  std::chrono::milliseconds connectTimeout{20000};
  std::chrono::milliseconds sendTimeout{0};
  std::chrono::milliseconds responseTimeout{0};
  std::chrono::milliseconds bodyTimeout{0};
  // Bytes of the body sent, and of the reply's body received, so far, with the total
  // (-1 while unknown). Called on the GUI thread while the request runs.
  std::function<void(qint64 done, qint64 total)> uploadProgress;
  std::function<void(qint64 done, qint64 total)> downloadProgress;
};

struct ServiceReply {
  int status = 0;  // the HTTP status, also for 4xx and 5xx
  QByteArray body;
  // The reply's headers as they came, names as sent.
  QList<std::pair<QByteArray, QByteArray>> headers;

  // The first value of header |name|, compared without regard to case; empty when
  // it is missing.
  QByteArray header(const QByteArray& name) const;
};

// Sends |request| through a network manager of its own, which is deleted, dropping its
// connections, as soon as the request ends. Redirects are not followed: a 3xx is a
// reply like any other. Throws ServiceRequestError when no whole reply came: no
// connection, a connection that broke before the reply's end (a body shorter than its
// Content-Length counts so), a stage over its limit, or |owner| (optional) destroyed
// first, which aborts the request at once. GUI thread only; the caller resumes through the event loop.
QCoro::Task<ServiceReply> sendServiceRequest(ServiceRequest request, QObject* owner = nullptr);

// |bytes| as UTF-8, or none when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// The base address of a service given as a host name (served over HTTPS) or as a base
// with its scheme ("http://127.0.0.1:8080"); empty when |host| is blank.
QUrl serviceBaseFromHost(const QString& host);

}  // namespace marrowvane
