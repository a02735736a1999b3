// The depth-first search on several threads, exact to the byte: the same steps, the same result
// lines in the same order, as the search on one thread.
//
// The search is cut into tasks (core/parallel/TaskCut.h). Each worker thread has its own word and
// square index and runs the program's own explorer loop on one task at a time, down to the task's
// floor. A worker without a task asks for work; the next running worker that reaches its
// periodic call (every 1000 steps) cuts its task at the middle of its path, keeps the upper
// part and hands the lower part over as a new task. Tasks are kept in one list in depth-first
// order: the part cut off comes right after the task it was cut from, before anything that was
// cut from that task earlier (which lies deeper in the search order). Every task writes its
// result lines to a file of its own; the files are appended to the result list in list order,
// as soon as every task before them is done.
//
// Saves: the periodic call of the first worker that finds 30000 ms passed since the last save
// pauses every running worker at its own periodic call, so that all words and result files
// stand between two steps, then writes the whole state (every task's word, floor and result
// length) in one file that replaces the old one whole, and prints the progress line over all
// workers. A run killed at any moment resumes from that state, with any number of workers: each
// task's result file is cut back to the length the state counted, so no line is repeated.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Checkpoint.h"
#include "engine/Explorer.h"
#include "engine/Search.h"
#include "files/Platform.h"
#include "files/TextFile.h"
#include "files/UTypes.h"
#include "parallel/TaskBook.h"
#include "parallel/TaskCut.h"
#include "parallel/TaskFiles.h"
#include "parallel/TaskState.h"

namespace words {

// `Index` is the square detector of every worker: the fast one, or the plain one of
// --plain-index (core/engine/PlainSquareIndex.h).
template <class Rules, class Traits, class Index = SquareIndex<Traits>> class ParallelSearch {
public:
  using State = SearchState<Traits, Index>;
  using MakeRules = std::function<Rules(TextFile &results)>;

  ParallelSearch(int jobs, ParallelFiles files, std::int32_t programFloor, MakeRules makeRules)
      : book_(files, programFloor, Traits::capacity) {
    for (int i = 0; i < jobs; ++i) {
      auto w = std::make_unique<Worker>();
      w->search = this;
      w->state = std::make_unique<State>();
      w->state->index.prepareSquareIndex(w->state->word.letters);
      w->rules = std::make_unique<Rules>(makeRules(w->results));
      workers_.push_back(std::move(w));
    }
  }

  // The first worker's search state, into which the program loads its checkpoint.
  State &firstState() { return *workers_[0]->state; }

  // A new parallel run from the checkpoint loaded into firstState(): one task, the whole search.
  // `resultList` is the program's result list, open for appending, or nullptr.
  void startFromCheckpoint(TextFile *resultList) {
    State &s = firstState();
    clock_ = s.clock;
    workers_[0]->tally.top = registeredTop(s);
    book_.start(resultList, taskWordText(s), clock_.loadedElapsed);
  }

  // Resumes the run saved in the state file: every task not done is ready again, and every
  // result file, the result list too, is cut back to the length the state counted.
  void resumeFromState(TextFile *resultList) {
    setLoadedClock(clock_, book_.resume(resultList, firstState(), workers_[0]->tally.top));
  }

  // Runs every task to its floor, then appends the last results to the result list and removes
  // the state: the run has ended.
  void run() {
    resumeClock(clock_);
    lastSaveTick_.store(clock_.lastSaveTick);
    active_ = this;
    setHaltHook(&ParallelSearch::haltEverything);
    std::vector<std::thread> threads;
    for (auto &w : workers_) threads.emplace_back([this, &w] { work(*w); });
    for (std::thread &t : threads) t.join();
    setHaltHook(nullptr);
    book_.end(ticksSince(clock_.timeBase));
  }

  // Steps of every worker so far; the half steps at the floor of a cut-off task are counted once.
  std::int64_t steps() const {
    std::int64_t total = 0;
    for (const auto &w : workers_) {
      total += w->tally.steps(*w->state);
    }
    return total;
  }

  // Tasks made by cuts so far in this run.
  std::int64_t cuts() const { return cutCount_; }

private:
  struct Worker;
  using Book = TaskBook<Worker *>;  // a task's runner: the worker that holds it

  struct Worker {
    ParallelSearch *search = nullptr;
    std::unique_ptr<State> state;  // own word, square index and step counter
    std::unique_ptr<Rules> rules;  // the program's rules, writing to `results`
    TextFile results;              // the current task's result file
    typename Book::Iterator task;  // the task it holds (when `holding`)
    bool holding = false;          // it holds a task
    bool running = false;          // it is inside the explorer loop
    WorkerTally<State> tally;      // its index top, steps and length extremes
  };

  // The program's rules with the periodic call of the parallel search.
  struct WorkerProfile : Rules {
    Worker *worker;
    void checkIn(State &) { worker->search->checkIn(*worker); }
  };

  // Every 1000 steps: the cheap test first (an atomic flag and the clock), the lock only when a
  // save is due or running, a worker waits for work or the search has halted.
  void checkIn(Worker &w) {
    ++w.tally.checkIns;
    if (!attention_.load(std::memory_order_relaxed) &&
        ticksSince(lastSaveTick_.load(std::memory_order_relaxed)) < SAVE_INTERVAL_MS) {
      return;
    }
    std::unique_lock guard(mutex_);
    for (;;) {
      if (halted_) waitForever(guard);
      if (saving_) {
        park(guard);
      } else if (ticksSince(lastSaveTick_.load()) >= SAVE_INTERVAL_MS) {
        save(guard);
      } else {
        break;
      }
    }
    if (hungry()) cut(w);
    updateAttention();
  }

  // A worker's life: take a ready task, enter its word, run it to its floor, give it back done.
  void work(Worker &w) {
    WorkerProfile profile{*w.rules, &w};
    for (;;) {
      std::unique_lock guard(mutex_);
      ++idle_;
      if (!book_.anyReady() && holding_ == 0) {
        finished_ = true;
        taskReady_.notify_all();
      }
      updateAttention();
      taskReady_.wait(guard, [&] { return book_.anyReady() || finished_ || halted_; });
      --idle_;
      if (halted_) waitForever(guard);
      if (!book_.anyReady()) return;
      w.task = book_.take(&w);
      w.holding = true;
      ++holding_;
      updateAttention();
      guard.unlock();

      enterTask(w);
      guard.lock();
      resume_.wait(guard, [&] { return !saving_ || halted_; });
      if (halted_) waitForever(guard);
      w.running = true;
      ++running_;
      guard.unlock();

      const bool halfStep = explore(profile, *w.state);
      const std::int64_t bytes = book_.closeResults(w.results);  // on the disk before done
      guard.lock();
      leaveTask(w, halfStep, bytes);
      parkedChanged_.notify_all();
    }
  }

  // Replays the task's word into the worker's index and opens its result file.
  void enterTask(Worker &w) {
    enterTaskWord(*w.state, w.tally.top, w.task->word, w.task->floor);
    book_.openResults(w.results, *w.task);
  }

  // Under the lock, after the loop ended at the task's floor.
  void leaveTask(Worker &w, bool halfStep, std::int64_t bytes) {
    w.tally.taskEnded(*w.state, halfStep, programFloor());
    w.running = false;
    --running_;
    w.holding = false;
    --holding_;
    book_.finish(w.task, bytes);
  }

  // Idle workers outnumber the tasks that wait for them.
  bool hungry() const { return static_cast<std::size_t>(idle_) > book_.readyCount(); }

  void updateAttention() {
    attention_.store(saving_ || halted_ || hungry(), std::memory_order_relaxed);
  }

  // Cuts the worker's task at the middle of its path, when it has a pending letter there:
  // the upper part stays, the lower part becomes a ready task right after it in the list.
  void cut(Worker &w) {
    State &s = *w.state;
    const std::int32_t n = s.word.length;
    const std::int32_t k = cutDepth(s.word.letters, n, s.floor);
    if (k == 0) return;
    book_.cutOff(w.task, taskWordText(s, k), s.floor);
    s.floor = k;
    ++cutCount_;
    taskReady_.notify_one();
  }

  // A running worker waits at its periodic call while another one saves.
  void park(std::unique_lock<std::mutex> &guard) {
    ++parked_;
    parkedChanged_.notify_all();
    resume_.wait(guard, [&] { return !saving_ || halted_; });
    --parked_;
  }

  // Waits until every running worker is parked, then writes the state and the progress line.
  void save(std::unique_lock<std::mutex> &guard) {
    saving_ = true;
    updateAttention();
    ++parked_;
    parkedChanged_.wait(guard, [&] { return parked_ == running_ || halted_; });
    if (halted_) waitForever(guard);
    book_.save(ticksSince(clock_.timeBase), [this](auto &task, TaskRecord &record) {
      const Worker *w = task.runner;
      if (!w->running) return;
      record.word = taskWordText(*w->state);
      record.floor = w->state->floor;
      record.resultBytes = book_.resultsOnDisk(w->results);
    });
    lastSaveTick_.store(static_cast<std::int32_t>(GetTickCount()));
    printProgressLine();
    --parked_;
    saving_ = false;
    updateAttention();
    resume_.notify_all();
  }

  // The progress line: the longest and the shortest word length over all workers since the
  // previous line, then every worker's extremes start again from its current length.
  void printProgressLine() {
    std::int32_t longest = -1, shortest = INT32_MAX;
    for (auto &w : workers_) w->tally.takeExtremes(*w->state, w->running, longest, shortest);
    words::printProgressLine(longest, shortest);
  }

  [[noreturn]] void waitForever(std::unique_lock<std::mutex> &guard) {
    for (;;) resume_.wait(guard);
  }

  // The halt hook: every other worker stops at its next periodic call or wait. Of two workers
  // that halt at once only the first prints its line; the other one waits without a word.
  static void haltEverything() {
    ParallelSearch *search = active_;
    std::unique_lock guard(search->mutex_);
    if (search->halted_) search->waitForever(guard);
    search->halted_ = true;
    search->updateAttention();
    search->taskReady_.notify_all();
    search->resume_.notify_all();
    search->parkedChanged_.notify_all();
  }

  inline static ParallelSearch *active_ = nullptr;  // the search the halt hook stops

  std::int32_t programFloor() const { return book_.programFloor(); }

  std::vector<std::unique_ptr<Worker>> workers_;
  CheckpointClock clock_{};  // elapsed search time and the last save

  std::mutex mutex_;                           // guards everything below but the atomics
  std::condition_variable taskReady_;          // a task is ready, or the search has ended
  std::condition_variable resume_;             // a save has ended
  std::condition_variable parkedChanged_;      // a running worker parked or left its task
  Book book_;                                  // the tasks not yet merged
  std::int64_t cutCount_ = 0;                  // tasks made by cuts
  int idle_ = 0;                               // workers waiting for a task
  int holding_ = 0;                            // workers holding a task
  int running_ = 0;                            // workers inside the explorer loop
  int parked_ = 0;                             // running workers paused for a save
  bool saving_ = false;                        // a save waits for the workers or writes
  bool halted_ = false;                        // a stop message was printed: everything waits
  bool finished_ = false;                      // no task is left
  std::atomic<bool> attention_{false};         // a worker's periodic call must take the lock
  std::atomic<std::int32_t> lastSaveTick_{0};  // tick count of the last save
};

}  // namespace words
