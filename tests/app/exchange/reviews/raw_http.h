#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <memory>
#include <optional>

#include "test_support.h"

namespace marrowvane::test {

// An HTTP/1.1 exchange written byte for byte, so that a test controls the exact
// request line and sees the exact answer.
struct RawReply {
  int status = 0;
  QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray body;
  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return {};
  }
};

// A connection to |address|:|port|; null when it could not be made within a second.
inline std::unique_ptr<QTcpSocket> Connect(const QHostAddress& address, quint16 port) {
  auto socket = std::make_unique<QTcpSocket>();
  bool failed = false;
  QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, [&failed] { failed = true; });
  socket->connectToHost(address, port);
  RunUntil([&] { return failed || socket->state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(1));
  if (socket->state() != QAbstractSocket::ConnectedState) return nullptr;
  socket->disconnect();
  return socket;
}

// Sends "GET <target>" on |socket| and reads one answer; none when the connection
// ended without one.
inline std::optional<RawReply> Get(QTcpSocket& socket, const QByteArray& target) {
  socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray data;
  RawReply reply;
  qsizetype headerEnd = -1;
  qsizetype length = -1;
  const auto complete = [&] {
    data += socket.readAll();
    if (headerEnd < 0) {
      headerEnd = data.indexOf("\r\n\r\n");
      if (headerEnd < 0) return false;
      const QList<QByteArray> lines = data.left(headerEnd).split('\n');
      reply.status = lines.value(0).split(' ').value(1).toInt();
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        reply.headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
      }
      length = reply.header("content-length").toLongLong();
    }
    return data.size() - (headerEnd + 4) >= length;
  };
  if (!RunUntil([&] { return complete() || socket.state() != QAbstractSocket::ConnectedState; },
                std::chrono::seconds(5)) ||
      !complete())
    return std::nullopt;
  reply.body = data.mid(headerEnd + 4, length);
  return reply;
}

}  // namespace marrowvane::test
