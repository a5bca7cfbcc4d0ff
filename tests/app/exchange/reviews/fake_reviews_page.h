/*
 * A loopback HTTP/1.1 server for tests, built on QTcpServer with a port the system picks and
 * base() reports. Bytes from each accepted socket gather in a per-socket buffer until the blank
 * line after the headers and the full Content-Length body have arrived. The request is then
 * parsed, appended to |requests|, answered from |answer|, and the socket is told to close. Tests
 * set |answer| before the client connects and read |requests| or count() afterwards.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace marrowvane::test {

// The maker's reviews page as a browser sees it: an HTTP/1.1 server on 127.0.0.1 that
// records every request with its headers and body and answers each with what |answer|
// gives (200 with an empty page by default), closing the connection after it.
class FakeReviewsPage : public QObject {
 public:
  struct Request {
    QByteArray method, target;
    QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;
    // Returns the first header whose name matches exactly, or an empty array when none does; names
    // are stored lower-cased, so callers must ask in lower case.
    QByteArray header(const QByteArray& name) const {
      for (const auto& [key, value] : headers)
        if (key == name) return value;
      return {};
    }
    // The body's form fields in order, decoded.
    QList<std::pair<QString, QString>> formFields() const {
      QList<std::pair<QString, QString>> fields;
      for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        // '+' becomes a space before percent-decoding, so a literal plus sent as %2B still comes
        // out as '+'.
        auto decode = [](QByteArray part) { return QUrl::fromPercentEncoding(part.replace('+', ' ')); };
        fields.append({decode(pair.left(equals)), decode(pair.mid(equals + 1))});
      }
      return fields;
    }
  };
  struct Reply {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
  };

  // Replaced by tests; it is called once per complete request, after that request is stored in
  // |requests|.
  std::function<Reply(const Request&)> answer = [](const Request&) { return Reply{}; };
  std::vector<Request> requests;

  FakeReviewsPage() {
    // Port 0 lets the system choose a free port, so parallel tests never collide.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // Drains every queued connection, since one signal can stand for several.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
          // Drops any half-received request; deleteLater lets this handler finish before the
          // socket goes away.
          buffers_.erase(socket);
          socket->deleteLater();
        });
      }
    });
  }
  ~FakeReviewsPage() override {
    // Sockets from nextPendingConnection are children of the server; their signals to this object
    // are cut first so that deleting them fires no handler on a half-destroyed page.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
      socket->disconnect(this);
      delete socket;
    }
  }

  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
  int count(const QByteArray& method, const QByteArray& target) const {
    int n = 0;
    // The bool adds 1 for each request whose method and target both match.
    for (const Request& request : requests) n += request.method == method && request.target == target;
    return n;
  }

 private:
  void onData(QTcpSocket* socket) {
    // The buffer lives across readyRead calls, because a request may arrive in several pieces.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    Request request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // The request line "POST /x HTTP/1.1" splits at spaces into method, target and version.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      // trimmed() removes the '\r' left by splitting on '\n'.
      request.headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
      if (request.headers.back().first == "content-length") length = request.headers.back().second.toLongLong();
    }
    // For example, Content-Length 10 with 4 body bytes arrived returns here and keeps the buffer
    // for the next read.
    if (buffer.size() - (end + 4) < length) return;  // the body is still coming
    request.body = buffer.mid(end + 4, length);
    // Erased before answering, so a later request on the same socket starts from an empty buffer.
    buffers_.erase(socket);
    requests.push_back(request);
    const Reply reply = answer(request);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Answer\r\n";
    response += "Content-Type: " + reply.contentType + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(response);
    // The reply says "Connection: close", so each connection carries exactly one request.
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace marrowvane::test
