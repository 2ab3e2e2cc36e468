// Work shared out among a few threads, each item taken by the first thread
// that is free: the caller's and those of the process's pool (SharedWorkers),
// made once and kept.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "runtime/worker_pool.h"

// Runs work(k, i) for every i in [0, n) on up to `threads` threads (k from 0,
// the thread's number in this call: the calling thread is 0), and returns
// when all are done. The first exception thrown by `work` is thrown here once
// every thread has stopped.
template <typename Work>
void ShareOut(size_t n, size_t threads, const Work& work) {
  std::atomic<size_t> next{0};
  const size_t helpers = std::min(threads, n) > 1 ? std::min(threads, n) - 1 : 0;
  SharedWorkers().RunBatch(helpers, [&](size_t k) {
    for (size_t i; (i = next.fetch_add(1)) < n;) work(k, i);
  });
}
