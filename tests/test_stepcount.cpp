// The step count of a search in the explorers' end reports: the steps of the explorer loop from
// the search's first start to its end, as searchcount counts them, whatever the restarts,
// kills, worker counts and transports; and "unknown" where the count kept beside a checkpoint
// is not that checkpoint's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// A search the tests count: how its directory is prepared, its stage and its files.
struct CountedSearch {
  const char *what;
  void (*prepare)(const TempDir &);
  int stage;
  const char *program;     // the sequential program, and the name of its end report
  const char *checkpoint;  // its checkpoint
  const char *state;       // its parallel state
};

// The late stage1 checkpoint with its count: the steps from there on are the search's.
void prepareCountedLateStage1(const TempDir &dir) {
  prepareLateStage1(dir);
  writeStepsSideFile(dir, "save.txt", "0");
}

// A new seed (no side file): the search's step 0.
void prepareSmallSeed(const TempDir &dir) { prepareSeed(dir, "basicword1.txt", "basicword2.txt"); }

const CountedSearch SEARCHES[] = {
    {"stage1 from a late checkpoint", prepareCountedLateStage1, 1, "stage1", "save.txt",
     "save.txt.jobs"},
    {"seed 1 + 2", prepareSmallSeed, 2, "stage2", "save1.txt", "save1.txt.jobs"},
};

// The sequential program of the search.
Command sequential(const CountedSearch &search) {
  return {search.stage == 1 ? STAGE1_BIN : STAGE2_BIN, {}};
}

RunResult run(const Command &command, const TempDir &dir) {
  return runProgram(command.first, command.second, dir.path(), "", 300000);
}

class StepCount : public ::testing::Test {
protected:
  void SetUp() override {
    if (SEARCHCOUNT_BIN.empty()) GTEST_SKIP() << "searchcount was not built (no MPI found)";
  }
  // Prepares `dir` for the search and returns searchcount's steps for it.
  static std::string prepared(const CountedSearch &search, const TempDir &dir) {
    search.prepare(dir);
    return searchcountSteps(dir, search.stage);
  }
};

}  // namespace

TEST_F(StepCount, EveryFormOfTheSearchCountsTheStepsOfSearchcount) {
  for (const CountedSearch &search : SEARCHES) {
    struct Form {
      std::string what;
      Command command;
    };
    std::vector<Form> forms = {{"sequential", sequential(search)},
                               {"--jobs 3", parallelCommand(Transport::Threads, search.stage, 3)}};
    if (transportMissing(Transport::Mpi).empty())
      forms.push_back({"3 ranks", parallelCommand(Transport::Mpi, search.stage, 3)});
    for (const Form &form : forms) {
      SCOPED_TRACE(std::string(search.what) + ", " + form.what);
      TempDir dir;
      const std::string want = prepared(search, dir);
      const RunResult ended = run(form.command, dir);
      ASSERT_EQ(ended.exitStatus, 0) << ended.output;
      EXPECT_EQ(endSteps(dir, search.program), want);
    }
  }
}

// Killed again and again at random moments, resumed on other worker counts, and ended on the
// other transport: every step is counted once.
TEST_F(StepCount, AParallelRunKilledAndResumedElsewhereCountsEveryStepOnce) {
  SKIP_WITHOUT_FAST_CLOCK();
  if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
  if (!transportMissing(Transport::Mpi).empty()) GTEST_SKIP() << transportMissing(Transport::Mpi);
  struct Kills {
    Transport killed, ended;
    std::string rate;
    int maxDelayMs;
    KillAfter after;
  };
  const Kills kills[] = {
      {Transport::Threads, Transport::Mpi, "1000", 80, KillAfter::FirstSave},
      {Transport::Mpi, Transport::Threads, MPI_CLOCK_RATE, 700, KillAfter::Start}};
  std::mt19937 rng(20270103);
  for (const CountedSearch &search : SEARCHES) {
    for (const Kills &k : kills) {
      SCOPED_TRACE(std::string(search.what) + ", killed on " + transportName(k.killed));
      TempDir dir;
      const std::string want = prepared(search, dir);
      // the last run, to the end and without strace, on the other transport
      const ParallelCommand command = [&](int workers, const std::vector<std::string> &strace) {
        return parallelCommand(strace.empty() ? k.ended : k.killed, search.stage, workers, {},
                               strace);
      };
      EXPECT_GT(killAndResume(command, dir, k.rate, 4, k.maxDelayMs, rng, search.state, k.after),
                3);
      EXPECT_EQ(endSteps(dir, search.program), want);
    }
  }
}

// The sequential program killed after saves, then resumed by itself or by the threads, which
// start from its checkpoint and the count beside it.
TEST_F(StepCount, ASequentialRunKilledAfterItsSavesCountsEveryStepOnce) {
  SKIP_WITHOUT_FAST_CLOCK();
  std::mt19937 rng(3);
  for (const CountedSearch &search : SEARCHES) {
    for (const bool threadsEnd : {false, true}) {
      SCOPED_TRACE(std::string(search.what) + (threadsEnd ? ", ended on 3 threads" : ""));
      TempDir dir;
      const std::string want = prepared(search, dir);
      const Command program = sequential(search);
      int saved = 0;
      for (int kill = 0; kill < 4; ++kill) {
        const FastClock clock("1000");  // a save every 30 ms
        RunningProgram running(program.first, program.second, dir.path());
        if (!running.waitForOutput("\r\n", 20000)) break;  // ended before a save
        running.waitForExit(static_cast<int>(rng() % 60));
        running.kill();
        if (!fileExists(dir.file(std::string(search.program) + ".end"))) ++saved;
      }
      EXPECT_GT(saved, 0) << "no run was killed after a save";
      EXPECT_TRUE(fileExists(dir.file(std::string(search.checkpoint) + ".steps")));
      const RunResult ended =
          run(threadsEnd ? parallelCommand(Transport::Threads, search.stage, 3) : program, dir);
      ASSERT_EQ(ended.exitStatus, 0) << ended.output;
      EXPECT_EQ(endSteps(dir, search.program), want);
    }
  }
}

// A count that is not the checkpoint's is not taken: the search's steps are unknown.
TEST_F(StepCount, ACountThatIsNotTheCheckpointsGivesUnknown) {
  struct Case {
    const char *what;
    void (*prepare)(const TempDir &);
  };
  const Case cases[] = {
      {"a side file of another checkpoint",
       [](const TempDir &dir) {
         prepareLateStage1(dir);
         const std::string other(64, 'f');
         writeFile(dir.file("save.txt.steps"), "100\r\n" + other + "\r\n90\r\n" + other + "\r\n");
       }},
      {"a side file that is no count",
       [](const TempDir &dir) {
         prepareLateStage1(dir);
         writeStepsSideFile(dir, "save.txt", "12x");
       }},
      {"a late checkpoint without a side file", prepareLateStage1},
      {"a parallel state of the layout without steps",
       [](const TempDir &dir) {
         prepareLateStage1(dir);
         writeStepsSideFile(dir, "save.txt", "0");
         writeFile(dir.file("save.txt.jobs"), lateOpenTaskState(0));
       }},
  };
  for (const Case &c : cases) {
    for (const bool threads : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (threads ? ", --jobs 2" : ""));
      TempDir dir;
      c.prepare(dir);
      if (!threads && fileExists(dir.file("save.txt.jobs"))) continue;  // refused beside it
      const Command command =
          threads ? parallelCommand(Transport::Threads, 1, 2) : Command{STAGE1_BIN, {}};
      const RunResult ended = run(command, dir);
      ASSERT_EQ(ended.exitStatus, 0) << ended.output;
      EXPECT_EQ(endSteps(dir, "stage1"), "unknown");
    }
  }
}

// seedmake begins a new search: the count beside the checkpoint it replaces goes, so the seed's
// search counts from step 0 even when that count named the same bytes.
TEST_F(StepCount, ANewSeedCountsFromZero) {
  TempDir dir;
  const std::string want = prepared(SEARCHES[1], dir);
  writeStepsSideFile(dir, "save1.txt", "123");
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, dir.path()).exitStatus,
            0);
  EXPECT_FALSE(somethingAt(dir.file("save1.txt.steps")));
  const RunResult ended = run(sequential(SEARCHES[1]), dir);
  ASSERT_EQ(ended.exitStatus, 0) << ended.output;
  EXPECT_EQ(endSteps(dir, "stage2"), want);
}
