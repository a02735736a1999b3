/*
 * Carries messages between two threads through two first-in first-out queues, one each way, under
 * one mutex. Both ends use the same helpers with the queues swapped. Each queue's atomic count is
 * stored under the mutex after a push or pop, so polling an empty queue costs one load and no
 * lock.
 */
#include "parallel/WorkerLink.h"

#include <utility>

namespace words {

namespace {

// Takes the oldest message of `queue` (of `count` messages, read first without the lock: a
// stale zero only puts the look off to the next call).
bool takeOldest(std::mutex &mutex, std::deque<MpiMessage> &queue, std::atomic<int> &count,
                MpiMessage &m) {
  if (count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard guard(mutex);
  // The count was read before the lock, so the queue itself decides here: front() on an empty
  // deque is undefined.
  if (queue.empty()) return false;
  m = std::move(queue.front());
  queue.pop_front();
  count.store(static_cast<int>(queue.size()), std::memory_order_release);
  return true;
}

void queueMessage(std::mutex &mutex, std::deque<MpiMessage> &queue, std::atomic<int> &count,
                  std::condition_variable &came, const MpiMessage &m) {
  {
    std::lock_guard guard(mutex);
    queue.push_back(m);
    queue.back().source = 0;
    count.store(static_cast<int>(queue.size()), std::memory_order_release);
  }
  // Outside the block, so the woken thread does not run straight into a mutex still held here.
  came.notify_one();
}

MpiMessage awaitOldest(std::mutex &mutex, std::deque<MpiMessage> &queue, std::atomic<int> &count,
                       std::condition_variable &came) {
  std::unique_lock guard(mutex);
  // The predicate lets a message queued before the wait through at once and absorbs spurious
  // wake-ups; there is no timeout.
  came.wait(guard, [&] { return !queue.empty(); });
  MpiMessage m = std::move(queue.front());
  queue.pop_front();
  count.store(static_cast<int>(queue.size()), std::memory_order_release);
  return m;
}

}  // namespace

void LocalLink::send(const MpiMessage &m) {
  queueMessage(mutex_, toRank0_, forRank0_, toRank0Came_, m);
}

bool LocalLink::take(MpiMessage &m) { return takeOldest(mutex_, toWorker_, forWorker_, m); }

MpiMessage LocalLink::await() { return awaitOldest(mutex_, toWorker_, forWorker_, toWorkerCame_); }

void LocalLink::post(const MpiMessage &m) {
  queueMessage(mutex_, toWorker_, forWorker_, toWorkerCame_, m);
}

bool LocalLink::collect(MpiMessage &m) { return takeOldest(mutex_, toRank0_, forRank0_, m); }

MpiMessage LocalLink::awaitWorker() {
  return awaitOldest(mutex_, toRank0_, forRank0_, toRank0Came_);
}

}  // namespace words
