#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace marrowvane::test {

// The maker's transfer service, and any web page or file, on 127.0.0.1: an HTTP/1.1
// responder that records every request and, unless |answer| replies in its place,
// speaks the transfer protocol: "api/upload.php" keeps the payload under a new
// 6-digit code, "api/receive.php?code=" gives it back with a receipt, and
// "api/confirm_receive.php" deletes it for the right code and receipt. A wrong or
// missing access key answers 403. Any other GET is served from |pages|.
//
// Not thread-safe: it lives on the thread that made it.
class FakeTransferService : public QObject {
 public:
  struct Request {
    QByteArray method, target, path;
    QString code;  // the query's "code"
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const {
      for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
      return {};
    }
    bool hasHeader(const QByteArray& name) const {
      for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
      return false;
    }
  };
  struct Reply {
    // 0: |body| is the whole answer as it goes out (a reply cut short, a broken chunk),
    // after which the connection is closed, or stays open with |hold|.
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool hold = false;  // never answered: the connection stays open
  };
  struct Payload {
    QByteArray bytes;
    QString fileName;
    bool external = false;
    QString receipt;  // set once downloaded
  };

  QByteArray accessKey = "TEST-KEY-12345678";
  QString expiresUtc = QStringLiteral("2030-01-01T12:00:00.000Z");
  bool keepBodies = true;  // false: only sizes are recorded (large uploads)
  std::function<std::optional<Reply>(const Request&)> answer;  // a reply replaces the protocol's
  std::map<QString, Payload> payloads;                         // by code
  QMap<QByteArray, Reply> pages;                               // by path
  std::vector<Request> requests;
  std::vector<qint64> bodySizes;

  FakeTransferService() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
          incoming_.erase(socket);
          socket->deleteLater();
        });
      }
    });
  }
  // The connections go before the records their signals would touch.
  ~FakeTransferService() override {
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
      socket->disconnect(this);
      delete socket;
    }
  }

  quint16 port() const { return server_.serverPort(); }
  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port())); }
  QUrl url(const QString& path) const { return base().resolved(QUrl(path)); }

  // Keeps |bytes| as if uploaded; its code.
  QString put(QByteArray bytes, QString fileName, bool external = false) {
    const QString code = nextCode();
    payloads[code] = Payload{std::move(bytes), std::move(fileName), external, {}};
    return code;
  }

  static Reply json(int status, const QByteArray& body) {
    return Reply{status, {{"Content-Type", "application/json"}}, body, false};
  }
  // A reply that announces |body| whole in its Content-Length but sends only its first
  // |sent| bytes; then the connection closes, or stalls.
  static Reply cutShort(int status, const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                        qsizetype sent, bool stall = false) {
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\n";
    for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return Reply{0, {}, raw + body.left(sent), stall};
  }
  // The transfer protocol's download reply for a stored payload, cut short.
  Reply cutDownload(const QString& code, qsizetype sent, bool stall = false) {
    Payload& payload = payloads.at(code);
    payload.receipt = QStringLiteral("receipt-%1-cut").arg(code);
    return cutShort(200,
                    {{"Content-Type", "application/octet-stream"},
                     {"Content-Disposition", "attachment; filename=\"" + payload.fileName.toUtf8() + "\""},
                     {"x-quon-receipt", payload.receipt.toUtf8()}},
                    payload.bytes, sent, stall);
  }

 private:
  struct Incoming {
    QByteArray head;
    bool headDone = false;
    Request request;
    qint64 length = 0;
    qint64 received = 0;
  };

  QString nextCode() { return QString::number(100000 + (++codes_ * 7919) % 900000); }

  void onData(QTcpSocket* socket) {
    Incoming& in = incoming_[socket];
    QByteArray data = socket->readAll();
    if (!in.headDone) {
      in.head += data;
      const qsizetype end = in.head.indexOf("\r\n\r\n");
      if (end < 0) return;
      data = in.head.mid(end + 4);
      const QList<QByteArray> lines = in.head.left(end).split('\n');
      in.head.clear();
      in.headDone = true;
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      in.request.method = first.value(0);
      in.request.target = first.value(1);
      const qsizetype question = in.request.target.indexOf('?');
      in.request.path = question < 0 ? in.request.target : in.request.target.left(question);
      if (question >= 0)
        in.request.code = QUrlQuery(QString::fromUtf8(in.request.target.mid(question + 1)))
                              .queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        in.request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
      }
      in.length = in.request.header("Content-Length").toLongLong();
      if (keepBodies) in.request.body.reserve(qsizetype(in.length));
    }
    in.received += data.size();
    if (keepBodies) in.request.body += data;
    if (in.received < in.length) return;
    Request request = std::move(in.request);
    bodySizes.push_back(in.received);
    incoming_.erase(socket);
    const Reply reply = respond(request);
    requests.push_back(std::move(request));
    if (reply.hold && reply.status != 0) return;
    send(socket, reply);
  }

  Reply respond(const Request& request) {
    if (answer)
      if (std::optional<Reply> given = answer(request)) return *given;
    const bool transfer = request.path.startsWith("/api/");
    if (transfer && request.header("X-QUON-Test-Key") != accessKey) return json(403, R"({"error":"Forbidden"})");
    if (request.path == "/api/upload.php" && request.method == "POST") {
      const QString code = put(request.body, QString::fromUtf8(request.header("X-QUON-Filename")),
                               request.header("X-QUON-Transfer-Type") == "external");
      return json(200, QStringLiteral(R"({"ok":true,"code":"%1","expiresUtc":"%2"})").arg(code, expiresUtc).toUtf8());
    }
    if (request.path == "/api/receive.php" && request.method == "GET") {
      const auto found = payloads.find(request.code);
      if (found == payloads.end()) return json(404, R"({"ok":false,"error":"That code is not known here."})");
      found->second.receipt = QStringLiteral("receipt-%1-%2").arg(request.code).arg(++receipts_);
      Reply reply{200, {}, found->second.bytes, false};
      reply.headers.emplace_back("Content-Type", "application/octet-stream");
      reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + found->second.fileName.toUtf8() + "\"");
      reply.headers.emplace_back("x-quon-receipt", found->second.receipt.toUtf8());
      return reply;
    }
    if (request.path == "/api/confirm_receive.php" && request.method == "POST") {
      const QString code = QString::fromUtf8(request.header("X-QUON-Code"));
      const auto found = payloads.find(code);
      if (found == payloads.end() || found->second.receipt.isEmpty() ||
          found->second.receipt.toUtf8() != request.header("X-QUON-Receipt"))
        return json(403, R"({"ok":false,"error":"Unknown receipt."})");
      payloads.erase(found);
      return json(200, R"({"ok":true})");
    }
    if (request.method == "GET" && pages.contains(request.path)) return pages.value(request.path);
    return json(404, R"({"error":"Not found"})");
  }

  void send(QTcpSocket* socket, const Reply& reply) {
    if (reply.status == 0) {
      socket->write(reply.body);
      if (!reply.hold) socket->disconnectFromHost();
      return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Answer\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    socket->write(reply.body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, Incoming> incoming_;
  int codes_ = 0;
  int receipts_ = 0;
};

}  // namespace marrowvane::test
