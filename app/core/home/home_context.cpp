/*
 * Support for the home screen's context: starting actions without awaiting them, passing progress
 * from any thread to the working overlay, and the gate as the exchange actions use it.
 */
#include "app/core/home/home_context.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <memory>

#include "app/core/home/plovex_home_page.h"
#include "app/core/store/start_action.h"

namespace marrowvane {

void HomeContext::start(const char* name, QCoro::Task<> action, QString failurePrefix) {
  QPointer<HomeContext> home(this);
  ActionFailure failure = failureShownBy(this, name, std::move(failurePrefix));
  // Holds a QPointer so the cleanup does nothing once the screen is gone.
  failure.cleanUp = [home] {
    if (home) home->clearAfterFailure();
  };
  startAction(std::move(action), std::move(failure));
}

std::function<void(qint64, qint64)> workingProgressOf(QPointer<HomeContext> home) {
  auto last = std::make_shared<std::atomic<qint64>>(-1);
  return [home, last](qint64 done, qint64 total) {
    // Progress in thousandths: 5 of 10 gives 500; a total of 0 always gives 0.
    const qint64 step = total > 0 ? done * 1000 / total : 0;
    // The starting -1 lets the first call through; after that a call in the same thousandth as the
    // last is dropped.
    if (last->exchange(step) == step) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Directly on the GUI thread, queued from a worker.
    QMetaObject::invokeMethod(
        app,
        [home, done, total] {
          if (home) home->setWorkingProgress(done, total);
        },
        Qt::AutoConnection);
  };
}

QCoro::Task<bool> HomeContext::passGate() {
  // With protection off the gate is not asked at all.
  if (!state().securityEnabled) co_return true;
  co_return co_await requestUnlock();
}

}  // namespace marrowvane
