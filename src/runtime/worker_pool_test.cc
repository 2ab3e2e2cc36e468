// The pool's threads are made once and kept, a batch's items are all done
// once each whatever its parts throw or however the pool ends, and batches
// inside batches finish.
#include "runtime/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/share_out.h"
#include "testing/wait.h"

namespace {

// Runs items [0, n) as ShareOut does, on `pool`, counting each item done.
void CountItems(WorkerPool& pool, size_t helpers, std::vector<std::atomic<int>>& done,
                std::set<size_t>* parts = nullptr, std::mutex* mu = nullptr) {
  std::atomic<size_t> next{0};
  pool.RunBatch(helpers, [&](size_t k) {
    if (parts) {
      std::lock_guard<std::mutex> lock(*mu);
      parts->insert(k);
    }
    for (size_t i; (i = next.fetch_add(1)) < done.size();) ++done[i];
  });
}

TEST(WorkerPoolTest, ThreadsAreMadeOnceAndEveryItemIsDoneOnce) {
  WorkerPool pool(3);
  std::set<size_t> parts;
  std::mutex mu;
  for (int batch = 0; batch < 200; ++batch) {
    std::vector<std::atomic<int>> done(50);
    CountItems(pool, 3, done, &parts, &mu);
    for (size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i], 1) << "lote " << batch << ", " << i;
    ASSERT_LE(pool.threads_made(), 3u);
  }
  // The parts are numbered from the caller's 0 up to the places asked for.
  EXPECT_TRUE(parts.count(0));
  EXPECT_LE(*parts.rbegin(), 3u);
}

TEST(WorkerPoolTest, AThrowingPartReachesTheCallerAndThePoolGoesOn) {
  WorkerPool pool(3);
  for (const size_t thrower : {0u, 7u}) {
    std::atomic<size_t> next{0};
    std::atomic<int> done{0};
    EXPECT_THROW(pool.RunBatch(3,
                               [&](size_t) {
                                 for (size_t i; (i = next.fetch_add(1)) < 40;) {
                                   if (i == thrower) throw std::runtime_error("lectura fallida");
                                   ++done;
                                 }
                               }),
                 std::runtime_error);
    EXPECT_LT(done, 40);
    std::vector<std::atomic<int>> again(50);
    CountItems(pool, 3, again);
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i], 1) << i;
  }
  EXPECT_LE(pool.threads_made(), 3u);
}

TEST(WorkerPoolTest, BatchesInsideBatchesFinish) {
  // As many outer parts as the pool has threads: the inner batches find
  // none free and their callers do them alone.
  WorkerPool pool(2);
  std::atomic<size_t> next{0};
  std::atomic<int> inner{0};
  pool.RunBatch(2, [&](size_t) {
    for (size_t i; (i = next.fetch_add(1)) < 8;) {
      std::vector<std::atomic<int>> done(10);
      CountItems(pool, 2, done);
      for (auto& d : done) inner += d;
    }
  });
  EXPECT_EQ(inner, 80);
}

TEST(WorkerPoolTest, ShareOutUsesTheProcesssPool) {
  const size_t before = SharedWorkers().threads_made();
  std::vector<std::atomic<int>> done(100);
  for (int round = 0; round < 20; ++round)
    ShareOut(done.size(), 4, [&](size_t k, size_t i) {
      EXPECT_LT(k, 4u);
      ++done[i];
    });
  for (auto& d : done) EXPECT_EQ(d, 20);
  const size_t made = SharedWorkers().threads_made();
  EXPECT_LE(made, std::max<size_t>(before, 3));
  ShareOut(done.size(), 4, [&](size_t, size_t i) { ++done[i]; });
  EXPECT_EQ(SharedWorkers().threads_made(), made);
}

TEST(WorkerPoolTest, APoolEndedWithABatchInFlightFinishesTheBatch) {
  auto pool = std::make_unique<WorkerPool>(2);
  WorkerPool* p = pool.get();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> begun{0}, done{0};
  std::atomic<size_t> next{0};
  std::atomic<bool> caller_back{false};
  // The batch's first items hold their threads until released.
  std::thread caller([&] {
    p->RunBatch(2, [&](size_t) {
      for (size_t i; (i = next.fetch_add(1)) < 30;) {
        if (i < 3) {
          ++begun;
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] { return release; });
        }
        ++done;
      }
    });
    caller_back = true;
  });
  ASSERT_TRUE(
      testing_util::WaitUntil([&] { return begun == 3; }, "tres partes del lote en marcha"));
  std::atomic<bool> ended{false};
  std::thread ender([&] {
    pool.reset();
    ended = true;
  });
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(testing_util::WaitUntil([&] { return caller_back.load(); }, "el fin del lote"));
  ASSERT_TRUE(testing_util::WaitUntil([&] { return ended.load(); }, "el fin del grupo de hilos"));
  caller.join();
  ender.join();
  EXPECT_EQ(done, 30);
}

}  // namespace
