#pragma once
// A fixed set of threads, each with an explorer of its own that lives as long as the pool, so
// that its window trie stays warm from one task to the next.

#include <functional>
#include <memory>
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
  // Runs every task once, in list order as threads come free; returns when all have run. The
  // first exception a task throws is thrown here after the others have ended.
  void runAll(const std::vector<Task> &tasks);

private:
  std::vector<std::unique_ptr<Explorer>> explorers_;
};

}  // namespace recheck
