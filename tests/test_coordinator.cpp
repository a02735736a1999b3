// A model of the parallel search's protocol, run in one process: a small search on a few
// workers whose every move (hand-out, split request and reply, pause, save, end, kill) is picked
// at random from a seed, and which, killed at random, resumes from its last state with another
// number of workers; at every save a second run resumes from a copy of the state as well. Each
// worker is a thread of its own running the real explorer loop, but only one of them moves at a
// time: the scheduler hands a baton to one worker, which runs until its next periodic call or
// the end of its task and hands it back. So every run is one reproducible interleaving of its
// seed, and every one must end with the sequential run's result list, byte for byte, and its
// step count as the workers' tallies count it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SearchStart.h"
#include "TestSupport.h"
#include "engine/CheckpointFile.h"
#include "engine/Explorer.h"
#include "parallel/Coordinator.h"
#include "parallel/TaskBook.h"
#include "parallel/TaskSplit.h"
#include "parallel/TaskState.h"
#include "parallel/TaskWord.h"
#include "parallel/ThreadSearch.h"

using namespace words;
using namespace testing_support;

namespace {

using ModelTraits = EngineTraits<200, 211, true>;
using ModelState = SearchState<ModelTraits>;
constexpr std::int32_t PROGRAM_FLOOR = 0;

// Records every word that reaches `target` letters as a result line ("word/aCount") in its
// result file and gives the position up there.
struct ModelRules {
  static constexpr std::int32_t errorLength = 150;
  static constexpr std::int32_t aCountShift = 0;
  static constexpr const char *checkpointName = "unused-model-test.txt";
  static constexpr std::int32_t target = 30;

  TextFile *results;

  bool admits(std::int32_t n, std::int32_t aCount) const { return 3 * aCount <= n + 2; }
  bool cuts(const ModelState &s, std::int32_t n) {
    if (n - 1 < target) return false;
    for (std::int32_t i = 1; i < n; ++i) writeChar(*results, cellChar(s.word.letters[i]));
    writeChar(*results, '/');
    writeInteger(*results, s.aCount);
    writeLineEnd(*results);
    flushFile(*results);
    return true;
  }
};

const std::string START = "1\r\n.\r\n0\r\n";

struct Sequential {
  std::string list;
  std::int64_t steps = 0;
};

// The search on one thread, as the sequential program runs it.
Sequential sequentialRun() {
  TempDir dir;
  struct Counting : ModelRules {
    std::int64_t checkIns = 0;
    void checkIn(ModelState &) { ++checkIns; }
  };
  TickSourceGuard clock;
  auto s = startFrom<ModelState>(START, PROGRAM_FLOOR);
  TextFile results;
  openWrite(results, dir.file("list.txt"));
  Counting profile{{&results}};
  explore(profile, *s);
  closeFile(results);
  return {readFile(dir.file("list.txt")), STEPS_PER_SAVE_CALL * profile.checkIns + s->stepCounter};
}

// A worker unwinds its explorer loop with this when its run is killed.
struct Killed {};

// Who moves: the scheduler or one worker.
class Baton {
public:
  static constexpr int SCHEDULER = -1;

  // The scheduler lets worker `w` move and waits until it hands the baton back.
  void move(int w) {
    std::unique_lock guard(mutex_);
    turn_ = w;
    changed_.notify_all();
    changed_.wait(guard, [&] { return turn_ == SCHEDULER; });
  }

  // Worker `w` hands the baton back and waits for its next turn.
  void handBack(int w) {
    std::unique_lock guard(mutex_);
    turn_ = SCHEDULER;
    changed_.notify_all();
    changed_.wait(guard, [&] { return turn_ == w; });
  }

  void awaitTurn(int w) {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return turn_ == w; });
  }

  void finalHandBack() {
    std::unique_lock guard(mutex_);
    turn_ = SCHEDULER;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = SCHEDULER;
};

// How a save waits for the workers: for every rank, each of which reports whether it runs
// (the ranks of an MPI job), or for the workers inside the explorer loop only, a worker that
// ends its task meanwhile reporting that (threads).
enum class SaveStyle { EveryWorker, RunningWorkers };

// ---- the fake transport

// The files of a model run in `dir`.
struct ModelFiles {
  std::string dir;
  std::string state, parts, list;
  explicit ModelFiles(const std::string &d)
      : dir(d), state(d + "/state.jobs"), parts(d + "/list.parts"), list(d + "/list.txt") {}
  ParallelFiles parallel() const { return {state.c_str(), parts.c_str()}; }
};

struct Worker {
  std::unique_ptr<ModelState> state = std::make_unique<ModelState>();
  TextFile results;  // its task's result file
  WorkerTally<ModelState> tally;
  TaskRecord task;         // the task it holds, as handed out
  bool holding = false;    // it holds a task
  bool started = false;    // its explorer loop runs the task
  bool atCheckIn = false;  // it stands at a periodic call
  bool running = false;    // the coordinator knows it runs its task
  bool entered = false;    // the coordinator knows it entered its task's word
  bool reported = false;   // it reported for the save under way
  bool ended = false;      // its loop reached the task's floor and handed the baton back
  bool halfStep = false;
  std::int64_t bytes = 0;  // its ended task's result bytes
  std::thread thread;
};

// One run of the model from a state on the disk (or the fresh start) until it ends or is
// killed. `carried` are the steps the runs before it made that count (see stepsAtSave).
class ModelRun {
public:
  ModelRun(const ModelFiles &files, int workers, std::uint32_t seed, SaveStyle style)
      : files_(files),
        coordinator_(files.parallel(), PROGRAM_FLOOR, ModelTraits::capacity, workers),
        random_(seed), style_(style) {
    for (int w = 0; w < workers; ++w) {
      workers_.push_back(std::make_unique<Worker>());
      workers_.back()->state->index.prepareSquareIndex(workers_.back()->state->word.letters);
    }
  }

  ~ModelRun() {
    over_ = true;
    for (int w = 0; w < workerCount(); ++w) {
      if (!worker(w).thread.joinable()) continue;
      baton_.move(w);
      worker(w).thread.join();
      if (worker(w).results.fd >= 0) closeFile(worker(w).results);
    }
    if (list_.fd >= 0) closeFile(list_);
  }

  void startFresh() {
    writeFile(files_.dir + "/start.txt", START);
    ModelState &s = *worker(0).state;
    loadCheckpoint(s, (files_.dir + "/start.txt").c_str(), PROGRAM_FLOOR);
    openWrite(list_, files_.list);
    worker(0).tally.top = registeredTop(s);
    coordinator_.book().start(&list_, taskWordText(s), 0, 0);
  }

  void resume() {
    openAppend(list_, files_.list);
    ModelState &s = *worker(0).state;
    std::int32_t &top = worker(0).tally.top;
    coordinator_.book().resume(&list_, [&](const TaskRecord &task) {
      return enterTaskWord(s, top, task.word, task.floor, true);
    });
  }

  // Called after every save with the steps that count as of the save.
  std::function<void(std::int64_t)> onSave;

  // Runs until the end (true) or a kill (false); a save begins with `saveChance` per move.
  bool run(std::int64_t carried, double killChance, double saveChance) {
    carried_ = carried;
    saveChance_ = saveChance;
    for (int w = 0; w < workerCount(); ++w) {
      coordinator_.wantWork(w);
      worker(w).thread = std::thread([this, w] { work(w); });
    }
    for (;;) {
      if (coordinator_.allReported()) {
        endSave();
        continue;
      }
      if (coordinator_.finished()) {
        coordinator_.end(0);
        closeFile(list_);
        return true;
      }
      if (chance(killChance)) {
        killed_ = true;
        return false;
      }
      if (coordinator_.canHandOut() && chance(0.7)) handOut();
      if (coordinator_.splitWanted() && chance(0.5)) askForSplit();
      if (!coordinator_.saving() && chance(saveChance_)) beginSave();
      if (!moveSomeone() && !coordinator_.allReported()) {
        // Nobody can move: the hand-out the scheduler held back must happen now.
        if (!coordinator_.canHandOut()) {
          std::string views;
          for (int w = 0; w < workerCount(); ++w) {
            const Worker &me = worker(w);
            views += " [" + std::to_string(w) + (me.holding ? " holding" : "") +
                     (me.started ? " started" : "") + (me.atCheckIn ? " check-in" : "") +
                     (coordinator_.asked(w) ? " asked" : "") +
                     (worker(w).reported ? " reported" : "") + "]";
          }
          ADD_FAILURE() << "the protocol is stuck: saving " << coordinator_.saving() << ", ready "
                        << coordinator_.book().anyReady() << " style "
                        << (style_ == SaveStyle::EveryWorker) << views;
          return true;
        }
        handOut();
      }
    }
  }

  std::int64_t steps() const {
    std::int64_t total = carried_;
    for (const auto &w : workers_) total += w->tally.steps(*w->state);
    return total;
  }
  std::int64_t splits() const { return coordinator_.splits(); }
  std::int64_t stepsAtLastSave() const { return stepsAtLastSave_; }

private:
  int workerCount() const { return static_cast<int>(workers_.size()); }
  Worker &worker(int w) { return *workers_[static_cast<std::size_t>(w)]; }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // The program's rules with the periodic call of the model: the baton goes back.
  struct Profile : ModelRules {
    ModelRun *run;
    int w;
    void checkIn(ModelState &) {
      Worker &me = run->worker(w);
      ++me.tally.checkIns;
      me.atCheckIn = true;
      run->baton_.handBack(w);
      me.atCheckIn = false;
      if (run->killed_ || run->over_) throw Killed{};
    }
  };

  // A worker's thread: every turn it takes runs its task from where it stands.
  void work(int w) {
    Worker &me = worker(w);
    Profile profile{{&me.results}, this, w};
    baton_.awaitTurn(w);
    for (;;) {
      if (killed_ || over_) break;
      enterTaskWord(*me.state, me.tally.top, me.task.word, me.task.floor);
      coordinator_.book().openResults(me.results, me.task);
      me.started = true;
      try {
        me.halfStep = explore(profile, *me.state);
      } catch (const Killed &) {
        break;
      }
      me.bytes = coordinator_.book().closeResults(me.results, me.task);
      me.tally.taskEnded(*me.state, me.halfStep, PROGRAM_FLOOR);
      me.started = false;
      me.ended = true;
      baton_.handBack(w);
    }
    baton_.finalHandBack();
  }

  void handOut() {
    std::vector<int> idle;
    for (int w = 0; w < workerCount(); ++w) {
      if (!worker(w).holding && !worker(w).ended) idle.push_back(w);
    }
    if (idle.empty()) return;
    const int w = idle[static_cast<std::size_t>(pick(static_cast<int>(idle.size())))];
    worker(w).task = coordinator_.take(w);
    worker(w).holding = true;
    worker(w).entered = false;
    // A rank starts at once; a thread when it first moves (outside a save).
    if (style_ == SaveStyle::EveryWorker) startRunning(w);
  }

  // A split request, to the worker the coordinator picks (as both transports ask).
  void askForSplit() { coordinator_.nextToAsk(); }

  void startRunning(int w) {
    coordinator_.run(w);
    worker(w).running = true;
  }

  void beginSave() {
    int reports = 0;
    for (int w = 0; w < workerCount(); ++w) {
      reports += style_ == SaveStyle::EveryWorker || worker(w).running;
      worker(w).reported = false;
    }
    coordinator_.beginSave(reports);
  }

  // The worker's report for the save: where its running task stands, and its length extremes.
  void report(int w) {
    Worker &me = worker(w);
    me.reported = true;
    Coordinator::Lengths lengths{-1, INT32_MAX};
    me.tally.takeExtremes(*me.state, me.started, lengths.longest, lengths.shortest);
    if (!me.started) {
      coordinator_.pause(w, nullptr, lengths);
      return;
    }
    const TaskRecord record =
        runningRecord(*me.state, coordinator_.book().resultsOnDisk(me.results));
    coordinator_.pause(w, &record, lengths);
  }

  // A worker's reply to a split request at its periodic call.
  void replyToSplit(int w) {
    std::string word;
    std::int32_t floor = 0;
    if (splitRunningTask(*worker(w).state, word, floor)) {
      coordinator_.split(w, std::move(word), floor);
    } else {
      coordinator_.noSplit(w);
    }
  }

  // One worker that can move moves: false when none can.
  bool moveSomeone() {
    std::vector<int> movers;
    for (int w = 0; w < workerCount(); ++w) {
      const Worker &me = worker(w);
      const bool parked = coordinator_.saving() && worker(w).reported;
      const bool mustReport = coordinator_.saving() && !worker(w).reported &&
                              (style_ == SaveStyle::EveryWorker || me.running);
      if (me.holding && !parked && (me.started || !coordinator_.saving() || mustReport)) {
        movers.push_back(w);
      } else if (!me.holding && (coordinator_.asked(w) || mustReport)) {
        movers.push_back(w);
      }
    }
    if (movers.empty()) return false;
    const int w = movers[static_cast<std::size_t>(pick(static_cast<int>(movers.size())))];
    Worker &me = worker(w);
    if (!me.holding) {
      // An idle worker answers what came: a request for a task it no longer has, a pause.
      if (coordinator_.asked(w)) coordinator_.noSplit(w);
      if (coordinator_.saving() && !worker(w).reported && style_ == SaveStyle::EveryWorker) {
        report(w);
      }
      return true;
    }
    if (me.atCheckIn) {
      if (coordinator_.asked(w)) replyToSplit(w);
      if (coordinator_.saving() && !worker(w).reported) {
        report(w);
        return true;
      }
    }
    if (!me.running) startRunning(w);
    if (me.started && !me.entered) {
      coordinator_.entered(w);
      me.entered = true;
    }
    baton_.move(w);
    if (me.ended) {
      me.ended = false;
      me.holding = false;
      me.running = false;
      coordinator_.finish(w, me.bytes);
      coordinator_.wantWork(w);
      if (coordinator_.saving() && !worker(w).reported && style_ == SaveStyle::RunningWorkers) {
        me.reported = true;
        coordinator_.pause(w, nullptr, {-1, INT32_MAX});
      }
    }
    return true;
  }

  // The steps that count as of a save: every worker's tally, less the step that each worker at
  // its periodic call has counted but not made (the counter is reset after the call), less
  // one for every running task in the state: its resume makes that step again.
  std::int64_t stepsAtSave() {
    std::int64_t total = carried_;
    for (int w = 0; w < workerCount(); ++w) {
      Worker &me = worker(w);
      total += me.tally.steps(*me.state);
      if (me.atCheckIn) total -= STEPS_PER_SAVE_CALL + 1;
    }
    return total;
  }

  void endSave() {
    coordinator_.endSave(0);
    stepsAtLastSave_ = stepsAtSave();
    if (onSave) onSave(stepsAtLastSave_);
  }

  ModelFiles files_;
  Coordinator coordinator_;
  std::mt19937 random_;
  SaveStyle style_;
  Baton baton_;
  std::vector<std::unique_ptr<Worker>> workers_;
  TextFile list_;
  std::int64_t carried_ = 0;
  double saveChance_ = 0;
  std::int64_t stepsAtLastSave_ = 0;
  bool killed_ = false;
  bool over_ = false;
};

// Copies the files of a model run from one directory into another.
void copyRun(const std::string &from, const std::string &to) {
  namespace fs = std::filesystem;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

struct Chain {
  std::int64_t runs = 0;   // model runs, kills and resumes included
  std::int64_t saves = 0;  // saves of the first chain
  std::int64_t kills = 0;
  std::int64_t splits = 0;
};

// Runs the model from `files` (a fresh start or a saved state) to its end, killed with
// `killChance` per move and resumed each time with another worker count, and checks the end.
void runChain(const ModelFiles &files, bool fresh, std::int64_t carried, std::mt19937 &random,
              double killChance, const Sequential &expected, Chain &chain,
              const std::function<void(std::int64_t)> &onSave) {
  for (;;) {
    const int workers = std::uniform_int_distribution<int>(1, 5)(random);
    const SaveStyle style = random() % 2 ? SaveStyle::EveryWorker : SaveStyle::RunningWorkers;
    SCOPED_TRACE("run " + std::to_string(chain.runs) + " on " + std::to_string(workers) +
                 " workers");
    ++chain.runs;
    bool ended = false;
    std::int64_t steps = 0, atSave = carried;
    {
      ModelRun run(files, workers, static_cast<std::uint32_t>(random()), style);
      if (fresh) {
        run.startFresh();
      } else {
        run.resume();
      }
      run.onSave = onSave;
      ended = run.run(carried, killChance, onSave ? 0.02 : 0.005);
      steps = run.steps();
      chain.splits += run.splits();
      if (run.stepsAtLastSave() != 0) atSave = run.stepsAtLastSave();
    }
    if (ended) {
      EXPECT_EQ(readFile(files.list), expected.list);
      EXPECT_EQ(steps, expected.steps);
      EXPECT_FALSE(fileExists(files.state)) << "the state outlives the end";
      return;
    }
    ++chain.kills;
    fresh = false;
    carried = atSave;
  }
}

}  // namespace

// The model of every seed ends as the sequential run did, however it was interleaved, saved,
// killed and resumed: the same result list and the same steps. The counts show it did move.
TEST(Coordinator, ModelRunsOfManySeedsEndAsTheSequentialRun) {
  // Every task's result file is flushed to the disk when the task ends, thousands of times
  // here: the scratch directories go to a memory file system where there is one.
  struct stat shm {};
  if (::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0) {
    ::setenv("TMPDIR", "/dev/shm", 1);
  }
  const Sequential expected = sequentialRun();
  ASSERT_GT(expected.steps / STEPS_PER_SAVE_CALL, 100) << "the search is too small to split";
  TickSourceGuard clock;
  Chain total;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TempDir dir;
    const ModelFiles files(dir.path());
    Chain chain;
    int forks = 0;
    // At every save, a second run resumes from a copy of that state with its own workers.
    const auto fork = [&](std::int64_t steps) {
      ++chain.saves;
      TempDir copy;
      copyRun(files.dir, copy.path());
      const ModelFiles copied(copy.path());
      std::mt19937 forkRandom(seed * 1000 + static_cast<std::uint32_t>(++forks));
      Chain forked;
      SCOPED_TRACE("resumed from save " + std::to_string(forks));
      runChain(copied, false, steps, forkRandom, 0.0, expected, forked, {});
      chain.splits += forked.splits;
    };
    runChain(files, true, 0, random, 0.004, expected, chain, fork);
    total.runs += chain.runs;
    total.saves += chain.saves;
    total.kills += chain.kills;
    total.splits += chain.splits;
  }
  EXPECT_GT(total.saves, 20);
  EXPECT_GT(total.kills, 3);
  EXPECT_GT(total.splits, 200);
  std::printf("model: %lld runs, %lld saves, %lld kills, %lld splits\n",
              static_cast<long long>(total.runs), static_cast<long long>(total.saves),
              static_cast<long long>(total.kills), static_cast<long long>(total.splits));
}

// The threads' search of the model, on real threads: its step total (every worker's tally, the
// half steps at a split task's floor counted once) and its result list are the sequential run's.
TEST(Coordinator, ThreadsCountTheSequentialSteps) {
  const Sequential expected = sequentialRun();
  for (const int jobs : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(jobs) + " threads");
    TempDir dir;
    const ModelFiles files(dir.path());
    writeFile(dir.file("start.txt"), START);
    TickSourceGuard clock;
    ThreadSearch<ModelRules, ModelTraits> threads(jobs, files.parallel(), PROGRAM_FLOOR,
                                                  [](TextFile &r) { return ModelRules{&r}; });
    loadCheckpoint(threads.firstState(), dir.file("start.txt").c_str(), PROGRAM_FLOOR);
    TextFile list;
    openWrite(list, files.list);
    threads.startFromCheckpoint(&list, 0);
    threads.run();
    closeFile(list);
    EXPECT_EQ(threads.steps(), expected.steps);
    EXPECT_EQ(readFile(files.list), expected.list);
    if (jobs > 1) {
      EXPECT_GT(threads.splits(), 0);
    }
  }
}
