#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace marrowvane {

// One background thread that runs posted jobs one at a time, in the order they were
// posted. A job must not throw.
class SerialWorker {
 public:
  explicit SerialWorker(std::string threadName);
  // Runs every job posted so far, then stops the thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Any thread may post.
  void post(std::function<void()> job);
  // Blocks until every job posted so far has run (not from a job).
  void waitUntilIdle();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool running_ = false;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::string threadName_;
  std::thread thread_;
};

}  // namespace marrowvane
