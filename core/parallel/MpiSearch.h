// The depth-first search on several processes over MPI, on one machine or many that share the
// working directory: the same tasks, splits, files and messages as the search on several threads
// (core/parallel/ThreadSearch.h), so that a run saved by one resumes under the other.
//
// Rank 0 coordinates: it runs the coordinator (core/parallel/Coordinator.h) from the workers'
// messages, which decides who gets which task, whom to ask for a split, when to save and when
// the run has ended; rank 0 sends what it decides, writes the state and prints the progress
// line. Every other rank is a worker with its own word and square index, running the program's
// own explorer loop on one task at a time; it looks for rank 0's messages only at its periodic
// call (every 1000 steps), never inside the loop. The messages and their payloads are those of
// core/parallel/MpiTransport.h.
//
// A save pauses every worker, so that every word and result file stands between two steps.
// A halt on any rank makes every rank wait; a run-time error ends its rank, and MPI then ends
// the job with that status.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

namespace words {

template <class Rules, class Traits, class Index = SquareIndex<Traits>> class MpiSearch {
public:
  using State = SearchState<Traits, Index>;
  using MakeRules = std::function<Rules(TextFile &results)>;

  // `shared`: the program's data that every worker needs, sent whole from rank 0 once it has
  // read them.
  MpiSearch(const MpiSession &session, ParallelFiles files, std::int32_t programFloor,
            MakeRules makeRules, MpiShared shared)
      : session_(session),
        coordinator_(files, programFloor, Traits::capacity, std::max(1, session.size() - 1)),
        shared_(std::move(shared)), state_(std::make_unique<State>()) {
    state_->index.prepareSquareIndex(state_->word.letters);
    if (!coordinator()) rules_ = std::make_unique<Rules>(makeRules(results_));
    active_ = this;
    setHaltHook(&MpiSearch::haltEverything);
  }
  ~MpiSearch() { setHaltHook(nullptr); }

  bool coordinator() const { return session_.rank() == 0; }

  // The coordinator's search state, into which the program loads its checkpoint.
  State &firstState() { return *state_; }

  // A new run from the checkpoint loaded into firstState(): one task, the whole search.
  void startFromCheckpoint(TextFile *resultList) {
    clock_ = state_->clock;
    book().start(resultList, taskWordText(*state_), clock_.loadedElapsed);
  }

  // Resumes the run saved in the state file, with this job's number of workers.
  void resumeFromState(TextFile *resultList) {
    std::int32_t top = registeredTop(*state_);
    setLoadedClock(clock_, book().resume(resultList, [&](const TaskRecord &task) {
      return enterTaskWord(*state_, top, task.word, task.floor, true);
    }));
  }

  // The coordinator's part: runs every task to its floor on the workers, then appends the last
  // results to the result list and removes the state.
  void run() {
    for (int r = 1; r < session_.size(); ++r) sendStart(r, shared_);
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
      changed = takeMessage(ANY_RANK, m);
      if (changed) {
        receive(m);
      } else {
        pauseBetweenPolls();
      }
    }
    for (int r = 1; r < session_.size(); ++r) sendSignal(r, MpiKind::FINISH);
    for (int r = 1; r < session_.size(); ++r) {
      const MpiMessage m = awaitMessage(r);
      if (m.kind != MpiKind::FINISHED) unexpectedMessage(m);
      coordinator_.addSteps(decodeFinished(m));
    }
    coordinator_.end(ticksSince(clock_.timeBase));
  }

  // A worker's part: takes the shared data, then runs the tasks it is given until the search
  // has finished.
  void work() {
    MpiMessage m = awaitCoordinator();
    if (m.kind != MpiKind::START) unexpectedMessage(m);
    shared_.unpack(m.payload);
    for (;;) {
      m = awaitCoordinator();
      switch (m.kind) {
      case MpiKind::TASK:
        runTask(decodeTask(m));
        break;
      case MpiKind::SPLIT:  // asked while its task was ending
        sendSplitReply(0, {});
        break;
      case MpiKind::PAUSE:
        pause(false);
        break;
      case MpiKind::FINISH:
        sendFinished(0, steps());
        return;
      default:
        unexpectedMessage(m);
      }
    }
  }

  // Tasks made by splits so far in this run (on the coordinator).
  std::int64_t splits() const { return coordinator_.splits(); }

  // Steps of this worker, or on the coordinator after run() of every worker; the half steps
  // at the floor of a split task are counted once.
  std::int64_t steps() const {
    if (coordinator()) return coordinator_.steps();
    return tally_.steps(*state_);
  }

private:
  // The program's rules with the periodic call of the worker.
  struct WorkerProfile : Rules {
    MpiSearch *search;
    void checkIn(State &) { search->checkIn(); }
  };

  TaskBook &book() { return coordinator_.book(); }
  int workers() const { return coordinator_.workers(); }
  static int rankOf(int worker) { return worker + 1; }
  static int workerOf(int rank) { return rank - 1; }

  // ---- the coordinator

  // Every waiting worker gets a ready task while there are any; a rank starts its task at once.
  void handOut() {
    while (coordinator_.canHandOut()) {
      const int w = coordinator_.nextWaiting();
      if (w == Coordinator::NOBODY) break;
      sendTask(rankOf(w), coordinator_.take(w));
      coordinator_.run(w);
    }
  }

  void askForSplits() {
    for (int w = coordinator_.nextToAsk(); w != Coordinator::NOBODY; w = coordinator_.nextToAsk()) {
      sendSignal(rankOf(w), MpiKind::SPLIT);
    }
  }

  // Every worker reports, busy or not: its report is the only news of where it stands.
  void beginSave() {
    coordinator_.beginSave(workers());
    for (int r = 1; r < session_.size(); ++r) sendSignal(r, MpiKind::PAUSE);
  }

  void receive(const MpiMessage &m) {
    const int w = workerOf(m.source);
    switch (m.kind) {
    case MpiKind::DONE:
      coordinator_.finish(w, decodeDone(m));
      coordinator_.wantWork(w);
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
      if (coordinator_.pause(w, report.running ? &report.task : nullptr,
                             {report.longest, report.shortest})) {
        endSave();
      }
      break;
    }
    case MpiKind::HALTED:
      coordinator_.halt();
      sendSignal(m.source, MpiKind::SPEAK);
      for (int r = 1; r < session_.size(); ++r) {
        if (r != m.source) sendSignal(r, MpiKind::HALT);
      }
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
    for (int r = 1; r < session_.size(); ++r) sendSignal(r, MpiKind::RESUME);
  }

  // ---- a worker

  MpiMessage awaitCoordinator() {
    MpiMessage m = awaitMessage(0);
    if (m.kind == MpiKind::HALT) sleepForever();
    return m;
  }

  void runTask(const TaskRecord &task) {
    State &s = *state_;
    enterTaskWord(s, tally_.top, task.word, task.floor);
    book().openResults(results_, task);
    WorkerProfile profile{*rules_, this};
    const bool halfStep = explore(profile, s);
    const std::int64_t bytes = book().closeResults(results_);  // on the disk before done
    tally_.taskEnded(s, halfStep, book().programFloor());
    sendDone(0, bytes);
  }

  // Every 1000 steps: the coordinator's messages, if any came. A running worker is sent only a
  // split request, a pause or a halt.
  void checkIn() {
    ++tally_.checkIns;
    MpiMessage m;
    while (takeMessage(0, m)) {
      switch (m.kind) {
      case MpiKind::SPLIT:
        split();
        break;
      case MpiKind::PAUSE:
        pause(true);
        break;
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
    sendSplitReply(0, reply);
  }

  // Tells the coordinator where this worker stands and waits until the save is written (only
  // RESUME, or a halt, comes meanwhile); the length extremes start again from the current
  // length.
  void pause(bool running) {
    State &s = *state_;
    PauseReport report;
    tally_.takeExtremes(s, running, report.longest, report.shortest);
    if (running) {
      report.running = true;
      report.task = runningRecord(s, book().resultsOnDisk(results_));
    }
    sendPaused(0, report);
    const MpiMessage resume = awaitCoordinator();
    if (resume.kind != MpiKind::RESUME) unexpectedMessage(resume);
  }

  // The halt hook: a worker tells the coordinator, which stops every other worker; the
  // coordinator stops them itself. Then the halting rank prints its line and waits. Of two
  // workers that halt at once only the first the coordinator hears of prints: the other one
  // has been sent HALT, and waits without a word. Whatever else comes meanwhile was sent before
  // the coordinator heard of the halt and is passed over.
  static void haltEverything() {
    MpiSearch *search = active_;
    if (!search->coordinator()) {
      sendSignal(0, MpiKind::HALTED);
      while (search->awaitCoordinator().kind != MpiKind::SPEAK) {
      }
      return;
    }
    search->coordinator_.halt();
    for (int r = 1; r < search->session_.size(); ++r) sendSignal(r, MpiKind::HALT);
  }

  inline static MpiSearch *active_ = nullptr;  // the search the halt hook stops

  const MpiSession &session_;
  Coordinator coordinator_;       // rank 0's tasks and view of every worker; a worker's file rules
  MpiShared shared_;              // the program's data that every worker needs
  std::unique_ptr<State> state_;  // a worker's word and index; the coordinator's checkpoint
  std::unique_ptr<Rules> rules_;  // a worker's rules, writing to `results_`
  CheckpointClock clock_{};       // the coordinator's elapsed search time and last save

  TextFile results_;          // a worker's current task's result file
  WorkerTally<State> tally_;  // its index top, steps and length extremes
};

}  // namespace words
