#include "app/exchange/reviews/reviews_launch_server.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <utility>

namespace marrowvane {

// Qt's server with every request handed to one function, which answers it.
class LaunchHttpServer final : public QAbstractHttpServer {
 public:
  using Handler = std::function<void(const QHttpServerRequest&, QTcpSocket*)>;
  explicit LaunchHttpServer(Handler handler) : handler_(std::move(handler)) {}
  using QAbstractHttpServer::makeResponder;

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    handler_(request, socket);
    return true;
  }
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
  }

 private:
  Handler handler_;
};

ReviewsLaunchServer::ReviewsLaunchServer(QString token, QByteArray page, QObject* parent)
    : QObject(parent), token_(std::move(token)), page_(std::move(page)) {}

ReviewsLaunchServer::~ReviewsLaunchServer() { delete http_.data(); }

bool ReviewsLaunchServer::start() {
  if (http_) return port_ != 0;
  http_ = new LaunchHttpServer([this](const QHttpServerRequest& request, QTcpSocket* socket) {
    // The exact path: no prefix, no other spelling of it. The flag is set before the
    // answer is written, so the page goes out once.
    const bool launch = !served_ && request.url().path(QUrl::FullyEncoded) == QLatin1Char('/') + token_;
    if (!launch) {
      LaunchHttpServer::makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
      return;
    }
    served_ = true;
    for (QTcpServer* listener : http_->servers()) listener->close();
    {
      QHttpServerResponder responder = LaunchHttpServer::makeResponder(request, socket);
      responder.write(page_,
                      {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"},
                       {"Connection", "close"}});
    }
    // Closed once the answer has been written out.
    socket->disconnectFromHost();
    emit pageServed();
  });
  port_ = http_->listen(QHostAddress::LocalHost, 0);
  return port_ != 0;
}

QUrl ReviewsLaunchServer::pageAddress() const {
  if (!port_) return {};
  QUrl address;
  address.setScheme(QStringLiteral("http"));
  address.setHost(QStringLiteral("127.0.0.1"));
  address.setPort(port_);
  address.setPath(QLatin1Char('/') + token_);
  return address;
}

void ReviewsLaunchServer::close() {
  if (!http_) return;
  for (QTcpServer* listener : http_->servers()) {
    listener->close();
    for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>()) socket->abort();
  }
  // Later: this may run inside one of its sockets' signals.
  http_->deleteLater();
  http_.clear();
}

}  // namespace marrowvane
