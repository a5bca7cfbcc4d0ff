#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace marrowvane {

// Runs |work|(i) for every i below |count| on up to |maxThreads| threads (the calling
// one among them), each a stretch of consecutive indexes; counts below |perThreadAtLeast|
// stay on the calling thread. The first exception a stretch throws is rethrown once all
// have ended.
template <typename Work>
void forEachInParallel(size_t count, Work work, size_t perThreadAtLeast = 8192, size_t maxThreads = 4) {
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t threads = std::clamp<size_t>(count / std::max<size_t>(1, perThreadAtLeast), 1, std::min(cores, maxThreads));
  if (threads == 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto stretch = [&](size_t begin, size_t end) {
    try {
      for (size_t i = begin; i < end; ++i) work(i);
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  const size_t each = (count + threads - 1) / threads;
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(stretch, t * each, std::min(count, (t + 1) * each));
  stretch(0, std::min(count, each));
  for (auto& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// Sorts [begin, end) by |less| (not stable): stretches sorted on up to |maxThreads|
// threads, then merged pairwise. Small ranges are sorted on the calling thread.
template <typename Iterator, typename Less>
void sortInParallel(Iterator begin, Iterator end, Less less, size_t maxThreads = 4) {
  const size_t count = size_t(end - begin);
  size_t parts = 1;
  while (parts * 2 <= std::min<size_t>(maxThreads, std::thread::hardware_concurrency()) && count / (parts * 2) >= 16384)
    parts *= 2;
  std::vector<size_t> bounds(parts + 1);
  for (size_t part = 0; part <= parts; ++part) bounds[part] = count * part / parts;
  forEachInParallel(parts, [&](size_t part) { std::sort(begin + bounds[part], begin + bounds[part + 1], less); }, 1, parts);
  for (size_t width = 1; width < parts; width *= 2) {
    forEachInParallel(parts / (2 * width), [&](size_t pair) {
      const size_t first = pair * 2 * width;
      std::inplace_merge(begin + bounds[first], begin + bounds[first + width], begin + bounds[first + 2 * width], less);
    }, 1, parts);
  }
}

}  // namespace marrowvane
