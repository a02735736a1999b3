// stage1-mpi and stage2-mpi under mpirun on this machine, in what the ranks alone do: every
// step counted once over the ranks, and runs saved by the threads resumed by the ranks and the
// other way round. Skipped where the MPI programs were not built. What the threads and the MPI
// programs share is tested on both in test_transports.cpp.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"
#include "files/TextFile.h"
#include "parallel/LostRank.h"

using namespace testing_support;
using words::runtimeErrorLine;

namespace {

class Mpi : public ::testing::Test {
protected:
  void SetUp() override {
    if (STAGE1_MPI_BIN.empty()) GTEST_SKIP() << "the MPI programs were not built (no MPI found)";
  }
};

// True while another open of `path` holds a lock on it (the share modes' flock).
bool heldByAnother(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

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
      // A killed process leaves its working directory before the kernel has closed its last
      // files, and with them released their locks: the result list is free a moment later.
      ASSERT_TRUE(eventually([&] { return !heldByAnother(dir.file("first_res.txt")); }, 10000));
    }
    ASSERT_TRUE(fileExists(dir.file("save.txt.jobs"))) << "killed after its first save";
    const RunResult result = run(then, dir);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_TRUE(readFile(dir.file("first_res.txt")) == sequentialLateList());
    EXPECT_FALSE(fileExists(dir.file("save.txt.jobs")));
  }
}

// A rank that stops answering (SIGSTOP: its connections stay open, as a host cut off from the
// network leaves them) ends the job within 15 s with the status of a lost process and a line
// naming it; the state saved before is whole, and a rerun resumes it to the sequential list.
// A rank stopped for less than the wait allowed (3 s of 10) is no loss: the job goes on to its
// end; nor are ranks stopped all at once for longer (a machine suspended): each was away
// itself. The job runs under the sped-up clock, which must not speed up the wait.
// (One test per case, so that the cases, which wait out their stops, run side by side.)
constexpr int EVERY_RANK = -1;
struct StoppedRank {
  int rank;       // or EVERY_RANK
  int stoppedMs;  // 0: for good
};

class MpiStoppedRank : public Mpi, public ::testing::WithParamInterface<StoppedRank> {};

TEST_P(MpiStoppedRank, EndsTheJobUnlessItComesBack) {
  SKIP_WITHOUT_FAST_CLOCK();
  const std::string &want = sequentialNearEndList();
  const StoppedRank c = GetParam();
  TempDir dir;
  prepareNearEndStage1(dir);
  const Command job = parallelCommand(Transport::Mpi, 1, 3);
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>job-errors.txt", job.first};
  shell.insert(shell.end(), job.second.begin(), job.second.end());
  using Clock = std::chrono::steady_clock;
  Clock::time_point stopped;
  {
    FastClock clock(MPI_CLOCK_RATE);
    RunningProgram program("/bin/sh", shell, dir.path());
    ASSERT_TRUE(program.waitForOutput("\r\n", 60000)) << "no save: " << program.output();
    std::vector<pid_t> ranks;
    for (int r = 0; r < 3; ++r) {
      if (c.rank == EVERY_RANK || r == c.rank) ranks.push_back(rankProcess(dir, r));
      ASSERT_TRUE(ranks.empty() || ranks.back() > 0) << describe(processesIn(dir));
    }
    const auto signalRanks = [&](int signal) {
      for (const pid_t rank : ranks) ::kill(rank, signal);
    };
    stopped = Clock::now();
    signalRanks(SIGSTOP);
    if (c.stoppedMs > 0) {
      ::usleep(static_cast<useconds_t>(c.stoppedMs) * 1000);
      signalRanks(SIGCONT);
    }
    const bool ended = program.waitForExit(c.stoppedMs > 0 ? 120000 : 20000);
    const double seconds = std::chrono::duration<double>(Clock::now() - stopped).count();
    signalRanks(SIGCONT);
    if (!ended) {
      for (const Process &p : processesIn(dir)) ::kill(p.pid, SIGKILL);
      program.kill();
    }
    ASSERT_TRUE(ended) << "the job did not end: " << program.output();
    ASSERT_TRUE(eventually([&] { return processesIn(dir).empty(); }, 10000))
        << describe(processesIn(dir));
    const std::string errors = readFile(dir.file("job-errors.txt"));
    if (c.stoppedMs > 0) {
      EXPECT_EQ(program.exitStatus(), 0) << program.output() << errors;
      EXPECT_EQ(errors.find(" lost: "), std::string::npos) << errors;
      EXPECT_TRUE(readFile(dir.file("first_res.txt")) == want);
      return;
    }
    RecordProperty("seconds_from_stop_to_end_rank_" + std::to_string(c.rank),
                   std::to_string(seconds));
    EXPECT_EQ(program.exitStatus(), 205) << program.output() << errors;
    EXPECT_GE(seconds, 9.0) << "ended before the wait allowed";
    EXPECT_LE(seconds, 15.0);
    const std::string line = "MPI job: rank " + std::to_string(c.rank) + " on host ";
    const std::size_t at = errors.find(line);
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_TRUE(std::regex_match(errors.substr(at, errors.find('\n', at) - at),
                                 std::regex(words::LOST_RANK_PATTERN, std::regex::extended)))
        << "the shape the driver knows the line by: " << errors;
    EXPECT_NE(errors.find(" heard nothing from it for 1"), std::string::npos) << errors;
  }
  ASSERT_TRUE(fileExists(dir.file("save.txt.jobs"))) << "the saved state stays";
  const RunResult rerun = run(job, dir);
  EXPECT_EQ(rerun.exitStatus, 0) << rerun.output;
  EXPECT_TRUE(readFile(dir.file("first_res.txt")) == want) << "the resumed list";
  EXPECT_FALSE(fileExists(dir.file("save.txt.jobs")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpiStoppedRank,
    ::testing::Values(StoppedRank{1, 0}, StoppedRank{0, 0}, StoppedRank{2, 3000},
                      StoppedRank{0, 3000}, StoppedRank{EVERY_RANK, 12000}),
    [](const ::testing::TestParamInfo<StoppedRank> &info) {
      const StoppedRank &c = info.param;
      return (c.rank == EVERY_RANK ? std::string("EveryRank") : "Rank" + std::to_string(c.rank)) +
             (c.stoppedMs ? "For" + std::to_string(c.stoppedMs) + "ms" : std::string("ForGood"));
    });

// A halted job waits for ever, every rank with it: the ranks fall silent on purpose, and the
// watch over lost ranks must not end the job past its wait. The halt comes from a worker in
// its search (a word longer than the square index takes), rank 0 silent after it.
TEST_F(Mpi, AHaltedJobOutwaitsTheWatch) {
  TempDir dir;
  KillLeftovers leftovers{dir};
  prepareSeed(dir, "basicword1.txt", "basicword2.txt");
  writeFile(dir.file("save.txt"), FRESH_START);
  for (int r = 1; r <= 4; ++r) {
    writeFile(dir.file("basicword" + std::to_string(r) + ".txt"), std::string(3215, 'a'));
  }
  const Command job = parallelCommand(Transport::Mpi, 1, 3);
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>job-errors.txt", job.first};
  shell.insert(shell.end(), job.second.begin(), job.second.end());
  RunningProgram program("/bin/sh", shell, dir.path());
  ASSERT_TRUE(program.waitForOutput("\r\n", 60000));
  ASSERT_EQ(program.output().find("Runtime error"), std::string::npos) << program.output();
  EXPECT_FALSE(program.waitForExit(15000)) << program.output();
  EXPECT_EQ(processesIn(dir).size(), 4u) << "mpirun and its three ranks wait\n"
                                         << describe(processesIn(dir));
  EXPECT_EQ(readFile(dir.file("job-errors.txt")).find(" lost: "), std::string::npos);
  program.kill();
}
