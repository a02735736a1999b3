// stage1-mpi and stage2-mpi under mpirun on this machine, in what the ranks alone do: every
// step counted once over the ranks, and runs saved by the threads resumed by the ranks and the
// other way round. Skipped where the MPI programs were not built. What the threads and the MPI
// programs share is tested on both in test_transports.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"
#include "files/TextFile.h"

using namespace testing_support;
using words::runtimeErrorLine;

namespace {

class Mpi : public ::testing::Test {
protected:
  void SetUp() override {
    if (STAGE1_MPI_BIN.empty()) GTEST_SKIP() << "the MPI programs were not built (no MPI found)";
  }
};

RunResult run(const Command &command, const TempDir &dir) {
  return runProgram(command.first, command.second, dir.path(), "", 300000);
}

}  // namespace

// The steps of "N steps" in a count's line, or -1.
static long long stepsIn(const std::string &output) {
  const std::size_t end = output.find(" steps");
  if (end == std::string::npos) return -1;
  const std::size_t begin = output.rfind(' ', end - 1);
  return std::stoll(output.substr(begin + 1, end - begin - 1));
}

// Every step over MPI is counted once: the half steps at a split task's floor are the only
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

// A run saved by the threads resumes over MPI and the other way round: the same files.
TEST_F(Mpi, ThreadsAndRanksResumeEachOthersRuns) {
  SKIP_WITHOUT_FAST_CLOCK();
  if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
  // The first run is killed after its first periodic save, or at the latest as it removes its
  // state at its end (strace kills it there, its last state written): a state either way.
  const std::vector<std::string> killAtEnd = killAtCall("unlink,unlinkat", 1, "save.txt.jobs");
  const Command threads = parallelCommand(Transport::Threads, 1, 3);
  const Command ranks = parallelCommand(Transport::Mpi, 1, 3);
  // the MPI job first on two workers (two ranks: one would run as the threads do), under a
  // clock its start keeps up with (MPI_CLOCK_RATE)
  const struct {
    Command first;
    std::string rate;
    Command then;
  } orders[] = {{parallelCommand(Transport::Threads, 1, 3, {}, killAtEnd), "1000", ranks},
                {parallelCommand(Transport::Mpi, 1, 2, {}, killAtEnd), MPI_CLOCK_RATE, threads}};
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
