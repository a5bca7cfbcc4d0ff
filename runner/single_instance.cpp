#include "runner/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace marrowvane {

namespace {

// The one request and its answer, a line each.
constexpr char kActivate[] = "activate\n";
constexpr char kDone[] = "ok\n";

}  // namespace

SingleInstance::SingleInstance(QString documentsFolder) : folder_(std::move(documentsFolder)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  // The system would release it at exit too; a test makes and drops several.
  if (lockFile_ >= 0) ::close(lockFile_);
}

QString SingleInstance::defaultDocumentsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString SingleInstance::lockPath(const QString& documentsFolder) {
  // Beside the store's file ("quon.db").
  return QDir(documentsFolder).filePath(QStringLiteral("quon.db.lock"));
}

QString SingleInstance::serverName(const QString& documentsFolder) {
  const QFileInfo info(documentsFolder);
  const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
  const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  const QString name = QStringLiteral("marrowvane-") + QString::fromLatin1(hash);
  // The runtime folder is the user's own; without one, Qt's default place for sockets.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds reachWithin) {
  QDir().mkpath(folder_);
  const QDeadlineTimer deadline(reachWithin);
  while (true) {
    switch (tryLock()) {
      case Lock::Taken:
        listen();
        return Claim::First;
      case Lock::Unavailable:
        // No lock can be had here: the store reports its own trouble.
        return Claim::First;
      case Lock::Held:
        break;
    }
    if (askHolder(std::chrono::milliseconds(std::clamp<qint64>(deadline.remainingTime(), 0, 2000))))
      return Claim::Forwarded;
    if (deadline.hasExpired()) return Claim::NotReached;
    // Starting (not listening yet) or ending (about to free the lock): again soon.
    QThread::msleep(100);
  }
}

SingleInstance::Lock SingleInstance::tryLock() {
  if (lockFile_ < 0) {
    // Close-on-exec: a program started from here (a browser) must not inherit it.
    lockFile_ = ::open(QFile::encodeName(lockPath(folder_)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFile_ < 0) {
      failure_ = QString::fromLocal8Bit(std::strerror(errno));
      return Lock::Unavailable;
    }
  }
  if (::flock(lockFile_, LOCK_EX | LOCK_NB) == 0) return Lock::Taken;
  if (errno == EWOULDBLOCK) return Lock::Held;
  failure_ = QString::fromLocal8Bit(std::strerror(errno));
  return Lock::Unavailable;
}

bool SingleInstance::askHolder(std::chrono::milliseconds timeout) {
  const QDeadlineTimer deadline(timeout);
  QLocalSocket socket;
  socket.connectToServer(serverName(folder_));
  if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
  socket.write(kActivate);
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (!socket.waitForReadyRead(int(deadline.remainingTime()))) return false;
    answer += socket.readAll();
  }
  return answer == QByteArray(kDone);
}

void SingleInstance::listen() {
  const QString name = serverName(folder_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Left by a process that ended without closing it: the lock says it is ours now.
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) {
    failure_ = server_->errorString();
    return;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (!peer->canReadLine()) return;
        const QByteArray request = peer->readLine();
        if (request == QByteArray(kActivate)) {
          activate();
          peer->write(kDone);
        }
        peer->disconnectFromServer();
      });
    }
  });
}

void SingleInstance::setActivationHandler(std::function<void()> handler) {
  onActivate_ = std::move(handler);
  if (std::exchange(activationPending_, false)) activate();
}

void SingleInstance::activate() {
  if (onActivate_)
    onActivate_();
  else
    activationPending_ = true;
}

void BringToFront(QWidget* window) {
  if (!window || !window->isVisible()) return;
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->raise();
  window->activateWindow();
}

}  // namespace marrowvane
