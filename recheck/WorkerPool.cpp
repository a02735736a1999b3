#include "WorkerPool.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace recheck {

WorkerPool::WorkerPool(int threads, int capacity) {
  for (int i = 0; i < threads; ++i) explorers_.push_back(std::make_unique<Explorer>(capacity));
}

WorkerPool::~WorkerPool() = default;

void WorkerPool::runAll(const std::vector<Task> &tasks) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&](Explorer &explorer) {
    for (std::size_t i = next++; i < tasks.size(); i = next++) {
      try {
        tasks[i](explorer);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> running;
  for (std::size_t t = 1; t < explorers_.size(); ++t)
    running.emplace_back(work, std::ref(*explorers_[t]));
  work(*explorers_[0]);
  for (std::thread &t : running) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace recheck
