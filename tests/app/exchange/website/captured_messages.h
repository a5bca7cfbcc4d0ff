/*
 * Collects the text of every Qt debug-output message while one CapturedMessages is alive. It
 * restores the earlier handler when destroyed. A single static pointer routes the process-wide
 * handler to the live instance, and a mutex guards the list from other threads.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace marrowvane::test {

// Everything written to the debug output (qDebug, qWarning, ...) while it lives, from
// any thread. One at a time.
class CapturedMessages {
 public:
  CapturedMessages() {
    current() = this;
    previous_ = qInstallMessageHandler(&CapturedMessages::handle);
  }
  ~CapturedMessages() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  QStringList lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
  }
  QString all() const { return lines().join(u'\n'); }

 private:
  // A function-local static gives one slot shared by every instance, so a second live instance
  // would take it over.
  static CapturedMessages*& current() {
    static CapturedMessages* capture = nullptr;
    return capture;
  }
  // Only the text is kept, not the type or context. With no live instance, the message is dropped
  // rather than passed to the previous handler.
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (CapturedMessages* capture = current()) {
      QMutexLocker lock(&capture->mutex_);
      capture->lines_.append(message);
    }
  }

  QtMessageHandler previous_ = nullptr;
  mutable QMutex mutex_;
  QStringList lines_;
};

}  // namespace marrowvane::test
