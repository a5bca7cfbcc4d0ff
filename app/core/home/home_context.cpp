#include "app/core/home/home_context.h"

#include <QPointer>

#include "app/core/store/start_action.h"

namespace marrowvane {

void HomeContext::start(const char* name, QCoro::Task<> action, QString failurePrefix) {
  QPointer<HomeContext> home(this);
  ActionFailure failure;
  failure.name = name;
  failure.messagePrefix = std::move(failurePrefix);
  failure.show = [home](const QString& text) {
    if (home) home->showMessage(text);
  };
  failure.cleanUp = [home] {
    if (home) home->clearAfterFailure();
  };
  startAction(std::move(action), std::move(failure));
}

}  // namespace marrowvane
