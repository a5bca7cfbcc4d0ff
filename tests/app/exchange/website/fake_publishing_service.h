#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace marrowvane::test {

// The maker's publishing service as the client sees it: an HTTP/1.1 responder on
// 127.0.0.1 that reads each request whole (headers and body), records it and answers
// as |answer| says: at once, never (|hold|), or by closing the connection (|drop|).
// By default every request gets {"success":true}.
class FakePublishingService : public QObject {
 public:
  struct Request {
    QByteArray method;
    QByteArray path;                       // "/api/publish.php"
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
    qint64 receivedMs = 0;  // when it was read whole, on the service's clock

    QByteArray header(const char* name) const { return headers.value(QByteArray(name).toLower()); }
    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body.begin(), body.end()); }
    // The API file ("publish.php").
    QByteArray file() const { return path.mid(path.lastIndexOf('/') + 1); }
  };
  struct Reply {
    int status = 200;
    QByteArray body = R"({"success":true})";
    QList<std::pair<QByteArray, QByteArray>> headers;  // besides Content-Type and -Length
    bool hold = false;
    bool drop = false;
  };
  static Reply with(int status, QByteArray body) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
  }

  std::function<Reply(const Request&)> answer = [](const Request&) { return Reply{}; };
  std::vector<Request> requests;
  // While set, the service takes no bytes from new connections for this long, so that
  // a large body waits in the connection (a slow link).
  int stallMs = 0;

  FakePublishingService() {
    clock_.start();
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
          buffers_.erase(socket);
          stalled_.erase(socket);
          socket->deleteLater();
        });
        if (stallMs > 0) {
          socket->setReadBufferSize(64 * 1024);
          stalled_[socket] = true;
          QTimer::singleShot(stallMs, socket, [this, socket] {
            stalled_[socket] = false;
            onData(socket);
          });
        }
      }
    });
  }

  // The connections go before the records their signals would touch.
  ~FakePublishingService() override {
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
      socket->disconnect(this);
      delete socket;
    }
  }

  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort())); }
  // The requests made to one API file.
  std::vector<Request> to(const char* file) const {
    std::vector<Request> found;
    for (const Request& request : requests)
      if (request.file() == file) found.push_back(request);
    return found;
  }
  QList<QByteArray> files() const {
    QList<QByteArray> all;
    for (const Request& request : requests) all.append(request.file());
    return all;
  }

 private:
  void onData(QTcpSocket* socket) {
    if (stalled_[socket]) return;
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() < end + 4 + length) return;
    request.body = buffer.mid(end + 4, length);
    request.receivedMs = clock_.elapsed();
    buffers_.erase(socket);
    requests.push_back(request);
    const Reply reply = answer(request);
    if (reply.hold) return;
    if (reply.drop) {
      socket->abort();
      return;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Answer\r\n";
    response += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
    response += "Connection: close\r\n\r\n" + reply.body;
    socket->write(response);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QElapsedTimer clock_;
  std::map<QTcpSocket*, QByteArray> buffers_;
  std::map<QTcpSocket*, bool> stalled_;
};

}  // namespace marrowvane::test
