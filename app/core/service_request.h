#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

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
  // Control characters are removed from the values.
  QList<std::pair<QByteArray, QByteArray>> headers;
  // Each stage has its own limit; zero is none. Opening covers name lookup, connecting
  // and sending; the response ends with the reply's headers; the body with its end.
  std::chrono::milliseconds connectTimeout{20000};
  std::chrono::milliseconds responseTimeout{0};
  std::chrono::milliseconds bodyTimeout{0};
};

struct ServiceReply {
  int status = 0;  // the HTTP status, also for 4xx and 5xx
  QByteArray body;
};

// Sends |request| through a network manager of its own, which is deleted, dropping its
// connections, as soon as the request ends. Redirects are not followed: a 3xx is a
// reply like any other. Throws ServiceRequestError when no reply came: no connection,
// a stage over its limit, or |owner| (optional) destroyed first, which aborts the
// request at once. GUI thread only; the caller resumes through the event loop.
QCoro::Task<ServiceReply> sendServiceRequest(ServiceRequest request, QObject* owner = nullptr);

// |bytes| as UTF-8, or none when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// The base address of a service given as a host name (served over HTTPS) or as a base
// with its scheme ("http://127.0.0.1:8080"); empty when |host| is blank.
QUrl serviceBaseFromHost(const QString& host);

}  // namespace marrowvane
