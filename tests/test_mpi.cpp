// stage1-mpi and stage2-mpi under mpirun on this machine, against the sequential programs and
// stage1/stage2 --jobs N: the same result list byte for byte, the same messages and stops, a
// whole job killed at any moment resumed with another number of ranks (or threads) ending in
// the same list. Skipped where the MPI programs were not built.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"
#include "files/TextFile.h"

using namespace testing_support;
using words::runtimeErrorLine;

namespace {

// The sped-up clock of the runs killed at random moments: a save every 1.5 s. Open MPI's start
// keeps up with it; under a clock sped up 300 times a loaded machine made ranks fail in their
// start-up now and then ("exiting improperly"), before the program had done anything.
const std::string MPI_RATE = "20";

class Mpi : public ::testing::Test {
protected:
  void SetUp() override {
    if (STAGE1_MPI_BIN.empty()) GTEST_SKIP() << "the MPI programs were not built (no MPI found)";
  }
};

// stage1-mpi or stage2-mpi on `workers` workers, for killAndResume.
ParallelCommand onRanks(int stage) {
  return [stage](int workers, const std::vector<std::string> &strace) {
    return parallelCommand(Transport::Mpi, stage, workers, {}, strace);
  };
}

RunResult run(const Command &command, const TempDir &dir) {
  return runProgram(command.first, command.second, dir.path(), "", 300000);
}

}  // namespace

TEST_F(Mpi, Stage1ListIsTheSequentialOneByteForByte) {
  const std::string &want = sequentialLateList();
  ASSERT_GT(want.size(), EARLIER_LINES.size()) << "the late checkpoint records no line";
  struct Case {
    int ranks;
    std::vector<std::string> args;
  };
  for (const auto &[ranks, args] :
       {Case{1, {}}, Case{2, {}}, Case{4, {}}, Case{3, {"--plain-index"}}}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks " + (args.empty() ? "" : args[0]));
    TempDir dir;
    prepareLateStage1(dir);
    expectLateStage1Ended(run(mpiJob(STAGE1_MPI_BIN, ranks, args), dir), dir, want);
  }
}

// Every seed's search ends normally; the result list is held and never written, and the
// seed's checkpoint is left as it was.
TEST_F(Mpi, Stage2EndsNormallyAndWritesNothing) {
  for (const auto &[first, second, ranks] : {std::tuple{"basicword1.txt", "basicword2.txt", 4},
                                             std::tuple{"basicword3.txt", "basicword4.txt", 2}}) {
    TempDir dir;
    prepareSeed(dir, first, second);
    const std::string seed = readFile(dir.file("save1.txt"));
    expectSeedEnded(run(mpiJob(STAGE2_MPI_BIN, ranks), dir), dir, seed);
  }
}

// The steps of "N steps" in a count's line, or -1.
static long long stepsIn(const std::string &output) {
  const std::size_t end = output.find(" steps");
  if (end == std::string::npos) return -1;
  const std::size_t begin = output.rfind(' ', end - 1);
  return std::stoll(output.substr(begin + 1, end - begin - 1));
}

// Every step over MPI is counted once: the half steps at a cut-off task's floor are the only
// steps two workers share, so the workers' steps add up to the sequential count.
TEST_F(Mpi, StepsAddUpToTheSequentialCount) {
  for (const auto &[stage, ranks] : {std::pair{"stage1", 4}, std::pair{"stage2", 3}}) {
    SCOPED_TRACE(stage);
    TempDir dir;
    if (std::string(stage) == "stage1") {
      prepareLateStage1(dir);
    } else {
      prepareSeed(dir, "basicword1.txt", "basicword2.txt");
    }
    const RunResult sequential = runProgram(SEARCHCOUNT_BIN, {stage}, dir.path(), "", 300000);
    ASSERT_EQ(sequential.exitStatus, 0) << sequential.output;
    const RunResult mpi = run(mpiJob(SEARCHCOUNT_MPI_BIN, ranks, {stage}), dir);
    ASSERT_EQ(mpi.exitStatus, 0) << mpi.output;
    EXPECT_GT(stepsIn(sequential.output), 0) << sequential.output;
    EXPECT_EQ(stepsIn(mpi.output), stepsIn(sequential.output)) << mpi.output;
    EXPECT_EQ(mpi.output.find(" 0 tasks cut off"), std::string::npos) << "the work was shared";
  }
}

// The whole job killed at random moments under a clock 300 times faster (a save every 100 ms),
// each time resumed with another number of ranks: the list at the end is the uninterrupted
// run's, without a repeated line. (Open MPI's own timers keep up with a clock sped up this
// much; at a thousand times a rank's MPI_Finalize now and then gives up on mpirun, which then
// reports an improper exit.)
TEST_F(Mpi, Stage1KilledAndResumedWithOtherRankCountsEndsWithTheSameList) {
  SKIP_WITHOUT_FAST_CLOCK();
  if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  prepareLateStage1(dir);
  std::mt19937 rng(20261222);
  EXPECT_GT(
      killAndResume(onRanks(1), dir, MPI_RATE, 5, 700, rng, "save.txt.jobs", KillAfter::Start), 3);
  EXPECT_TRUE(readFile(dir.file("first_res.txt")) == sequentialLateList())
      << "the result lists differ";
  EXPECT_FALSE(fileExists(dir.file("save.txt.jobs")));
  EXPECT_FALSE(fileExists(dir.file("first_res.parts")));
}

TEST_F(Mpi, Stage2KilledAndResumedWithOtherRankCountsEndsNormally) {
  SKIP_WITHOUT_FAST_CLOCK();
  if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  prepareSeed(dir, "basicword1.txt", "basicword2.txt");
  std::mt19937 rng(1222);
  EXPECT_GT(
      killAndResume(onRanks(2), dir, MPI_RATE, 2, 300, rng, "save1.txt.jobs", KillAfter::Start), 0);
  EXPECT_FALSE(fileExists(dir.file("save1.txt.jobs")));
}

// A run saved by the threads resumes over MPI and the other way round: the same files.
TEST_F(Mpi, ThreadsAndRanksResumeEachOthersRuns) {
  SKIP_WITHOUT_FAST_CLOCK();
  if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
  // The first run is killed after its first periodic save, or at the latest as it removes its
  // state at its end (strace kills it there, its last state written): a state either way.
  const std::vector<std::string> killAtEnd = killAtCall("unlink,unlinkat", 1, "save.txt.jobs");
  const Command threads = parallelCommand(Transport::Threads, 1, 3);
  const Command ranks = parallelCommand(Transport::Mpi, 1, 3);
  // the MPI job first on one worker, under a clock its start keeps up with (MPI_RATE)
  const struct {
    Command first;
    std::string rate;
    Command then;
  } orders[] = {{parallelCommand(Transport::Threads, 1, 3, {}, killAtEnd), "1000", ranks},
                {parallelCommand(Transport::Mpi, 1, 1, {}, killAtEnd), MPI_RATE, threads}};
  for (const auto &[first, rate, then] : orders) {
    SCOPED_TRACE(first.first + " then " + then.first);
    TempDir dir;
    prepareLateStage1(dir);
    {
      FastClock clock(rate);
      RunningProgram program(first.first, first.second, dir.path());
      if (!program.waitForOutput("\r\n", 60000)) {
        ASSERT_TRUE(program.waitForExit(1000)) << "neither a save nor the end came";
      }
      for (const Process &p : processesIn(dir)) ::kill(p.pid, SIGKILL);
      program.kill();
      ASSERT_TRUE(eventually([&] { return processesIn(dir).empty(); }, 10000));
    }
    ASSERT_TRUE(fileExists(dir.file("save.txt.jobs"))) << "killed after its first save";
    const RunResult result = run(then, dir);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_TRUE(readFile(dir.file("first_res.txt")) == sequentialLateList());
    EXPECT_FALSE(fileExists(dir.file("save.txt.jobs")));
  }
}

// The stops come as in stage1/stage2 --jobs N: a run-time error ends the job with the same
// report and status, a halt on any rank (the coordinator at start-up, a worker in its search)
// prints the same line once and leaves every rank waiting.
TEST_F(Mpi, StopsAreThoseOfTheThreads) {
  struct Case {
    const char *name;
    bool stage2;
    std::string file, content;  // the file changed from a working directory that runs
  };
  const std::string squared(3215, 'a');
  const Case cases[] = {
      {"a missing base word", false, "basicword3.txt", ""},
      {"a bad base word", true, "basicword2.txt", "abx"},
      {"a bad letter", false, "save.txt", "3\r\nbxb\r\n0\r\n"},
      {"a square in the seed", true, "save1.txt", "6\r\nabcabc\r\n0\r\n"},
      {"a missing result list", true, "first_res.txt", ""},
      {"a state of another layout", false, "save.txt.jobs", "parallel search\r\n"},
      {"a state with a bad letter", false, "save.txt.jobs",
       "parallel search state\r\n0\r\n0\r\n1\r\n1\r\n0 0 0 0\r\n3\r\nbxb\r\n"},
      {"an overlong word in a worker", false, "basicword*", squared},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string outputs[2];
    int statuses[2];
    for (const bool mpi : {false, true}) {
      TempDir dir;
      KillLeftovers leftovers{dir};
      prepareSeed(dir, "basicword1.txt", "basicword2.txt");
      writeFile(dir.file("save.txt"), FRESH_START);
      if (c.file == "basicword*") {
        for (int r = 1; r <= 4; ++r)
          writeFile(dir.file("basicword" + std::to_string(r) + ".txt"), c.content);
      } else if (c.content.empty()) {
        ::unlink(dir.file(c.file).c_str());
      } else {
        writeFile(dir.file(c.file), c.content);
      }
      const Command command = mpi ? mpiJob(c.stage2 ? STAGE2_MPI_BIN : STAGE1_MPI_BIN, 3)
                                  : Command{c.stage2 ? STAGE2_BIN : STAGE1_BIN, jobsArgs(2)};
      RunningProgram program(command.first, command.second, dir.path());
      // a stop prints one line: a halt then waits, a run-time error has ended the program
      EXPECT_TRUE(program.waitForOutput("\r\n", 120000));
      const bool report = program.output().find("Runtime error ") != std::string::npos;
      if (mpi && !report && !program.waitForExit(3000)) {
        EXPECT_EQ(processesIn(dir).size(), 4u) << "mpirun and its three ranks wait\n"
                                               << describe(processesIn(dir));
      }
      statuses[mpi] = stopStatus(program);
      outputs[mpi] = program.output();
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(statuses[1], statuses[0]);
  }
}

// A run-time error in a worker (its task's result file on a full disk) ends the whole job with
// the report and its status, as a worker thread's ends stage1 --jobs N. (Workers are processes:
// each one that meets the error before MPI has ended the job prints the report.)
TEST_F(Mpi, AWorkersRunTimeErrorEndsTheJob) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  for (const bool mpi : {false, true}) {
    SCOPED_TRACE(mpi ? "stage1-mpi" : "stage1 --jobs 2");
    TempDir dir;
    prepareLateStage1(dir);
    ASSERT_EQ(mkdir(dir.file("first_res.parts").c_str(), 0755), 0);
    SmallDisk parts(dir.file("first_res.parts"));
    if (!parts.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << parts.refusal();
    parts.fill();
    const RunResult result =
        run(mpi ? mpiJob(STAGE1_MPI_BIN, 3) : Command{STAGE1_BIN, jobsArgs(2)}, dir);
    EXPECT_EQ(result.exitStatus, 28) << result.output;
    // Every worker that meets the error before MPI has ended the job prints the report.
    const std::vector<std::string> lines = crlfLines(result.output);
    EXPECT_FALSE(lines.empty());
    if (!mpi) {
      EXPECT_EQ(lines.size(), 1u) << result.output;
    }
    for (const std::string &line : lines) EXPECT_EQ(line, runtimeErrorLine(28, 0x00010009));
    EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
  }
}

// A wrong call prints the usage line once for the job and starts nothing.
TEST_F(Mpi, WrongOptionsPrintTheUsage) {
  for (const auto &[binary, program] :
       {std::pair{STAGE1_MPI_BIN, "stage1-mpi"}, std::pair{STAGE2_MPI_BIN, "stage2-mpi"}}) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--jobs", "2"},
                                                 {"--plain-index", "--plain-index"},
                                                 {"--plain-index", "--help"}}) {
      TempDir dir;
      prepareLateStage1(dir);
      const RunResult result = run(mpiJob(binary, 2, args), dir);
      EXPECT_EQ(result.exitStatus, 2) << program;
      EXPECT_EQ(result.output, std::string("usage: ") + program + " [--plain-index]\r\n");
      EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
    }
  }
}

// A FIFO in place of a task file of the saved run stops the job at once with run-time error 29
// (never a wait for ever), before any file changed, as it stops stage1 --jobs N.
TEST_F(Mpi, AFifoInPlaceOfATaskFileStopsTheJobAtOnce) {
  TempDir dir;
  prepareLateStage1(dir);
  const std::string word = crlfLines(lateStage1Checkpoint())[1];
  const std::string state = "parallel search state\r\n0\r\n" +
                            std::to_string(EARLIER_LINES.size()) + "\r\n1\r\n1\r\n0 0 5 0\r\n" +
                            std::to_string(word.size()) + "\r\n" + word + "\r\n";
  writeFile(dir.file("save.txt.jobs"), state);
  ASSERT_EQ(mkdir(dir.file("first_res.parts").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("first_res.parts/0.txt").c_str(), 0644), 0);
  const auto [binary, args] = mpiJob(STAGE1_MPI_BIN, 3);
  RunningProgram job(binary, args, dir.path());
  ASSERT_TRUE(job.waitForExit(30000)) << "the job waits";
  EXPECT_EQ(job.exitStatus(), 29) << job.output();
  EXPECT_EQ(job.output().rfind(runtimeErrorLine(29, 0x00010001), 0), 0u) << job.output();
  EXPECT_EQ(readFile(dir.file("save.txt.jobs")), state);
  EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
}
