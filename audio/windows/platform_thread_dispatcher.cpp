#include "platform_thread_dispatcher.h"

#include <QtGlobal>
#include <exception>

namespace slwin {

PlatformThreadDispatcher::PlatformThreadDispatcher()
    : window_(marrowvane::platform::MessageWindow::Create(kWindowClass, [this] { Drain(); })) {}

PlatformThreadDispatcher::~PlatformThreadDispatcher() { Shutdown(); }

bool PlatformThreadDispatcher::Post(Task task) {
  std::unique_lock lock(mutex_);
  if (!window_) {
    lock.unlock();
    return false;  // |task| is destroyed unrun, outside the lock
  }
  tasks_.push_back(std::move(task));
  if (window_->Post()) return true;
  Task dropped = std::move(tasks_.back());
  tasks_.pop_back();
  lock.unlock();
  return false;
}

void PlatformThreadDispatcher::Drain() {
  // A task may let go of the last owner; keep this alive until the batch is done.
  const auto self = weak_from_this().lock();
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (Task& task : batch) {
    {
      std::lock_guard lock(mutex_);
      if (!window_) break;
    }
    try {
      task();
    } catch (const std::exception& e) {
      qWarning("soundline: a platform-thread task failed: %s", e.what());
    } catch (...) {
      qWarning("soundline: a platform-thread task failed");
    }
  }
  // Every task of the batch, run or not, is destroyed here, without the lock.
}

void PlatformThreadDispatcher::Shutdown() {
  std::unique_ptr<marrowvane::platform::MessageWindow> window;
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    window.swap(window_);
    dropped.swap(tasks_);
  }
  // Destroying a task or the window may post again; neither happens under the lock.
}

}  // namespace slwin
