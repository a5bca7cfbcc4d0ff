#include "app/file/viewer/checklist_saves.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFuture>
#include <QPromise>
#include <optional>

#include "app/core/store/app_closing.h"
#include "app/core/store/plovex_database.h"

namespace marrowvane {

namespace {

// The queues that are storing, and the promise their waiters hold, made with the first
// and ended with the last. GUI thread only.
int running = 0;
std::optional<QPromise<void>>& allStoredPromise() {
  static std::optional<QPromise<void>> promise;
  return promise;
}

void startedRunning() {
  if (running++ > 0) return;
  allStoredPromise().emplace();
  allStoredPromise()->start();
}

void stoppedRunning() {
  if (--running > 0) return;
  std::optional<QPromise<void>>& promise = allStoredPromise();
  if (!promise) return;
  promise->finish();
  promise.reset();
}

}  // namespace

bool ChecklistSaves::anyQueued() { return running > 0; }

QCoro::Task<> ChecklistSaves::allStored() {
  while (running > 0 && allStoredPromise()) {
    QFuture<void> done = allStoredPromise()->future();
    co_await done;
  }
}

std::shared_ptr<ChecklistSaves> ChecklistSaves::create(PlovexDatabase& store, Listener listener) {
  return std::shared_ptr<ChecklistSaves>(new ChecklistSaves(store, std::move(listener)));
}

ChecklistSaves::ChecklistSaves(PlovexDatabase& store, Listener listener) : store_(store), listener_(std::move(listener)) {}

void ChecklistSaves::enqueue(SavedText file) {
  queue_.append(std::move(file));
  if (running_) return;
  running_ = true;
  // run() catches everything itself: nothing is lost when its task is dropped here.
  (void)run();
}

void ChecklistSaves::forgetView() {
  listener_.stored = {};
  listener_.failed = {};
}

QCoro::Task<> ChecklistSaves::run() {
  // Keeps the queue alive while it stores, whoever else lets go of it; closing the
  // window waits for the ticks already made.
  std::shared_ptr<ChecklistSaves> self = shared_from_this();
  const app_closing::WorkHold hold;
  startedRunning();
  // Counted until this run ends, however it ends.
  const std::shared_ptr<void> counted(nullptr, [](void*) { stoppedRunning(); });
  bool storedAny = false;
  try {
    while (!queue_.isEmpty()) {
      SavedText file = queue_.takeFirst();
      bool ok = true;
      try {
        PlovexDatabase& store = store_;
        co_await store.updateSavedText(file);
      } catch (...) {
        ok = false;
      }
      if (ok) {
        storedAny = true;
        if (listener_.stored) listener_.stored(file);
        continue;
      }
      // Every later tick was built on the one that failed.
      queue_.clear();
      if (listener_.failed) listener_.failed();
    }
    running_ = false;
    if (storedAny && listener_.drained) listener_.drained();
  } catch (...) {
    queue_.clear();
    running_ = false;
    qDebug() << "Marrowvane: storing a checklist tick failed";
  }
}

}  // namespace marrowvane
