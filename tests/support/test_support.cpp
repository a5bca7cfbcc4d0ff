/*
 * Keeps the private home folder's path in a file-level string that UsePrivateHome sets and that
 * RemovePrivateHome and PrivateHome read. The waiting helpers pump the Qt event loop in slices of
 * up to 10 ms, with 1 ms sleeps between them, so a test can wait on a condition or for a time.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <cstdlib>
#include <unistd.h>

namespace marrowvane::test {

namespace {
QString home;
}

void UsePrivateHome() {
  char pattern[] = "/tmp/marrowvane-test-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  home = QString::fromUtf8(pattern);
  setenv("HOME", pattern, 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"}) unsetenv(name);
  setenv("XDG_RUNTIME_DIR", pattern, 1);
}

void RemovePrivateHome() {
  if (!home.isEmpty()) QDir(home).removeRecursively();
}

QString PrivateHome() { return home; }

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    // On expiry the condition is checked once more, so a state reached during the last slice still
    // counts as done.
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!done()) QThread::msleep(1);
  }
  return true;
}

void RunFor(std::chrono::milliseconds duration) {
  QDeadlineTimer deadline(duration);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

}  // namespace marrowvane::test
