/*
 * Runs a list of tasks, and the tasks they add, on the calling thread and the threads started
 * beside it. All of them loop in work, taking from one queue under lock_, which also guards busy_
 * and failure_. The atomic counters mirror the state so that starving can be asked without the
 * lock.
 */
#include "WorkerPool.h"

#include <chrono>
#include <exception>
#include <thread>

namespace recheck {

WorkerPool::WorkerPool(int threads, int capacity) {
  for (int i = 0; i < threads; ++i) explorers_.push_back(std::make_unique<Explorer>(capacity));
}

WorkerPool::~WorkerPool() = default;

void WorkerPool::add(Task task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_front(std::move(task));
    queued_ = static_cast<int>(queue_.size());
  }
  changed_.notify_one();
}

void WorkerPool::work(Explorer &explorer) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // An empty queue is not the end while a task runs, since that task may still add others.
    while (queue_.empty() && busy_ > 0) {
      ++waiting_;
      const auto since = std::chrono::steady_clock::now();
      changed_.wait(hold);
      idleNanoseconds_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - since)
                              .count();
      --waiting_;
    }
    if (queue_.empty()) break;  // nothing queued and nothing running that could add more
    Task task = std::move(queue_.front());
    queue_.pop_front();
    queued_ = static_cast<int>(queue_.size());
    ++busy_;
    hold.unlock();
    try {
      task(explorer);
    } catch (...) {
      // hold is released here, so lock_ must be taken again. Only the first failure is kept, and
      // the remaining tasks still run.
      std::lock_guard<std::mutex> failed(lock_);
      if (!failure_) failure_ = std::current_exception();
    }
    hold.lock();
    --busy_;
    // Wakes the threads asleep in the wait above; without it they would never see that the work is
    // over.
    if (queue_.empty() && busy_ == 0) changed_.notify_all();
  }
  changed_.notify_all();
}

void WorkerPool::runAll(const std::vector<Task> &tasks) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.assign(tasks.begin(), tasks.end());
    queued_ = static_cast<int>(queue_.size());
    busy_ = 0;
    failure_ = nullptr;
  }
  std::vector<std::thread> running;
  // Explorer 0 belongs to the calling thread, so the pool needs at least one.
  for (std::size_t t = 1; t < explorers_.size(); ++t)
    running.emplace_back([this, t] { work(*explorers_[t]); });
  work(*explorers_[0]);
  for (std::thread &t : running) t.join();
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace recheck
