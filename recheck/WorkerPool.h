#pragma once
// A fixed set of threads, each with an explorer of its own that lives as long as the pool, so
// that its window trie stays warm from one task to the next. Running tasks may add tasks.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Explorer.h"

namespace recheck {

class WorkerPool {
public:
  using Task = std::function<void(Explorer &)>;

  WorkerPool(int threads, int capacity);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  int threads() const { return static_cast<int>(explorers_.size()); }
  // Runs every task once, in list order as threads come free, and every task they add; returns
  // when all have run. The first exception a task throws is thrown here after the others have
  // ended.
  void runAll(const std::vector<Task> &tasks);
  // From a running task: a task to run before those not yet begun.
  void add(Task task);
  // True when a thread waits for work and none is queued: a running task may hand some on.
  bool starving() const {
    return waiting_.load(std::memory_order_relaxed) > 0 &&
           queued_.load(std::memory_order_relaxed) == 0;
  }

  // Thread-seconds spent waiting for a task in runAll since the pool was made.
  double idleSeconds() const { return static_cast<double>(idleNanoseconds_.load()) * 1e-9; }

private:
  void work(Explorer &explorer);

  std::vector<std::unique_ptr<Explorer>> explorers_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Task> queue_;
  int busy_ = 0;
  std::atomic<int> waiting_{0};
  std::atomic<int> queued_{0};
  std::atomic<long long> idleNanoseconds_{0};
  std::exception_ptr failure_;
};

}  // namespace recheck
