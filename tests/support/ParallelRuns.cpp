#include "ParallelRuns.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace testing_support {

const std::string FRESH_START = "2\r\nb.\r\n0\r\n";
const std::string EARLIER_LINES = "1990/7249\r\n2263/8243\r\n";

void prepareLateStage1(const TempDir &dir) {
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), lateStage1Checkpoint());
  writeFile(dir.file("first_res.txt"), EARLIER_LINES);
}

const std::string &sequentialLateList() {
  static const std::string list = [] {
    TempDir dir;
    prepareLateStage1(dir);
    const RunResult run = runProgram(STAGE1_BIN, {}, dir.path(), "", 300000);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    return readFile(dir.file("first_res.txt"));
  }();
  return list;
}

void prepareSeed(const TempDir &dir, const char *first, const char *second) {
  static const BoundList bounds = boundListOf(freshStage1Lines(124), 124);
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("first_res.txt"), EARLIER_LINES);
  writeFile(dir.file("fres.txt"), bounds.text);
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {first, second}, dir.path()).exitStatus, 0);
}

#ifdef STAGE1_MPI
const std::string STAGE1_MPI_BIN = STAGE1_MPI;
const std::string STAGE2_MPI_BIN = STAGE2_MPI;
const std::string MPIRUN_BIN = MPIRUN;
const std::string SEARCHCOUNT_BIN = SEARCHCOUNT;
const std::string SEARCHCOUNT_MPI_BIN = SEARCHCOUNT_MPI;
#else
const std::string STAGE1_MPI_BIN;
const std::string STAGE2_MPI_BIN;
const std::string MPIRUN_BIN;
const std::string SEARCHCOUNT_BIN;
const std::string SEARCHCOUNT_MPI_BIN;
#endif

std::vector<std::string> mpiOptions(int ranks) {
  return {"--allow-run-as-root", "--oversubscribe", "-np", std::to_string(ranks)};
}

std::vector<std::string> mpiArgs(int ranks, const std::string &binary,
                                 const std::vector<std::string> &args) {
  std::vector<std::string> all = mpiOptions(ranks);
  all.push_back(binary);
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Anything by that name: a file, a directory or a dangling link.
static bool somethingAt(const std::string &path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void expectLateStage1Ended(const RunResult &run, const TempDir &dir, const std::string &want) {
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(onlyProgressLines(run.output)) << run.output;  // a slow build may save
  EXPECT_TRUE(readFile(dir.file("first_res.txt")) == want) << "the result lists differ";
  EXPECT_EQ(readFile(dir.file("save.txt")), lateStage1Checkpoint()) << "no save at the end";
  EXPECT_FALSE(somethingAt(dir.file("save.txt.jobs")));
  EXPECT_FALSE(somethingAt(dir.file("first_res.parts")));
}

void expectSeedEnded(const RunResult &run, const TempDir &dir, const std::string &seed) {
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(onlyProgressLines(run.output)) << run.output;  // a slow build may save
  EXPECT_EQ(readFile(dir.file("save1.txt")), seed);
  EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
  EXPECT_FALSE(somethingAt(dir.file("save1.txt.jobs")));
}

namespace {

constexpr int KILL_ROUNDS = 10;  // kills per call; the run after them goes to its end

// Every process of the run at once, then the program the test started is reaped.
void killWhole(RunningProgram &program, const TempDir &dir) {
  for (const Process &p : processesIn(dir)) ::kill(p.pid, SIGKILL);
  program.kill();
  eventually([&] { return processesIn(dir).empty(); }, 10000);
}

}  // namespace

int killAndResume(const std::function<Command(int workers)> &command, const TempDir &dir,
                  const std::string &rate, int maxWorkers, int maxDelayMs, std::mt19937 &rng,
                  const std::string &stateName, KillAfter after) {
  int kills = 0;
  for (int round = 0; round < KILL_ROUNDS; ++round) {
    FastClock clock(rate);
    const auto [binary, args] =
        command(1 + static_cast<int>(rng() % static_cast<unsigned>(maxWorkers)));
    RunningProgram program(binary, args, dir.path());
    const bool started = after == KillAfter::Start || program.waitForOutput("\r\n", 60000);
    if (started &&
        !program.waitForExit(static_cast<int>(rng() % static_cast<unsigned>(maxDelayMs)))) {
      killWhole(program, dir);
      ++kills;
      EXPECT_TRUE(onlyProgressLines(program.output())) << program.output();
      // a run writes its state as it starts; without it the run had ended, its list whole (or
      // was killed before it had read anything)
      if (!fileExists(dir.file(stateName)) && after == KillAfter::FirstSave) return kills;
      continue;
    }
    EXPECT_TRUE(program.waitForExit(300000));
    EXPECT_EQ(program.exitStatus(), 0) << program.output();
    EXPECT_TRUE(onlyProgressLines(program.output())) << program.output();
    return kills;
  }
  const auto [binary, args] = command(maxWorkers);
  const RunResult last = runProgram(binary, args, dir.path(), "", 600000);
  EXPECT_EQ(last.exitStatus, 0) << last.output;
  return kills;
}

}  // namespace testing_support
