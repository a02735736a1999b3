// The depth-first search on several processes over MPI, on one machine or many that share the
// working directory: the same tasks, splits, files and messages as the search on several threads
// (core/parallel/ThreadSearch.h), so that a run saved by one resumes under the other.
//
// Every rank searches, so that a job of P ranks takes P cores and no more: rank 0's main thread
// coordinates, and a second thread of rank 0 is a worker beside the ranks 1 .. P - 1. Worker w
// is rank w (worker 0 is rank 0's thread). The coordinator (core/parallel/Coordinator.h) runs
// from the workers' messages and decides who gets which task, whom to ask for a split, when to
// save and when the run has ended; rank 0's main thread sends what it decides, writes the state
// and prints the progress line. Every worker has its own word and square index, running the
// program's own explorer loop on one task at a time; it looks for the coordinator's messages
// only at its periodic call (every 1000 steps), never inside the loop. The messages and their
// payloads are those of core/parallel/MpiTransport.h; a worker rank's go over MPI, rank 0's
// worker's through its local link (core/parallel/WorkerLink.h), and the worker's side is
// written once against the link.
//
// A save pauses every worker, so that every word and result file stands between two steps.
// A halt on any rank or thread makes every worker wait; a run-time error ends its rank (rank 0
// too when its worker thread meets it), and MPI then ends the job with that status. A rank that
// can no longer reach its peer ends the job with 205: the watch of core/parallel/MpiTransport.h
// runs inside the transport's calls, from the start message to the last FINISHED.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "engine/Checkpoint.h"
#include "engine/Explorer.h"
#include "engine/Search.h"
#include "files/Platform.h"
#include "files/TextFile.h"
#include "files/UTypes.h"
#include "parallel/Coordinator.h"
#include "parallel/MpiTransport.h"
#include "parallel/TaskBook.h"
#include "parallel/TaskSplit.h"
#include "parallel/TaskWord.h"
#include "parallel/WorkerLink.h"
#include "parallel/WorkerTime.h"

namespace words {

template <class Rules, class Traits, class Index = SquareIndex<Traits>> class MpiSearch {
public:
  using State = SearchState<Traits, Index>;
  using MakeRules = std::function<Rules(TextFile &results)>;

  // `shared`: the program's data that every worker needs, sent whole from rank 0 once it has
  // read them (rank 0's worker reads them in place).
  MpiSearch(const MpiSession &session, ParallelFiles files, std::int32_t programFloor,
            MakeRules makeRules, MpiShared shared)
      : session_(session), coordinator_(files, programFloor, Traits::capacity, session.size()),
        shared_(std::move(shared)) {
    worker_ = std::make_unique<Worker>(coordinator() ? static_cast<WorkerLink &>(local_) : mpiLink_,
                                       files, programFloor, makeRules);
    active_ = this;
    setHaltHook(&MpiSearch::haltEverything);
  }
  ~MpiSearch() { setHaltHook(nullptr); }

  bool coordinator() const { return session_.rank() == 0; }

  // The search state of rank 0's worker, into which the program loads its checkpoint (on
  // rank 0, before run() starts that worker's thread).
  State &firstState() { return worker_->state(); }

  // A new run from the checkpoint loaded into firstState(): one task, the whole search.
  // `stepsBefore`: the steps of the search before the checkpoint, or STEPS_UNKNOWN.
  void startFromCheckpoint(TextFile *resultList, std::int64_t stepsBefore) {
    State &s = firstState();
    clock_ = s.clock;
    worker_->top() = registeredTop(s);
    book().start(resultList, taskWordText(s), clock_.loadedElapsed, stepsBefore);
  }

  // Resumes the run saved in the state file, with this job's number of workers.
  void resumeFromState(TextFile *resultList) {
    State &s = firstState();
    std::int32_t &top = worker_->top();
    setLoadedClock(clock_, book().resume(resultList, [&](const TaskRecord &task) {
      return enterTaskWord(s, top, task.word, task.floor, true);
    }));
  }

  // The coordinator's part, on rank 0's main thread: runs every task to its floor on the
  // workers (rank 0's own on a thread started here), then appends the last results to the
  // result list, runs `beforeRemoval` and removes the state.
  void run(const std::function<void()> &beforeRemoval = {}) {
    const MpiMessage start = startMessage(shared_);
    for (int r = 1; r < session_.size(); ++r) postMessage(r, start);
    startPeerWatch(session_);
    std::thread localWorker([this] { worker_->work(); });
    for (int w = 0; w < workers(); ++w) coordinator_.wantWork(w);
    resumeClock(clock_);
    bool changed = true;  // a message came: tasks to hand out or splits to ask for, perhaps
    while (!coordinator_.finished()) {
      if (!coordinator_.saving()) {
        if (changed) {
          handOut();
          askForSplits();
        }
        if (coordinator_.saveDue(ticksSince(clock_.lastSaveTick))) beginSave();
      }
      // The clock is read between messages too: with every worker busy, none may come.
      MpiMessage m;
      const bool stillOut = postedStillOut();
      changed = local_.collect(m) || takeMessage(ANY_RANK, m);
      if (changed) {
        receive(m);
      } else if (coordinator_.saving() || coordinator_.waiting() > 0 || stillOut) {
        pauseBetweenPolls();  // a worker waits for the news, or for a message posted to it
      } else {
        pauseWhileAllBusy();
      }
    }
    signalAll(MpiKind::FINISH);
    for (int w = 0; w < workers(); ++w) {
      const MpiMessage m = w == 0 ? local_.awaitWorker() : awaitMessage(w);
      if (m.kind != MpiKind::FINISHED) unexpectedMessage(m);
      coordinator_.addSteps(decodeFinished(m));
    }
    stopPeerWatch();
    completePosted();
    localWorker.join();
    coordinator_.end(ticksSince(clock_.timeBase), beforeRemoval);
    worker_->time().report(0);
  }

  // A worker rank's part: takes the shared data, then runs the tasks it is given until the
  // search has finished.
  void work() {
    MpiMessage m = worker_->awaitCoordinator();
    if (m.kind != MpiKind::START) unexpectedMessage(m);
    shared_.unpack(m.payload);
    startPeerWatch(session_);
    worker_->work();
    stopPeerWatch();
    worker_->time().report(session_.rank());
  }

  // The steps of the whole search, those before this run included, on the coordinator once
  // run() has run every task (the end report is written then); STEPS_UNKNOWN when those
  // before are not known.
  std::int64_t totalSteps() const { return coordinator_.totalSteps(); }

  // Tasks made by splits so far in this run (on the coordinator).
  std::int64_t splits() const { return coordinator_.splits(); }

  // Steps of this rank's worker, or on the coordinator after run() of every worker; the half
  // steps at the floor of a split task are counted once.
  std::int64_t steps() const {
    if (coordinator()) return coordinator_.steps();
    return worker_->steps();
  }

private:
  // A worker: a rank's, or rank 0's thread beside the coordinator; the same code for both,
  // over its link.
  class Worker {
  public:
    Worker(WorkerLink &link, ParallelFiles files, std::int32_t programFloor,
           const MakeRules &makeRules)
        : link_(link), files_(files, programFloor, Traits::capacity),
          state_(makeZeroState<State>()) {
      state_->index.prepareSquareIndex(state_->word.letters);
      rules_ = std::make_unique<Rules>(makeRules(results_));
    }

    // Runs the tasks it is given until the search has finished.
    void work() {
      current_ = this;
      for (;;) {
        time_.switchTo(WorkerPhase::wait);
        const MpiMessage m = awaitCoordinator();
        switch (m.kind) {
        case MpiKind::TASK:
          runTask(decodeTask(m));
          break;
        case MpiKind::SPLIT:  // asked while its task was ending
          time_.switchTo(WorkerPhase::finish);
          link_.send(splitReplyMessage({}));
          break;
        case MpiKind::PAUSE:
          time_.switchTo(WorkerPhase::paused);
          pause(false);
          break;
        case MpiKind::FINISH:
          link_.send(finishedMessage(steps()));
          return;
        default:
          unexpectedMessage(m);
        }
      }
    }

    std::int64_t steps() const { return tally_.steps(*state_); }

    // Its search state, and the positions of its index registered: a checkpoint or a saved
    // state is loaded into them before its loop starts.
    State &state() { return *state_; }
    std::int32_t &top() { return tally_.top; }
    WorkerTime &time() { return time_; }

    // `afterPause`: the wait for RESUME, while the coordinator writes the state.
    MpiMessage awaitCoordinator(bool afterPause = false) {
      MpiMessage m = afterPause ? link_.awaitAfterPause() : link_.await();
      if (m.kind == MpiKind::HALT) sleepForever();
      return m;
    }

    // The halt hook on this worker's thread: it tells the coordinator and waits for its word
    // (SPEAK: it prints its line) or a halt of the coordinator's (HALT: another worker
    // prints). Whatever else comes meanwhile was sent before the coordinator heard of the halt
    // and is passed over.
    void halt() {
      link_.send(signalMessage(MpiKind::HALTED));
      while (awaitCoordinator().kind != MpiKind::SPEAK) {
      }
    }

    // The worker whose loop runs on this thread, or nullptr (rank 0's main thread).
    static Worker *current() { return current_; }

  private:
    // The program's rules with the periodic call of the worker.
    struct WorkerProfile : Rules {
      Worker *worker;
      void checkIn(State &) { worker->checkIn(); }
    };

    void runTask(const TaskRecord &task) {
      State &s = *state_;
      time_.switchTo(WorkerPhase::entry);
      enterTaskWord(s, tally_.top, task.word, task.floor);
      files_.openResults(results_, task);
      link_.send(signalMessage(MpiKind::STARTED));
      WorkerProfile profile{*rules_, this};
      time_.switchTo(WorkerPhase::search);
      const bool halfStep = explore(profile, s);
      time_.switchTo(WorkerPhase::results);
      const std::int64_t bytes = files_.closeResults(results_, task);  // on the disk before done
      time_.switchTo(WorkerPhase::finish);
      tally_.taskEnded(s, halfStep, files_.programFloor());
      link_.send(doneMessage(bytes));
    }

    // Every 1000 steps: the coordinator's messages, if any came. A running worker is sent only
    // a split request, a pause or a halt.
    void checkIn() {
      ++tally_.checkIns;
      MpiMessage m;
      while (link_.take(m)) {
        switch (m.kind) {
        case MpiKind::SPLIT: {
          TimedPhase splitting(time_, WorkerPhase::split);
          split();
          break;
        }
        case MpiKind::PAUSE: {
          TimedPhase pausing(time_, WorkerPhase::paused);
          pause(true);
          break;
        }
        case MpiKind::HALT:
          sleepForever();
        default:
          unexpectedMessage(m);
        }
      }
    }

    // Splits the task at the middle of its path when it has a pending letter there: the upper
    // part stays, the lower part goes to the coordinator.
    void split() {
      SplitReply reply;
      splitRunningTask(*state_, reply.word, reply.floor);
      link_.send(splitReplyMessage(reply));
    }

    // Tells the coordinator where this worker stands and waits until the save is written
    // (only RESUME, or a halt, comes meanwhile); the length extremes start again from the
    // current length.
    void pause(bool running) {
      State &s = *state_;
      PauseReport report;
      tally_.takeExtremes(s, running, report.longest, report.shortest);
      report.steps = running ? tally_.stepsAtCheckIn() : tally_.steps(s);
      if (running) {
        report.running = true;
        report.task = runningRecord(s, files_.resultsOnDisk(results_));
      }
      link_.send(pausedMessage(report));
      const MpiMessage resume = awaitCoordinator(true);
      if (resume.kind != MpiKind::RESUME) unexpectedMessage(resume);
    }

    inline static thread_local Worker *current_ = nullptr;  // see current()

    WorkerLink &link_;              // to the coordinator
    TaskBook files_;                // the result files' rules (no task list of its own)
    HeapState<State> state_;        // its word and index
    TextFile results_;              // its current task's result file
    std::unique_ptr<Rules> rules_;  // the program's rules, writing to `results_`
    WorkerTally<State> tally_;      // its index top, steps and length extremes
    WorkerTime time_;               // where its time goes (a build switch, WorkerTime.h)
  };

  TaskBook &book() { return coordinator_.book(); }
  int workers() const { return coordinator_.workers(); }

  // To worker w: rank 0's through the local link, a rank's over MPI.
  void sendTo(int w, const MpiMessage &m) {
    if (w == 0) {
      local_.post(m);
    } else {
      postMessage(w, m);
    }
  }

  // The signal `kind` to every worker.
  void signalAll(MpiKind kind) {
    for (int w = 0; w < workers(); ++w) sendTo(w, signalMessage(kind));
  }

  // ---- the coordinator

  // Every waiting worker gets a ready task while there are any; a worker starts its task at
  // once.
  void handOut() {
    while (coordinator_.canHandOut()) {
      const int w = coordinator_.nextWaiting();
      if (w == Coordinator::NOBODY) break;
      sendTo(w, taskMessage(coordinator_.take(w)));
      coordinator_.run(w);
    }
  }

  void askForSplits() {
    for (int w = coordinator_.nextToAsk(); w != Coordinator::NOBODY; w = coordinator_.nextToAsk()) {
      sendTo(w, signalMessage(MpiKind::SPLIT));
    }
  }

  // Every worker reports, busy or not: its report is the only news of where it stands.
  void beginSave() {
    coordinator_.beginSave(workers());
    signalAll(MpiKind::PAUSE);
  }

  void receive(const MpiMessage &m) {
    const int w = m.source;
    switch (m.kind) {
    case MpiKind::DONE:
      coordinator_.finish(w, decodeDone(m));
      coordinator_.wantWork(w);
      break;
    case MpiKind::STARTED:
      coordinator_.entered(w);
      break;
    case MpiKind::SPLIT_REPLY: {
      SplitReply reply = decodeSplitReply(m);
      if (reply.word.empty()) {
        coordinator_.noSplit(w);
      } else {
        coordinator_.split(w, std::move(reply.word), reply.floor);
      }
      break;
    }
    case MpiKind::PAUSED: {
      const PauseReport report = decodePaused(m);
      coordinator_.noteSteps(report.steps);
      if (coordinator_.pause(w, report.running ? &report.task : nullptr,
                             {report.longest, report.shortest})) {
        endSave();
      }
      break;
    }
    case MpiKind::HALTED:
      coordinator_.halt();
      sendTo(w, signalMessage(MpiKind::SPEAK));
      for (int other = 0; other < workers(); ++other) {
        if (other != w) sendTo(other, signalMessage(MpiKind::HALT));
      }
      completePosted();
      sleepForever();
    default:
      unexpectedMessage(m);
    }
  }

  // Every worker stands between two steps: the state is written whole, then the workers go on.
  void endSave() {
    const Coordinator::Lengths line = coordinator_.endSave(ticksSince(clock_.timeBase));
    clock_.lastSaveTick = static_cast<std::int32_t>(GetTickCount());
    printProgressLine(line.longest, line.shortest);
    signalAll(MpiKind::RESUME);
  }

  // The halt hook: a worker (a rank's, or rank 0's thread) tells the coordinator, which stops
  // every other worker; the coordinator, halting on rank 0's main thread, stops them itself.
  // Then the halting thread prints its line and waits. Of two workers that halt at once only
  // the first the coordinator hears of prints: the other one has been sent HALT, and waits
  // without a word.
  static void haltEverything() {
    MpiSearch *search = active_;
    if (Worker::current() || !search->coordinator()) {
      search->worker_->halt();
      return;
    }
    search->coordinator_.halt();
    search->signalAll(MpiKind::HALT);
    completePosted();
  }

  inline static MpiSearch *active_ = nullptr;  // the search the halt hook stops

  const MpiSession &session_;
  Coordinator coordinator_;         // rank 0's tasks and view of every worker
  MpiShared shared_;                // the program's data that every worker needs
  CheckpointClock clock_{};         // the coordinator's elapsed search time and last save
  LocalLink local_;                 // rank 0: between the coordinator and its worker thread
  MpiLink mpiLink_;                 // a worker rank: to rank 0
  std::unique_ptr<Worker> worker_;  // this rank's worker (rank 0's runs on a thread in run())
};

}  // namespace words
