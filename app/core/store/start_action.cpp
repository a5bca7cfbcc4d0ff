#include "app/core/store/start_action.h"

#include <QDebug>
#include <exception>
#include <typeinfo>
#include <utility>

#include "app/core/store/app_closing.h"

namespace marrowvane {

QString currentErrorText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

namespace {

QCoro::Task<> runAction(QCoro::Task<> action, ActionFailure failure) {
  // Closing the window waits for the action to end.
  const app_closing::WorkHold hold;
  QString error;
  bool failed = false;
  const char* kind = "unknown exception";
  try {
    co_await std::move(action);
  } catch (const std::exception& e) {
    failed = true;
    error = QString::fromUtf8(e.what());
    kind = typeid(e).name();
  } catch (...) {
    failed = true;
    error = QStringLiteral("Unknown error");
  }
  if (!failed) co_return;
  qDebug().noquote() << "Marrowvane:" << failure.name << "failed:" << kind;
  if (failure.cleanUp) failure.cleanUp();
  if (!failure.messagePrefix.isEmpty() && failure.show) failure.show(failure.messagePrefix + error);
}

}  // namespace

void startAction(QCoro::Task<> action, ActionFailure failure) {
  // Catches everything itself, so nothing is lost when it is dropped here.
  (void)runAction(std::move(action), std::move(failure));
}

}  // namespace marrowvane
