#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <map>
#include <vector>

namespace marrowvane::test {

// The maker's reviews service as the File list sees it: an HTTP/1.1 responder on
// 127.0.0.1 that records every request and answers each as |answer| says, at once,
// never (|hold|), or when the test releases it.
class FakeReviewsService : public QObject {
 public:
  struct Request {
    QByteArray target;  // path and query exactly as sent
    QByteArray path;
    QString fileId, libraryId;  // the query values, percent-decoded
    QList<QByteArray> parameterNames;
  };
  struct Reply {
    int status = 200;
    QByteArray body = R"({"count":0})";
    bool hold = false;  // no answer until release()
  };

  std::function<Reply(const Request&)> answer = [](const Request&) { return Reply{}; };
  std::vector<Request> requests;

  FakeReviewsService() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
          held_.erase(socket);
          socket->deleteLater();
        });
      }
    });
  }

  // The connections go before the records their signals would touch.
  ~FakeReviewsService() override {
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
      socket->disconnect(this);
      delete socket;
    }
  }

  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort())); }
  // Requests that wait for release(), and connections opened so far.
  int held() const { return int(held_.size()); }
  int connections() const { return connections_; }
  // Answers the held requests in the order they came.
  void release(int count = 1 << 30) {
    while (count-- > 0 && !held_.empty()) {
      auto first = held_.begin();
      for (auto it = held_.begin(); it != held_.end(); ++it)
        if (it->second.order < first->second.order) first = it;
      QTcpSocket* socket = first->first;
      const Reply reply = first->second.reply;
      held_.erase(first);
      send(socket, reply);
    }
  }

 private:
  struct Held {
    Reply reply;
    int order;
  };

  void onData(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffers_.erase(socket);
    Request request;
    request.target = line.value(1);
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    if (question >= 0) {
      for (const QByteArray& pair : request.target.mid(question + 1).split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = pair.left(equals);
        const QString value = QUrl::fromPercentEncoding(pair.mid(equals + 1));
        request.parameterNames.append(name);
        if (name == "file_id") request.fileId = value;
        if (name == "library_id") request.libraryId = value;
      }
    }
    requests.push_back(request);
    const Reply reply = answer(request);
    if (reply.hold) {
      held_[socket] = Held{reply, order_++};
      return;
    }
    send(socket, reply);
  }

  void send(QTcpSocket* socket, const Reply& reply) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Answer\r\n";
    response += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(response);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
  std::map<QTcpSocket*, Held> held_;
  int order_ = 0;
  int connections_ = 0;
};

}  // namespace marrowvane::test
