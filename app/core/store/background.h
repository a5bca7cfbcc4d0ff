#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QException>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>
#include <utility>

namespace marrowvane {

// Runs |work| on Qt's thread pool and resumes the awaiting coroutine on its own thread
// with the result. What |work| throws reaches the awaiting caller as itself (QtConcurrent
// alone would wrap it into a QUnhandledException and lose its text).
template <typename Work, typename T = std::invoke_result_t<Work&>>
QCoro::Task<T> runInBackground(Work work) {
  QFuture<T> future = QtConcurrent::run(std::move(work));
  try {
    if constexpr (std::is_void_v<T>)
      co_await future;
    else
      co_return co_await future;
  } catch (const QUnhandledException& wrapped) {
    if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
    throw;
  }
}

}  // namespace marrowvane
