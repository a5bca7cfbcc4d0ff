/*
 * Holds the engine chosen for the whole process, names media objects, and runs deferred cleanup.
 * CurrentMediaEngine makes a LibmpvEngine on first use if none was chosen, and ScopedMediaEngine
 * swaps another engine in for its lifetime under the same mutex. Reap hands jobs to a single
 * reaper thread, so a closing player never waits for its engine.
 */
#include "platform/media/media_engine.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/media/libmpv_engine.h"
#include "platform/media/playback_backend.h"

namespace marrowvane::platform::media {

namespace {

std::mutex engineMutex;
std::shared_ptr<MediaEngine> chosenEngine;

// One thread that joins the service threads of closed players and frees their engines, so
// that closing never waits for an engine to shut down. It finishes its work at exit.
class Reaper {
 public:
  Reaper() : thread_([this] { Run(); }) {}
  ~Reaper() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Add(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        // Returns only when stopping with an empty queue, so jobs queued before exit all still
        // run.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

namespace detail {
void Reap(std::function<void()> job) {
  // Made on first use and destroyed at exit, when its destructor drains the queue and joins the
  // thread.
  static Reaper reaper;
  reaper.Add(std::move(job));
}
}  // namespace detail

std::string MediaEngine::NextName(std::string_view kind) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // Numbers per kind from 1: the first "player" is "player1". The mutex is a function static
  // shared by every engine.
  return std::string(kind) + std::to_string(++counters_[std::string(kind)]);
}

std::shared_ptr<MediaEngine> CurrentMediaEngine() {
  std::lock_guard lock(engineMutex);
  if (!chosenEngine) chosenEngine = std::make_shared<LibmpvEngine>();
  return chosenEngine;
}

ScopedMediaEngine::ScopedMediaEngine(std::shared_ptr<MediaEngine> engine) {
  std::lock_guard lock(engineMutex);
  previous_ = std::exchange(chosenEngine, std::move(engine));
}

ScopedMediaEngine::~ScopedMediaEngine() {
  std::lock_guard lock(engineMutex);
  // Restores whatever was chosen before, possibly nothing; then the next CurrentMediaEngine makes
  // a new LibmpvEngine.
  chosenEngine = std::move(previous_);
}

}  // namespace marrowvane::platform::media
