// Threads made once and kept for work shared out in batches (ShareOut), so
// that a page's reading starts no thread of its own: each thread a process
// starts keeps its own malloc arena, and threads made per page left the
// server holding a few hundred megabytes of them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // At most `max_threads` threads, each made when a batch first finds no
  // thread free, and kept until the pool ends.
  explicit WorkerPool(size_t max_threads);
  // Threads that are working on a batch finish the item they hold; the
  // batches' callers do what is left (RunBatch) and the threads are joined.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `part(k)` on the calling thread (k = 0) and on up to `helpers`
  // threads of the pool (k = 1, 2, ...; fewer when the pool has no more);
  // each part takes the batch's items until none is left, so the caller
  // alone gets through them all when no thread is free (a part that a
  // thread of the pool runs may itself run a batch). Returns when every
  // part that began has ended; the first exception of a part is thrown
  // again here, and the pool goes on serving other batches.
  void RunBatch(size_t helpers, const std::function<void(size_t k)>& part);

  // Threads made so far (none are made again once they are there).
  size_t threads_made() const;

 private:
  struct Batch;
  void Serve();

  const size_t max_threads_;
  mutable std::mutex mu_;
  std::condition_variable work_;  // a batch has an open place, or the pool ends
  std::condition_variable done_;  // a part of a batch has ended
  std::deque<Batch*> open_;       // batches with places for threads
  std::vector<std::thread> threads_;
  size_t busy_ = 0;     // threads running a part of a batch
  size_t callers_ = 0;  // callers in RunBatch
  bool ending_ = false;
};

// The process's pool: up to seven threads beside the caller's.
WorkerPool& SharedWorkers();
