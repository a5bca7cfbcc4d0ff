#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace marrowvane {

class LaunchHttpServer;

// The one-time local server of the reviews launch page. It listens on 127.0.0.1 only
// (never on another address of the machine), on a port the system gives it, and
// answers the request whose path is exactly "/" followed by the token with the page,
// once. Every other request, and that one after it was served, gets 404 with an
// empty body.
//
// Once the page is served the server stops listening, so no new connection can be
// made; the connection that got the page is closed after its answer, and connections
// opened before get 404 for anything until close(). Neither the token nor the
// address is ever written to the debug output.
//
// GUI thread only; it answers on the thread's event loop.
//
//   ReviewsLaunchServer server(makeLaunchToken(), page);
//   if (!server.start()) ...;
//   view->load(server.pageAddress());
class ReviewsLaunchServer : public QObject {
  Q_OBJECT
 public:
  ReviewsLaunchServer(QString token, QByteArray page, QObject* parent = nullptr);
  ~ReviewsLaunchServer() override;

  // Starts listening; false when no port could be had.
  bool start();
  // http://127.0.0.1:<port>/<token>; empty before start().
  QUrl pageAddress() const;
  quint16 port() const { return port_; }
  bool served() const { return served_; }
  // Closes the server forcibly: no more listening, every connection dropped. Safe to
  // call more than once, also from inside an answer.
  void close();

 signals:
  // The page was handed out; the server listens no more.
  void pageServed();

 private:
  QString token_;
  QByteArray page_;
  QPointer<LaunchHttpServer> http_;
  quint16 port_ = 0;
  bool served_ = false;
};

}  // namespace marrowvane
