// Where a worker's time goes: a clock per worker that charges the time since its last switch to
// the phase it was in (searching, entering a task's word, waiting for work, paused for a save,
// ...), and one line per worker on the standard error at the end of the run.
//
// Build with -DWORDS_TIME_ACCOUNT=ON (CMake) for it; off by default, and then every call below
// is an empty inline function and the clock holds nothing. On, a switch reads the monotonic
// clock (about 20 ns): a worker switches a few times per task and per pause, never inside the
// explorer loop, so that the search runs as fast as without. The line counts the tasks the
// worker entered too, and gives every phase's time in ms.
//
// The phases of a worker, from the moment the process started:
//   start    before its work loop began (loading, every worker's index prepared)
//   search   inside the explorer loop, the periodic calls with nothing to do included
//   split    splitting its task for a waiting worker at a periodic call
//   entry    entering a task's word into its index and opening the task's result file
//   results  putting a task's result file on the disk at its end
//   lock     waiting for the search's mutex (threads)
//   wait     waiting for a task (at the start, between tasks)
//   paused   standing still at a periodic call while a save is written
//   save     writing the state and the progress line (the worker of the threads that saves)
//   finish   ending a task under the mutex, handing out and the rest of the coordination
//   tail     its last wait: from the end of its last task to the end of the run
#pragma once

#include <cstdint>

namespace words {

enum class WorkerPhase : int {
  start,
  search,
  split,
  entry,
  results,
  lock,
  wait,
  paused,
  save,
  finish,
  tail,
};

constexpr int WORKER_PHASES = static_cast<int>(WorkerPhase::tail) + 1;

#ifdef WORDS_TIME_ACCOUNT

class WorkerTime {
public:
  // Charges the time since the last switch to the phase it was in; `next` runs from now.
  // Returns the phase left, for a caller that returns to it.
  WorkerPhase switchTo(WorkerPhase next);
  // At the end of the run, the worker's loop returned: its waits since it entered its last
  // task become the tail; prints its line.
  void report(int worker);

private:
  std::int64_t ns_[WORKER_PHASES] = {};     // time charged to each phase
  WorkerPhase phase_ = WorkerPhase::start;  // the phase it is in
  std::int64_t since_ = 0;                  // when it began, or 0 for the process start
  std::int64_t lastWait_ = 0;               // its time waiting since it last entered a task
  std::int64_t tasks_ = 0;                  // tasks it entered
};

#else

class WorkerTime {
public:
  WorkerPhase switchTo(WorkerPhase) { return WorkerPhase::search; }
  void report(int) {}
};

#endif

// The phase `phase` for the lifetime of the object; then the one the worker was in before.
class TimedPhase {
public:
  TimedPhase(WorkerTime &time, WorkerPhase phase) : time_(time), back_(time.switchTo(phase)) {}
  ~TimedPhase() { time_.switchTo(back_); }
  TimedPhase(const TimedPhase &) = delete;
  TimedPhase &operator=(const TimedPhase &) = delete;

private:
  WorkerTime &time_;
  WorkerPhase back_;
};

}  // namespace words
