// Work shared out among a few threads, each item taken by the first thread
// that is free.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <future>
#include <vector>

// Runs work(k, i) for every i in [0, n) on up to `threads` threads (k from 0,
// the thread's number: the calling thread is 0), and returns when all are
// done.
template <typename Work>
void ShareOut(size_t n, size_t threads, const Work& work) {
  std::atomic<size_t> next{0};
  auto run = [&](size_t k) {
    for (size_t i; (i = next.fetch_add(1)) < n;) work(k, i);
  };
  std::vector<std::future<void>> others;
  for (size_t k = 1; k < std::min(threads, n); ++k)
    others.push_back(std::async(std::launch::async, run, k));
  run(0);
  for (auto& f : others) f.get();
}
