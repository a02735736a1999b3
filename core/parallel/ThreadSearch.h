// The depth-first search on several threads, exact to the byte: the same steps, the same result
// lines in the same order, as the search on one thread.
//
// The search is split into tasks (core/parallel/TaskSplit.h). Each worker thread has its own word
// and square index and runs the program's own explorer loop on one task at a time, down to the
// task's floor. A worker without a task asks for work; the coordinator asks one running worker
// (the one whose task has the lowest floor) by a flag of its own, and that worker, at its next
// periodic call (every 1000 steps), splits its task at the middle of its path, keeps the upper
// part and hands the lower part over as a new task. Tasks are kept in one list in depth-first
// order: the lower part comes right after the task it was split from, before anything that was
// split from that task earlier (which lies deeper in the search order). Every task writes its
// result lines to a file of its own; the files are appended to the result list in list order,
// as soon as every task before them is done.
//
// Saves: the periodic call of the first worker that finds 30000 ms passed since the last save
// pauses every running worker at its own periodic call, so that all words and result files
// stand between two steps, then writes the whole state (every task's word, floor and result
// length) in one file that replaces the old one whole, and prints the progress line over all
// workers. A run killed at any moment resumes from that state, with any number of workers: each
// task's result file is truncated to the length the state counted, so no line is repeated.
//
// Who decides what is the coordinator (core/parallel/Coordinator.h), which every worker calls
// under the one mutex; this file is the threads' transport: the mutex, the waits and wake-ups,
// and each worker's own state.
//
// The concurrency rules:
// - Everything of the coordinator, the counters and the `running` flags below are read and
//   changed only under the mutex. A worker's search state (word, index, tally) is its own; the
//   saver reads another worker's state only while that worker is parked at its periodic call
//   (it reports its own record then) or outside its explorer loop (the tally's extremes, which
//   change only under the mutex, in leaveTask).
// - Nothing under the mutex may halt: the halt hook takes the mutex to stop every worker, so a
//   halt under it would wait for ever on itself. The one routine of a worker that may halt,
//   the entry into a task's word (a square in it), runs outside the mutex; under it run only
//   the coordinator, the state file's writer and the progress line, which end the program with
//   a run-time error report (never a halt) when a file fails.
// - The static buffers of the state file's writer and of loadCheckpoint are used under the
//   mutex or before the threads start, never by two threads at once.
// - The atomics are hints for the cheap test at the periodic call, read without the lock: a
//   stale value only delays that worker's look under the lock to its next periodic call.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CheckpointClock.h"
#include "engine/CheckpointFile.h"
#include "engine/Explorer.h"
#include "engine/Search.h"
#include "engine/Words.h"
#include "files/Platform.h"
#include "files/TextFile.h"
#include "parallel/Coordinator.h"
#include "parallel/TaskBook.h"
#include "parallel/TaskSplit.h"
#include "parallel/TaskWord.h"
#include "parallel/WorkerTime.h"

namespace words {

// `Index` is the square detector of every worker: the fast one, or the plain one of
// --plain-index (core/engine/PlainSquareIndex.h).
template <class Rules, class Traits, class Index = SquareIndex<Traits>> class ThreadSearch {
public:
  using State = SearchState<Traits, Index>;
  using MakeRules = std::function<Rules(TextFile &results)>;

  ThreadSearch(int jobs, ParallelFiles files, std::int32_t programFloor, MakeRules makeRules)
      : coordinator_(files, programFloor, Traits::capacity, jobs) {
    for (int i = 0; i < jobs; ++i) {
      auto w = std::make_unique<Worker>();
      w->search = this;
      w->id = i;
      w->state = makeZeroState<State>();
      w->state->index.prepareSquareIndex(w->state->word.letters);
      w->rules = std::make_unique<Rules>(makeRules(w->results));
      workers_.push_back(std::move(w));
    }
  }

  // The first worker's search state, into which the program loads its checkpoint.
  State &firstState() { return *workers_[0]->state; }

  // A new parallel run from the checkpoint loaded into firstState(): one task, the whole search.
  // `resultList` is the program's result list, open for appending, or nullptr.
  // `stepsBefore`: the steps of the search before the checkpoint, or STEPS_UNKNOWN.
  void startFromCheckpoint(TextFile *resultList, std::int64_t stepsBefore) {
    State &s = firstState();
    clock_ = s.clock;
    workers_[0]->tally.top = registeredTop(s);
    book().start(resultList, taskWordText(s), clock_.loadedElapsed, stepsBefore);
  }

  // Resumes the run saved in the state file: every task not done is ready again, and every
  // result file, the result list too, is truncated to the length the state counted.
  void resumeFromState(TextFile *resultList) {
    State &s = firstState();
    std::int32_t &top = workers_[0]->tally.top;
    setLoadedClock(clock_, book().resume(resultList, [&](const TaskRecord &task) {
      return enterTaskWord(s, top, task.word, task.floor, true);
    }));
  }

  // Runs every task to its floor, then appends the last results to the result list, runs
  // `beforeRemoval` and removes the state: the run has ended.
  void run(const std::function<void()> &beforeRemoval = {}) {
    resumeClock(clock_);
    lastSaveTick_.store(clock_.lastSaveTick);
    active_ = this;
    setHaltHook(&ThreadSearch::haltEverything);
    std::vector<std::thread> threads;
    for (auto &w : workers_) threads.emplace_back([this, &w] { work(*w); });
    for (std::thread &t : threads) t.join();
    setHaltHook(nullptr);
    coordinator_.addSteps(steps());
    coordinator_.end(ticksSince(clock_.timeBase), beforeRemoval);
    for (auto &w : workers_) w->time.report(w->id);
  }

  // Steps of every worker so far; the half steps at the floor of a split task are counted once.
  std::int64_t steps() const {
    std::int64_t total = 0;
    for (const auto &w : workers_) total += w->tally.steps(*w->state);
    return total;
  }

  // The steps of the whole search, those before this run included, once run() has run every
  // task (the end report is written then); STEPS_UNKNOWN when those before are not known.
  std::int64_t totalSteps() const { return coordinator_.totalSteps(); }

  // Tasks made by splits so far in this run.
  std::int64_t splits() const { return coordinator_.splits(); }

private:
  struct Worker {
    ThreadSearch *search = nullptr;
    int id = 0;                           // its number at the coordinator
    HeapState<State> state;               // own word, square index and step counter
    std::unique_ptr<Rules> rules;         // the program's rules, writing to `results`
    TextFile results;                     // the current task's result file
    TaskRecord task;                      // the task it holds, as handed out
    bool running = false;                 // it is inside the explorer loop (under the mutex)
    WorkerTally<State> tally;             // its index top, steps and length extremes
    WorkerTime time;                      // where its time goes (a build switch, WorkerTime.h)
    std::atomic<bool> splitAsked{false};  // the coordinator asked it for a split (a hint for
                                          //   its periodic call, set and cleared under the mutex)
  };

  // The program's rules with the periodic call of the parallel search.
  struct WorkerProfile : Rules {
    Worker *worker;
    void checkIn(State &) { worker->search->checkIn(*worker); }
  };

  TaskBook &book() { return coordinator_.book(); }

  // Every 1000 steps: the cheap test first (two atomic flags and the clock), the lock only
  // when a save is due or running, the search has halted, or the coordinator asked this worker
  // for a split. A waiting worker so draws only the worker it asked to the lock, not every one
  // until its request is served.
  void checkIn(Worker &w) {
    ++w.tally.checkIns;
    if (!attention_.load(std::memory_order_relaxed) &&
        !w.splitAsked.load(std::memory_order_relaxed) &&
        ticksSince(lastSaveTick_.load(std::memory_order_relaxed)) < SAVE_INTERVAL_MS) {
      return;
    }
    TimedPhase locking(w.time, WorkerPhase::lock);
    std::unique_lock guard(mutex_);
    w.time.switchTo(WorkerPhase::finish);
    for (;;) {
      if (coordinator_.halted()) waitForever(guard);
      if (coordinator_.saving()) {
        park(w, guard);
      } else if (coordinator_.saveDue(ticksSince(lastSaveTick_.load()))) {
        save(w, guard);
      } else {
        break;
      }
    }
    if (coordinator_.asked(w.id)) {
      w.time.switchTo(WorkerPhase::split);
      split(w);
    }
    updateAttention();
  }

  // A worker's life: take a ready task, enter its word, run it to its floor, give it back done.
  void work(Worker &w) {
    WorkerProfile profile{*w.rules, &w};
    for (;;) {
      w.time.switchTo(WorkerPhase::lock);
      std::unique_lock guard(mutex_);
      w.time.switchTo(WorkerPhase::wait);
      coordinator_.wantWork(w.id);
      if (coordinator_.finished()) taskReady_.notify_all();
      updateAttention();
      taskReady_.wait(guard, [&] {
        return coordinator_.canHandOut() || coordinator_.finished() || coordinator_.halted();
      });
      if (coordinator_.halted()) waitForever(guard);
      if (!coordinator_.canHandOut()) return;
      w.task = coordinator_.take(w.id);
      updateAttention();
      guard.unlock();

      w.time.switchTo(WorkerPhase::entry);
      enterTask(w);
      w.time.switchTo(WorkerPhase::lock);
      guard.lock();
      w.time.switchTo(WorkerPhase::wait);
      resume_.wait(guard, [&] { return !coordinator_.saving() || coordinator_.halted(); });
      if (coordinator_.halted()) waitForever(guard);
      coordinator_.entered(w.id);
      coordinator_.run(w.id);
      w.running = true;
      guard.unlock();

      w.time.switchTo(WorkerPhase::search);
      const bool halfStep = explore(profile, *w.state);
      w.time.switchTo(WorkerPhase::results);
      const std::int64_t bytes = book().closeResults(w.results, w.task);  // on the disk before done
      w.time.switchTo(WorkerPhase::lock);
      guard.lock();
      w.time.switchTo(WorkerPhase::finish);
      leaveTask(w, halfStep, bytes);
      parkedChanged_.notify_all();
    }
  }

  // Replays the task's word into the worker's index and opens its result file (outside the
  // mutex: the replay may halt).
  void enterTask(Worker &w) {
    enterTaskWord(*w.state, w.tally.top, w.task.word, w.task.floor);
    book().openResults(w.results, w.task);
  }

  // Under the lock, after the loop ended at the task's floor. A worker that ends its task
  // during a save reports it: the save waits for no pause of it.
  void leaveTask(Worker &w, bool halfStep, std::int64_t bytes) {
    if (coordinator_.asked(w.id)) noSplit(w);  // asked after its last periodic call
    w.tally.taskEnded(*w.state, halfStep, book().programFloor());
    w.running = false;
    coordinator_.finish(w.id, bytes);
    if (coordinator_.saving()) coordinator_.pause(w.id, nullptr, {-1, INT32_MAX});
  }

  // Under the lock, after anything that may change a save, the halt or the splits wanted: the
  // flags of the periodic call, and the split requests the coordinator now wants asked.
  void updateAttention() {
    attention_.store(coordinator_.saving() || coordinator_.halted(), std::memory_order_relaxed);
    for (int w = coordinator_.nextToAsk(); w != Coordinator::NOBODY; w = coordinator_.nextToAsk()) {
      workers_[static_cast<std::size_t>(w)]->splitAsked.store(true, std::memory_order_relaxed);
    }
  }

  // Splits the worker's task at the middle of its path, when it has a pending letter there:
  // the upper part stays, the lower part becomes a ready task right after it in the list.
  void split(Worker &w) {
    std::string word;
    std::int32_t floor = 0;
    if (!splitRunningTask(*w.state, word, floor)) {
      noSplit(w);
      return;
    }
    w.splitAsked.store(false, std::memory_order_relaxed);
    coordinator_.split(w.id, std::move(word), floor);
    taskReady_.notify_one();
  }

  // The worker's reply that it has nothing to split off; the next update asks another one.
  void noSplit(Worker &w) {
    w.splitAsked.store(false, std::memory_order_relaxed);
    coordinator_.noSplit(w.id);
  }

  // Where a running worker stands at its periodic call, for the save; its length extremes
  // start again from its current length.
  bool report(Worker &w) {
    Coordinator::Lengths lengths{-1, INT32_MAX};
    w.tally.takeExtremes(*w.state, true, lengths.longest, lengths.shortest);
    const TaskRecord record = runningRecord(*w.state, book().resultsOnDisk(w.results));
    return coordinator_.pause(w.id, &record, lengths);
  }

  // A running worker reports and waits at its periodic call while another one saves.
  void park(Worker &w, std::unique_lock<std::mutex> &guard) {
    w.time.switchTo(WorkerPhase::paused);
    report(w);
    parkedChanged_.notify_all();
    resume_.wait(guard, [&] { return !coordinator_.saving() || coordinator_.halted(); });
  }

  // Waits until every running worker has reported, then writes the state and the progress
  // line; the extremes of the workers outside their loop are taken here.
  void save(Worker &w, std::unique_lock<std::mutex> &guard) {
    w.time.switchTo(WorkerPhase::paused);
    coordinator_.beginSave(coordinator_.running());
    updateAttention();
    report(w);
    parkedChanged_.wait(guard, [&] { return coordinator_.allReported() || coordinator_.halted(); });
    if (coordinator_.halted()) waitForever(guard);
    w.time.switchTo(WorkerPhase::save);
    for (auto &other : workers_) {
      // Every running worker stands at its periodic call; the others outside their loop.
      coordinator_.noteSteps(other->running ? other->tally.stepsAtCheckIn()
                                            : other->tally.steps(*other->state));
      if (other->running) continue;
      Coordinator::Lengths lengths{-1, INT32_MAX};
      other->tally.takeExtremes(*other->state, false, lengths.longest, lengths.shortest);
      coordinator_.noteLengths(lengths);
    }
    const Coordinator::Lengths line = coordinator_.endSave(ticksSince(clock_.timeBase));
    lastSaveTick_.store(static_cast<std::int32_t>(GetTickCount()));
    printProgressLine(line.longest, line.shortest);
    updateAttention();
    resume_.notify_all();
    taskReady_.notify_all();
  }

  [[noreturn]] void waitForever(std::unique_lock<std::mutex> &guard) {
    for (;;) resume_.wait(guard);
  }

  // The halt hook: every other worker stops at its next periodic call or wait. Of two workers
  // that halt at once only the first prints its line; the other one waits without a word.
  static void haltEverything() {
    ThreadSearch *search = active_;
    std::unique_lock guard(search->mutex_);
    if (!search->coordinator_.halt()) search->waitForever(guard);
    search->updateAttention();
    search->taskReady_.notify_all();
    search->resume_.notify_all();
    search->parkedChanged_.notify_all();
  }

  inline static ThreadSearch *active_ = nullptr;  // the search the halt hook stops

  std::vector<std::unique_ptr<Worker>> workers_;
  CheckpointClock clock_{};  // elapsed search time and the last save

  std::mutex mutex_;                           // guards everything below but the atomics
  std::condition_variable taskReady_;          // a task is ready, or the search has ended
  std::condition_variable resume_;             // a save has ended
  std::condition_variable parkedChanged_;      // a running worker reported or left its task
  Coordinator coordinator_;                    // the tasks and what every worker does
  std::atomic<bool> attention_{false};         // a save or a halt: every periodic call locks
  std::atomic<std::int32_t> lastSaveTick_{0};  // tick count of the last save
};

}  // namespace words
