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

// Runs |work| as runInBackground does, for a caller that promises one error type: what
// |work| throws reaches the awaiting caller as Error (constructed from the text), unless
// it is an Error already. A failure stays a failure whatever its text, an empty one too.
//   auto build = [pages = std::move(pages)] { return buildPdf(pages); };
//   const QByteArray pdf = co_await runInBackgroundAs<SigningError>(std::move(build));
template <typename Error, typename Work, typename T = std::invoke_result_t<Work&>>
QCoro::Task<T> runInBackgroundAs(Work work) {
  auto asError = [work = std::move(work)]() mutable -> T {
    try {
      return work();
    } catch (const Error&) {
      throw;
    } catch (const std::exception& e) {
      throw Error(e.what());
    }
  };
  if constexpr (std::is_void_v<T>)
    co_await runInBackground(std::move(asError));
  else
    co_return co_await runInBackground(std::move(asError));
}

}  // namespace marrowvane
