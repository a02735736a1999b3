// The depth-first search on several processes over MPI, on one machine or many that share the
// working directory: the same tasks, cuts, files and messages as the search on several threads
// (core/parallel/ParallelSearch.h), so that a run saved by one resumes under the other.
//
// Rank 0 coordinates: it holds the task list (core/parallel/TaskBook.h), hands ready tasks to idle
// workers, asks running workers for cuts while workers are idle, saves the whole state every
// 30000 ms, merges the result files and prints the progress line. Every other rank is a worker
// with its own word and square index, running the program's own explorer loop on one task at a
// time; it looks for the coordinator's messages only at its periodic call (every 1000 steps),
// never inside the loop.
//
// Messages (point to point, one tag per kind; MPI keeps the order of the messages between two
// ranks, which the bookkeeping below relies on):
//   coordinator -> worker: START (the program's shared data), TASK (a task record), CUT
//     (request), PAUSE, RESUME, HALT, SPEAK (the answer to the first HALTED), FINISH;
//   worker -> coordinator: DONE (its task reached the floor: result bytes on the disk), CUT
//     REPLY (the lower part's word and floor, or none), PAUSED (the running task's word, floor
//     and result bytes on the disk, or none; the worker's length extremes), HALTED (a stop
//     message was printed), FINISHED (the worker's steps).
// A save pauses every worker, so that every word and result file stands between two steps.
// A halt on any rank makes every rank wait; a run-time error ends its rank, and MPI then ends
// the job with that status.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

// MPI for the life of the program: started first in main, ended after a normal end.
class MpiSession {
public:
  MpiSession(int &argc, char **&argv) {
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
  }
  ~MpiSession() { MPI_Finalize(); }
  MpiSession(const MpiSession &) = delete;
  MpiSession &operator=(const MpiSession &) = delete;
  int rank() const { return rank_; }
  int size() const { return size_; }

private:
  int rank_ = 0;
  int size_ = 1;
};

// One message: a few numbers whose meaning depends on the kind, and a word (or other bytes).
struct MpiMessage {
  enum Kind : int {
    START = 1,
    TASK,
    CUT,
    PAUSE,
    RESUME,
    HALT,
    SPEAK,
    FINISH,
    DONE,
    CUT_REPLY,
    PAUSED,
    HALTED,
    FINISHED
  };
  static constexpr int VALUES = 5;
  std::int64_t value[VALUES]{};
  std::string word;
};

// Sends a message; the small ones go out at once, a word waits for the receiver to take it.
inline void sendMessage(int to, MpiMessage::Kind kind, const MpiMessage &m = {}) {
  std::vector<char> buffer(sizeof m.value + m.word.size());
  std::memcpy(buffer.data(), m.value, sizeof m.value);
  std::memcpy(buffer.data() + sizeof m.value, m.word.data(), m.word.size());
  MPI_Send(buffer.data(), static_cast<int>(buffer.size()), MPI_BYTE, to, kind, MPI_COMM_WORLD);
}

// Takes the next message from `from` (or any rank) when there is one: its kind, or 0.
inline int takeMessage(int from, MpiMessage &m, int &source) {
  int flag = 0;
  MPI_Status status;
  MPI_Iprobe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
  if (!flag) return 0;
  int bytes = 0;
  MPI_Get_count(&status, MPI_BYTE, &bytes);
  std::vector<char> buffer(static_cast<std::size_t>(bytes));
  MPI_Recv(buffer.data(), bytes, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  std::memcpy(m.value, buffer.data(), sizeof m.value);
  m.word.assign(buffer.data() + sizeof m.value, buffer.size() - sizeof m.value);
  source = status.MPI_SOURCE;
  return status.MPI_TAG;
}

constexpr std::uint32_t POLL_PAUSE_US = 50;

// Waits for the next message. A blocking receive would keep a core busy while a rank waits
// (for work, for a save, or for ever after a halt), so the wait polls with short real sleeps.
inline int awaitMessage(int from, MpiMessage &m, int &source) {
  for (;;) {
    if (const int kind = takeMessage(from, m, source)) return kind;
    pauseRealMicroseconds(POLL_PAUSE_US);
  }
}

template <class Rules, class Traits, class Index = SquareIndex<Traits>> class MpiSearch {
public:
  using State = SearchState<Traits, Index>;
  using MakeRules = std::function<Rules(TextFile &results)>;
  // The program's data that every worker needs (the base words, a bound table), sent whole
  // from the coordinator once it has read them.
  struct SharedBlock {
    void *data;
    std::size_t size;
  };

  MpiSearch(const MpiSession &session, ParallelFiles files, std::int32_t programFloor,
            MakeRules makeRules, std::vector<SharedBlock> shared)
      : session_(session), book_(files, programFloor, Traits::capacity), shared_(std::move(shared)),
        state_(std::make_unique<State>()), ranks_(static_cast<std::size_t>(session.size())) {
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
    book_.start(resultList, taskWordText(*state_), clock_.loadedElapsed);
  }

  // Resumes the run saved in the state file, with this job's number of workers.
  void resumeFromState(TextFile *resultList) {
    std::int32_t top = registeredTop(*state_);
    setLoadedClock(clock_, book_.resume(resultList, *state_, top));
  }

  // The coordinator's part: runs every task to its floor on the workers, then appends the last
  // results to the result list and removes the state.
  void run() {
    MpiMessage start;
    for (const SharedBlock &block : shared_)
      start.word.append(static_cast<const char *>(block.data), block.size);
    for (int r = 1; r < session_.size(); ++r) sendMessage(r, MpiMessage::START, start);
    resumeClock(clock_);
    bool changed = true;  // a message came: tasks to hand out or cuts to ask for, perhaps
    while (!finished()) {
      if (!saving_) {
        if (changed) {
          handOut();
          askForCuts();
        }
        if (ticksSince(clock_.lastSaveTick) >= SAVE_INTERVAL_MS) beginSave();
      }
      // The clock is read between messages too: with every worker busy, none may come.
      MpiMessage m;
      int source = 0;
      const int kind = takeMessage(MPI_ANY_SOURCE, m, source);
      changed = kind != 0;
      if (changed) {
        receive(kind, source, m);
      } else {
        pauseRealMicroseconds(POLL_PAUSE_US);
      }
    }
    for (int r = 1; r < session_.size(); ++r) sendMessage(r, MpiMessage::FINISH);
    for (int r = 1; r < session_.size(); ++r) {
      MpiMessage m;
      int source = 0;
      awaitMessage(r, m, source);
      steps_ += m.value[0];
    }
    book_.end(ticksSince(clock_.timeBase));
  }

  // A worker's part: takes the shared data, then runs the tasks it is given until the search
  // has finished.
  void work() {
    MpiMessage m;
    if (awaitCoordinator(m) != MpiMessage::START) return;
    std::size_t at = 0;
    for (const SharedBlock &block : shared_) {
      std::memcpy(block.data, m.word.data() + at, block.size);
      at += block.size;
    }
    for (;;) {
      switch (awaitCoordinator(m)) {
      case MpiMessage::TASK:
        runTask(m);
        break;
      case MpiMessage::CUT:  // asked while its task was ending
        sendMessage(0, MpiMessage::CUT_REPLY);
        break;
      case MpiMessage::PAUSE:
        pause(false);
        break;
      case MpiMessage::FINISH: {
        MpiMessage finished;
        finished.value[0] = steps();
        sendMessage(0, MpiMessage::FINISHED, finished);
        return;
      }
      default:
        break;
      }
    }
  }

  // Tasks made by cuts so far in this run (on the coordinator).
  std::int64_t cuts() const { return cutCount_; }

  // Steps of this worker, or on the coordinator after run() of every worker; the half steps
  // at the floor of a cut-off task are counted once.
  std::int64_t steps() const {
    if (coordinator()) return steps_;
    return tally_.steps(*state_);
  }

private:
  using Book = TaskBook<int>;  // a task's runner: the worker's rank, or 0 for nobody

  // What the coordinator knows of a worker.
  struct Rank {
    typename Book::Iterator task;  // the task it holds (when `holding`)
    bool holding = false;
    bool asked = false;       // a cut request waits for its reply
    TaskRecord paused;        // its task as the last pause found it
    bool pausedTask = false;  // the last pause found a task running
  };

  // The program's rules with the periodic call of the worker.
  struct WorkerProfile : Rules {
    MpiSearch *search;
    void checkIn(State &) { search->checkIn(); }
  };

  // ---- the coordinator

  bool finished() const { return !saving_ && holding_ == 0 && asked_ == 0 && !book_.anyReady(); }

  // Every idle worker gets a ready task while there are any.
  void handOut() {
    for (int r = 1; r < session_.size() && book_.anyReady(); ++r) {
      Rank &rank = ranks_[static_cast<std::size_t>(r)];
      if (rank.holding) continue;
      rank.task = book_.take(r);
      rank.holding = true;
      ++holding_;
      MpiMessage m;
      m.value[0] = rank.task->id;
      m.value[1] = rank.task->floor;
      m.value[2] = rank.task->resultBytes;
      m.word = rank.task->word;
      sendMessage(r, MpiMessage::TASK, m);
    }
  }

  // Idle workers that no ready task or pending cut will serve: as many running workers are
  // asked for a cut, taken in turn.
  void askForCuts() {
    const int workers = session_.size() - 1;
    std::int64_t wanted = static_cast<std::int64_t>(workers - holding_) -
                          static_cast<std::int64_t>(book_.readyCount()) - asked_;
    for (int tried = 0; tried < workers && wanted > 0; ++tried) {
      nextVictim_ = nextVictim_ % workers + 1;
      Rank &rank = ranks_[static_cast<std::size_t>(nextVictim_)];
      if (!rank.holding || rank.asked) continue;
      rank.asked = true;
      ++asked_;
      --wanted;
      sendMessage(nextVictim_, MpiMessage::CUT);
    }
  }

  void beginSave() {
    saving_ = true;
    pausesLeft_ = session_.size() - 1;
    longest_ = -1;
    shortest_ = INT32_MAX;
    for (int r = 1; r < session_.size(); ++r) sendMessage(r, MpiMessage::PAUSE);
  }

  void receive(int kind, int source, MpiMessage &m) {
    Rank &rank = ranks_[static_cast<std::size_t>(source)];
    switch (kind) {
    case MpiMessage::DONE:
      book_.finish(rank.task, m.value[0]);
      rank.holding = false;
      --holding_;
      break;
    case MpiMessage::CUT_REPLY:
      rank.asked = false;
      --asked_;
      // The reply comes before the DONE of the task it cut, so the worker still holds it.
      if (!m.word.empty()) {
        book_.cutOff(rank.task, std::move(m.word), static_cast<std::int32_t>(m.value[0]));
        ++cutCount_;
      }
      break;
    case MpiMessage::PAUSED:
      rank.pausedTask = m.value[0] != 0;
      if (rank.pausedTask) {
        rank.paused.floor = static_cast<std::int32_t>(m.value[1]);
        rank.paused.resultBytes = m.value[2];
        rank.paused.word = std::move(m.word);
      }
      longest_ = std::max(longest_, static_cast<std::int32_t>(m.value[3]));
      shortest_ = std::min(shortest_, static_cast<std::int32_t>(m.value[4]));
      if (--pausesLeft_ == 0) endSave();
      break;
    case MpiMessage::HALTED:
      sendMessage(source, MpiMessage::SPEAK);
      for (int r = 1; r < session_.size(); ++r) {
        if (r != source) sendMessage(r, MpiMessage::HALT);
      }
      sleepForever();
    default:
      break;
    }
  }

  // Every worker stands between two steps: the state is written whole, then the workers go on.
  void endSave() {
    book_.save(ticksSince(clock_.timeBase), [this](auto &task, TaskRecord &record) {
      const Rank &rank = ranks_[static_cast<std::size_t>(task.runner)];
      // A worker pauses only inside the explorer loop or between tasks, and every task it held
      // before the pause is running or reported done by then.
      if (!rank.pausedTask) return;
      record.word = rank.paused.word;
      record.floor = rank.paused.floor;
      record.resultBytes = rank.paused.resultBytes;
    });
    clock_.lastSaveTick = static_cast<std::int32_t>(GetTickCount());
    printProgressLine(longest_, shortest_);
    for (int r = 1; r < session_.size(); ++r) sendMessage(r, MpiMessage::RESUME);
    saving_ = false;
  }

  // ---- a worker

  int awaitCoordinator(MpiMessage &m) {
    int source = 0;
    const int kind = awaitMessage(0, m, source);
    if (kind == MpiMessage::HALT) sleepForever();
    return kind;
  }

  void runTask(MpiMessage &m) {
    task_.id = m.value[0];
    task_.floor = static_cast<std::int32_t>(m.value[1]);
    task_.resultBytes = m.value[2];
    task_.word = std::move(m.word);
    State &s = *state_;
    enterTaskWord(s, tally_.top, task_.word, task_.floor);
    book_.openResults(results_, task_);
    WorkerProfile profile{*rules_, this};
    const bool halfStep = explore(profile, s);
    MpiMessage done;
    done.value[0] = book_.closeResults(results_);  // on the disk before done
    tally_.taskEnded(s, halfStep, book_.programFloor());
    sendMessage(0, MpiMessage::DONE, done);
  }

  // Every 1000 steps: the coordinator's messages, if any came.
  void checkIn() {
    ++tally_.checkIns;
    MpiMessage m;
    int source = 0;
    while (const int kind = takeMessage(0, m, source)) {
      if (kind == MpiMessage::CUT) cut();
      if (kind == MpiMessage::PAUSE) pause(true);
      if (kind == MpiMessage::HALT) sleepForever();
    }
  }

  // Cuts the task at the middle of its path when it has a pending letter there: the upper
  // part stays, the lower part goes to the coordinator.
  void cut() {
    State &s = *state_;
    MpiMessage reply;
    const std::int32_t k = cutDepth(s.word.letters, s.word.length, s.floor);
    if (k > 0) {
      reply.value[0] = s.floor;
      reply.word = taskWordText(s, k);
      s.floor = k;
    }
    sendMessage(0, MpiMessage::CUT_REPLY, reply);
  }

  // Tells the coordinator where this worker stands and waits until the save is written; the
  // length extremes start again from the current length.
  void pause(bool running) {
    State &s = *state_;
    MpiMessage m;
    std::int32_t longest = -1, shortest = INT32_MAX;
    tally_.takeExtremes(s, running, longest, shortest);
    if (running) {
      m.value[0] = 1;
      m.value[1] = s.floor;
      m.value[2] = book_.resultsOnDisk(results_);
      m.word = taskWordText(s);
    }
    m.value[3] = longest;
    m.value[4] = shortest;
    sendMessage(0, MpiMessage::PAUSED, m);
    MpiMessage resume;
    while (awaitCoordinator(resume) != MpiMessage::RESUME) {
    }
  }

  // The halt hook: a worker tells the coordinator, which stops every other worker; the
  // coordinator stops them itself. Then the halting rank prints its line and waits. Of two
  // workers that halt at once only the first the coordinator hears of prints: the other one
  // has been sent HALT, and waits without a word.
  static void haltEverything() {
    MpiSearch *search = active_;
    if (!search->coordinator()) {
      sendMessage(0, MpiMessage::HALTED);
      MpiMessage m;
      while (search->awaitCoordinator(m) != MpiMessage::SPEAK) {
      }
      return;
    }
    for (int r = 1; r < search->session_.size(); ++r) sendMessage(r, MpiMessage::HALT);
  }

  inline static MpiSearch *active_ = nullptr;  // the search the halt hook stops

  const MpiSession &session_;
  Book book_;  // the coordinator's tasks not yet merged; the files' rules on a worker
  std::vector<SharedBlock> shared_;
  std::unique_ptr<State> state_;  // a worker's word and index; the coordinator's checkpoint
  std::unique_ptr<Rules> rules_;  // a worker's rules, writing to `results_`
  CheckpointClock clock_{};       // the coordinator's elapsed search time and last save

  std::vector<Rank> ranks_;  // the coordinator's view of every worker (entry 0 unused)
  int holding_ = 0;          // workers holding a task
  std::int64_t asked_ = 0;   // cut requests waiting for their replies
  int nextVictim_ = 0;       // the last worker asked for a cut
  bool saving_ = false;      // the workers are being paused for a save
  int pausesLeft_ = 0;       // workers yet to report for the save
  std::int32_t longest_ = -1, shortest_ = INT32_MAX;  // extremes reported for the save
  std::int64_t steps_ = 0;                            // every worker's steps, at the end
  std::int64_t cutCount_ = 0;                         // tasks made by cuts

  TaskRecord task_;           // a worker's current task
  TextFile results_;          // its result file
  WorkerTally<State> tally_;  // its index top, steps and length extremes
};

}  // namespace words
