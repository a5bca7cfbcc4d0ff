#pragma once

// The longest time the GUI thread's event loop could not turn, for the benchmarks of
// screens: a precise 1 ms timer notes each turn.
#include <QElapsedTimer>
#include <QTimer>
#include <ctime>

namespace marrowvane::bench {

// The longest gap between two turns of the GUI thread's event loop.
class GuiBlockMonitor {
 public:
  GuiBlockMonitor() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      const qint64 cpu = threadCpuNanos();
      if (now - last_ > longest_) {
        at_ = last_ / 1e6;
        longestCpu_ = cpu - lastCpu_;
        longest_ = now - last_;
      }
      last_ = now;
      lastCpu_ = cpu;
    });
  }
  void start() {
    longest_ = 0;
    longestCpu_ = 0;
    clock_.start();
    last_ = 0;
    lastCpu_ = threadCpuNanos();
    timer_.start();
  }
  double at_ = 0;  // when the longest block began, ms after start()
  // The GUI thread's own processor time in the longest block: on a loaded machine the
  // rest of it is time the thread waited to be scheduled.
  double longestCpuMs() const { return longestCpu_ / 1e6; }

  static qint64 threadCpuNanos() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
  }
  double stopMs() {
    timer_.stop();
    return longest_ / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
  qint64 lastCpu_ = 0;
  qint64 longestCpu_ = 0;
};

}  // namespace marrowvane::bench
