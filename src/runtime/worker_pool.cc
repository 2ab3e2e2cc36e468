#include "runtime/worker_pool.h"

#include <algorithm>
#include <utility>

// A batch a caller shares out: its parts, the places still open for threads
// of the pool, and the parts running there.
struct WorkerPool::Batch {
  const std::function<void(size_t)>* part = nullptr;
  size_t places = 0;
  size_t next_k = 1;
  size_t running = 0;
  std::exception_ptr error;
};

WorkerPool::WorkerPool(size_t max_threads) : max_threads_(max_threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ending_ = true;
    open_.clear();
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  // A caller still in RunBatch (on a thread of its own) waits for no thread
  // of the pool any more, but still takes the lock on its way out.
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [&] { return callers_ == 0; });
}

void WorkerPool::RunBatch(size_t helpers, const std::function<void(size_t k)>& part) {
  if (helpers == 0) {
    part(0);
    return;
  }
  Batch b;
  b.part = &part;
  b.places = helpers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++callers_;
    if (!ending_) {
      open_.push_back(&b);
      // A thread that is not running a part takes a place soon, even one
      // still on its way back from the last batch.
      for (size_t free = threads_.size() - busy_; free < helpers && threads_.size() < max_threads_;
           ++free)
        threads_.emplace_back([this] { Serve(); });
    }
  }
  work_.notify_all();
  std::exception_ptr mine;
  try {
    part(0);
  } catch (...) {
    mine = std::current_exception();
  }
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mu_);
    // The places no thread has taken are given up: the items are done.
    open_.erase(std::remove(open_.begin(), open_.end(), &b), open_.end());
    done_.wait(lock, [&] { return b.running == 0; });
    error = mine ? mine : b.error;
    --callers_;
    // Under the lock: once it is let go, the pool may end.
    done_.notify_all();
  }
  if (error) std::rethrow_exception(error);
}

size_t WorkerPool::threads_made() const {
  std::lock_guard<std::mutex> lock(mu_);
  return threads_.size();
}

void WorkerPool::Serve() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return ending_ || !open_.empty(); });
    if (ending_) return;
    Batch* b = open_.front();
    const size_t k = b->next_k++;
    if (--b->places == 0) open_.pop_front();
    ++b->running;
    ++busy_;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*b->part)(k);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !b->error) b->error = std::move(error);
    --b->running;
    --busy_;
    done_.notify_all();
  }
}

WorkerPool& SharedWorkers() {
  static WorkerPool pool(7);
  return pool;
}
