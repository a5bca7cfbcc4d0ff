#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <QtGlobal>
#include <string>
#include <type_traits>

namespace marrowvane::test {

namespace detail {

template <typename T, typename Result>
QCoro::Task<> awaitInto(QCoro::Task<T> task, Result* result, std::exception_ptr* error, bool* done, QEventLoop* loop) {
  try {
    if constexpr (std::is_void_v<T>)
      co_await task;
    else
      result->emplace(co_await task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
  loop->quit();
}

}  // namespace detail

// Runs the event loop until |task| ends; returns its value or rethrows its exception.
template <typename T>
T Await(QCoro::Task<T> task) {
  using Result = std::conditional_t<std::is_void_v<T>, std::optional<int>, std::optional<T>>;
  Result result;
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  auto runner = detail::awaitInto(std::move(task), &result, &error, &done, &loop);
  if (!done) {
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // The task still points into this frame: going on would corrupt later tests.
  if (!done) qFatal("task did not finish in time");
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Lets |task| run on while the test acts; |*done| turns true once it has ended (a
// failure included). Keep the returned task until then.
inline QCoro::Task<> RunInBackground(QCoro::Task<> task, bool* done) {
  try {
    co_await task;
  } catch (...) {
  }
  *done = true;
}

// The what() of the exception |task| ends with; empty when it succeeds.
template <typename T>
std::string FailureOf(QCoro::Task<T> task) {
  try {
    Await(std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace marrowvane::test
