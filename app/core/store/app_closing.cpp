#include "app/core/store/app_closing.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>
#include <utility>

namespace marrowvane::app_closing {

namespace {

struct State {
  int work = 0;
  bool closing = false;
  std::atomic<bool> stopping{false};
  std::function<void()> done;
  // The timers of one close; deleting it cancels them.
  std::unique_ptr<QObject> timers;
};

State& state() {
  static State instance;
  return instance;
}

void finish() {
  State& s = state();
  s.stopping.store(true);
  if (!s.done) return;
  std::function<void()> done = std::exchange(s.done, nullptr);
  // Its timers go, but not from inside one of them.
  if (s.timers) s.timers.release()->deleteLater();
  done();
}

// Not from inside the destructor that let the last work go: from the event loop.
void finishSoon() {
  State& s = state();
  if (!s.done || !s.timers) return;
  QTimer::singleShot(0, s.timers.get(), [] {
    if (state().work == 0) finish();
  });
}

}  // namespace

ClosingError::ClosingError() : std::runtime_error("The app is closing.") {}

WorkHold::WorkHold() { ++state().work; }

WorkHold::~WorkHold() {
  State& s = state();
  if (--s.work == 0 && s.closing) finishSoon();
}

bool stopping() { return state().stopping.load(std::memory_order_relaxed); }

void throwIfStopping() {
  if (stopping()) throw ClosingError();
}

bool closing() { return state().closing; }

int workInFlight() { return state().work; }

void close(std::function<void()> done, Timing timing) {
  State& s = state();
  if (s.closing) return;
  s.closing = true;
  s.done = std::move(done);
  s.timers = std::make_unique<QObject>();
  QTimer::singleShot(timing.grace, s.timers.get(), [] { state().stopping.store(true); });
  QTimer::singleShot(timing.limit, s.timers.get(), [] { finish(); });
  finishSoon();
}

void resetForTests() {
  State& s = state();
  s.closing = false;
  s.stopping.store(false);
  s.done = nullptr;
  s.timers.reset();
}

}  // namespace marrowvane::app_closing
