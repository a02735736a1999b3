/*
 * Charges the time between two phase switches to the phase being left, so a worker's phases add up
 * to its whole time since the process start. The report closes the last phase and prints one line
 * to stderr.
 */
#include "parallel/WorkerTime.h"

#ifdef WORDS_TIME_ACCOUNT

#include <chrono>
#include <cstdio>

namespace words {

namespace {

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every worker's clock starts at the process start, or as near it as static initialisation
// comes.
const std::int64_t processStart = nowNs();

// Indexed by the numeric value of WorkerPhase, as ns_ is, so both orders must agree.
constexpr const char *PHASE_NAMES[WORKER_PHASES] = {
    "start", "search", "split", "entry",  "results", "lock",
    "wait",  "paused", "save",  "finish", "tail",
};

}  // namespace

WorkerPhase WorkerTime::switchTo(WorkerPhase next) {
  const std::int64_t now = nowNs();
  const std::int64_t spent = now - (since_ == 0 ? processStart : since_);
  ns_[static_cast<int>(phase_)] += spent;
  if (phase_ == WorkerPhase::wait) lastWait_ += spent;
  // Entering a task proves the wait before it was useful, so only waits after the last entry stay
  // in lastWait_.
  if (next == WorkerPhase::entry) {
    lastWait_ = 0;
    ++tasks_;
  }
  const WorkerPhase left = phase_;
  phase_ = next;
  since_ = now;
  return left;
}

void WorkerTime::report(int worker) {
  switchTo(WorkerPhase::tail);
  // With 8 ms waited since the last entry, 8 ms move from wait to tail and the total stays the
  // same.
  if (lastWait_ > 0) {
    ns_[static_cast<int>(WorkerPhase::wait)] -= lastWait_;
    ns_[static_cast<int>(WorkerPhase::tail)] += lastWait_;
    lastWait_ = 0;
  }
  std::int64_t total = 0;
  for (std::int64_t ns : ns_) total += ns;
  char line[512];
  int used = std::snprintf(line, sizeof line, "worker %d tasks %lld time %.1f ms:", worker,
                           static_cast<long long>(tasks_), static_cast<double>(total) / 1e6);
  // snprintf returns the length it wanted, so `used` can pass 512; the test stops the loop before
  // the remaining size would wrap around.
  for (int p = 0; p < WORKER_PHASES && used > 0 && used < static_cast<int>(sizeof line); ++p) {
    used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " %s %.1f",
                          PHASE_NAMES[p], static_cast<double>(ns_[p]) / 1e6);
  }
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace words

#endif
