#include "app/core/home/home_context.h"

#include <QPointer>

#include "app/core/home/plovex_home_page.h"
#include "app/core/store/start_action.h"

namespace marrowvane {

void HomeContext::start(const char* name, QCoro::Task<> action, QString failurePrefix) {
  QPointer<HomeContext> home(this);
  ActionFailure failure = failureShownBy(this, name, std::move(failurePrefix));
  failure.cleanUp = [home] {
    if (home) home->clearAfterFailure();
  };
  startAction(std::move(action), std::move(failure));
}

QCoro::Task<bool> HomeContext::passGate() {
  if (!state().securityEnabled) co_return true;
  co_return co_await requestUnlock();
}

}  // namespace marrowvane
