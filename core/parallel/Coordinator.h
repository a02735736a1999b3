// The parallel search's protocol, written once for every transport.
//
// The parallel search stands in three layers, each using only the one below it:
//   - the task model (TaskSplit.h, TaskWord.h, TaskBook, TaskState, TaskFiles): what a task
//     is, how one is split exactly, the task list in depth-first order with its result files,
//     the state file and the crash order of the files;
//   - the coordinator (this class): who runs which task, when a worker is asked for a split,
//     when a save begins and when it may be written, what the state records of a held task,
//     when the run has ended, and the halt. It owns the task book, each worker's view (what it
//     holds, whether it was asked for a split, its record at the save under way) and the
//     counters. It does no input or output of its own (the task book's files aside) and knows
//     no thread, lock or message;
//   - the transports, which move the workers and carry their news to the coordinator: the
//     threads of one process (ThreadSearch.h), which call it under their mutex, and the ranks
//     of an MPI job (MpiSearch.h over MpiTransport), whose rank 0's main thread calls it for
//     every message.
// A change of policy belongs here, and both transports follow it.
//
// Workers are numbered 0 .. workers() - 1 (in an MPI job rank r's is worker r, worker 0 a
// thread of rank 0 beside the coordinator). A worker
// goes through: wanting (it waits for a task), holding (it was handed one), running (its
// explorer loop runs it; a worker of MPI counts from the hand-out, as it starts at once), and,
// during a save, paused (it reported where its running task stands). Every transition asserts
// what it relies on, so that a transport that breaks the protocol stops in a debug build at
// the first wrong step; and parked <= running <= holding <= workers at every one of them.
//
// Build with -DWORDS_TRACE_TASKS for a trace of the hand-outs, splits, pauses and ends on the
// standard error (off by default, and then no code at all).
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "parallel/TaskBook.h"
#include "parallel/TaskState.h"

namespace words {

class Coordinator {
public:
  static constexpr int NOBODY = TaskBook::NOBODY;

  // The length extremes of a progress line.
  struct Lengths {
    std::int32_t longest;
    std::int32_t shortest;
  };

  Coordinator(ParallelFiles files, std::int32_t programFloor, std::int32_t capacity, int workers);

  // The task list, for the start or resume of a run and the task files.
  TaskBook &book() { return book_; }
  const TaskBook &book() const { return book_; }
  int workers() const { return static_cast<int>(views_.size()); }

  // ---- hand-out: the oldest ready task to a waiting worker, never during a save

  // Worker w holds no task and waits for one.
  void wantWork(int w);
  bool canHandOut() const { return !saving_ && !halted_ && book_.anyReady(); }
  // The first worker that waits, or NOBODY.
  int nextWaiting() const;
  // Hands the oldest ready task to w: its record, as the worker is to enter it.
  const TaskRecord &take(int w);
  // w's explorer loop runs its task from here on.
  void run(int w);
  // w has entered its task's word, and its loop runs: it answers a split request at its next
  // periodic call (threads: with run; MPI: when its STARTED comes, run being the hand-out).
  void entered(int w);

  // ---- splits: while workers wait that no ready task or pending request serves, running
  // workers are asked for a split, one request per waiting worker

  bool splitWanted() const;
  // The next worker to ask, now asked: one that entered its task and has not declined, with
  // the lowest task floor (ties in turn); NOBODY when no request is wanted.
  int nextToAsk();
  bool asked(int w) const { return view(w).asked; }
  // w's reply: the lower part of its task's split (word up to the split depth, the floor its
  // task had), which becomes a ready task, or none.
  void split(int w, std::string word, std::int32_t floor);
  void noSplit(int w);

  // ---- the end of a task: w's task reached its floor, `bytes` of its result file count
  void finish(int w, std::int64_t bytes);

  // ---- saves: every SAVE_INTERVAL_MS the workers are paused, each running one reports where
  // its task stands, and the state is written whole

  bool saveDue(std::int32_t msSinceLastSave) const;
  bool saving() const { return saving_; }
  // A save begins; `reports` workers will report (every rank of an MPI job, whose standing
  // only its report tells; the running workers of the threads, the others standing still).
  void beginSave(int reports);
  // w's report: its running task's record (word, floor, result bytes on the disk), or nullptr
  // for none, with the length extremes it saw. True when it was the last one awaited.
  bool pause(int w, const TaskRecord *running, Lengths lengths);
  bool allReported() const { return saving_ && reportsLeft_ == 0; }
  // Extremes seen by a worker that does not report (threads outside their loop).
  void noteLengths(Lengths lengths);
  // The steps a worker made in this run up to where it stands for the save under way: every
  // worker's are noted once per save (an MPI worker's come with its report).
  void noteSteps(std::int64_t steps) { saveSteps_ += steps; }
  // Writes the state: the book's records, those of the running tasks as reported, and the
  // steps noted. Returns the progress line's extremes; the workers may go on.
  Lengths endSave(std::int32_t elapsed);

  // ---- the end and the halt

  bool finished() const;
  // The run's last save, with every worker's steps added by now, `beforeRemoval`
  // (TaskBook::end) and the removal of its files.
  void end(std::int32_t elapsed, const std::function<void()> &beforeRemoval = {});
  // A stop message is to be printed: true for the first halt, whose worker prints it.
  bool halt();
  bool halted() const { return halted_; }

  // ---- counters
  int waiting() const { return wanting_; }
  int holding() const { return holding_; }
  int running() const { return running_; }
  int parked() const { return parked_; }
  std::int64_t splits() const { return splits_; }
  // Every worker's steps in this run, added as each reports them at the end.
  void addSteps(std::int64_t steps) { steps_ += steps; }
  std::int64_t steps() const { return steps_; }
  // The steps of the whole search, those before this run included, once every worker's are
  // added; STEPS_UNKNOWN when those before cannot be known.
  std::int64_t totalSteps() const;

private:
  struct View {
    TaskBook::Iterator task;  // the task it holds (when `holding`)
    bool wanting = false;     // it waits for a task
    bool holding = false;     // it holds a task
    bool running = false;     // its explorer loop runs the task
    bool asked = false;       // a split request waits for its reply
    bool declined = false;    // it had nothing to split off since it took its task
    bool entered = false;     // it entered its task's word (its loop runs)
    bool reported = false;    // it reported for the save under way
    bool pausedTask = false;  // the report held a running task: `paused` below
    TaskRecord paused;        // that task as the report found it
  };
  View &view(int w);
  const View &view(int w) const;
  void checkCounts() const;
  static bool richer(const View &a, const View &b);

  TaskBook book_;                   // the tasks not yet merged
  std::vector<View> views_;         // every worker as the coordinator knows it
  int wanting_ = 0;                 // workers waiting for a task
  int holding_ = 0;                 // workers holding a task
  int running_ = 0;                 // workers whose loop runs their task
  int parked_ = 0;                  // running workers that reported for the save
  std::int64_t asked_ = 0;          // split requests waiting for their replies
  int lastAsked_ = -1;              // the worker asked last (ties go round from it)
  bool saving_ = false;             // a save waits for its reports
  int reportsLeft_ = 0;             // reports the save still waits for
  Lengths lengths_{-1, INT32_MAX};  // extremes reported for the save
  bool halted_ = false;             // a stop message was printed: everything waits
  std::int64_t splits_ = 0;         // tasks made by splits
  std::int64_t steps_ = 0;          // the workers' steps, as reported at the end
  std::int64_t saveSteps_ = 0;      // the workers' steps noted for the save under way
};

}  // namespace words
