// End-to-end tests of the chain driver: the real script and programs in a temporary
// directory, run to the end, and killed in the middle and run again.
#include <gtest/gtest.h>

#include <signal.h>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace testing_support;

namespace {

const std::string DRIVER = std::string(SOURCE_DIR) + "/tools/run-chain";
const std::string FAKETIME = "/usr/bin/faketime";

// The build tree the test binaries belong to, so that the driver runs these programs.
std::string buildTree() {
  std::string bin = STAGE1_BIN;
  bin = bin.substr(0, bin.rfind('/'));
  return bin.substr(0, bin.rfind('/'));
}


// A working directory as a finished first stage leaves it: the base words, a checkpoint and
// the first `count` lines that stage1 records from a fresh start, with stage1 marked as ended.
// With the first 124 lines the largest 883 * y - 3215 * x is 3031: a second stage of a few
// million steps per seed.
std::string firstLines(std::size_t count) {
  const std::vector<std::string> got = freshStage1Lines(count);
  std::string text;
  for (std::size_t i = 0; i < count && i < got.size(); ++i) text += got[i] + "\r\n";
  return text;
}

void prepareFinishedFirstStage(const TempDir &dir, const std::string &results) {
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), "2\r\nb.\r\n0\r\n");
  writeFile(dir.file("first_res.txt"), results);
  ASSERT_EQ(system(("mkdir -p " + dir.file(".chain")).c_str()), 0);
  writeFile(dir.file(".chain/basecheck.outcome"), "normal end\n");
  writeFile(dir.file(".chain/stage1.outcome"), "normal end\n");
}

RunResult runDriver(const TempDir &dir, const std::vector<std::string> &seeds) {
  std::vector<std::string> args = {"RUN_CHAIN_BUILD=" + buildTree(), "RUN_CHAIN_JOBS=2", "bash",
                                   DRIVER, dir.path()};
  args.insert(args.end(), seeds.begin(), seeds.end());
  return runProgram("/usr/bin/env", args, dir.path(), "", 300000);
}

class ChainDriver : public ::testing::Test {
protected:
  static void SetUpTestSuite() { results_ = firstLines(124); }
  static std::string results_;
};
std::string ChainDriver::results_;

}  // namespace

TEST_F(ChainDriver, RunsToTheEndAndRedoesNothingThatEndedNormally) {
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  const RunResult run = runDriver(dir, {"1-2", "3-4"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("start resultsort"), std::string::npos) << run.output;
  for (const char *seed : {"seed-1-2", "seed-3-4"}) {
    EXPECT_EQ(readFile(dir.file(std::string(".chain/") + seed + ".outcome")), "normal end\n");
    EXPECT_EQ(readFile(dir.file(std::string(seed) + "/first_res.txt")), results_);
  }
  const std::string fres = readFile(dir.file("fres.txt"));
  const std::string log = readFile(dir.file(".chain/seed-1-2.log"));

  const RunResult again = runDriver(dir, {"1-2", "3-4"});
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_EQ(again.output.find("start"), std::string::npos) << again.output;
  EXPECT_EQ(readFile(dir.file("fres.txt")), fres);
  EXPECT_EQ(readFile(dir.file(".chain/seed-1-2.log")), log);
}

// Under a clock sped up 1000 times the seeds save every 30 ms; the whole driver is killed once
// a seed has saved, and the second run resumes the unfinished seeds from their checkpoints and
// ends with the same outcomes and bound list as an uninterrupted run.
TEST_F(ChainDriver, KilledRunResumesAndEndsLikeAnUninterruptedOne) {
  if (!fileExists(FAKETIME)) GTEST_SKIP() << "faketime is not installed";
  TempDir whole;
  prepareFinishedFirstStage(whole, results_);
  ASSERT_EQ(runDriver(whole, {"1-2", "3-4"}).exitStatus, 0);

  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  {
    RunningProgram driver("/usr/bin/setsid",
                          {"env", "RUN_CHAIN_BUILD=" + buildTree(), "RUN_CHAIN_JOBS=2",
                           // a sanitized build accepts the clock library preloaded before it
                           "ASAN_OPTIONS=verify_asan_link_order=0", FAKETIME,
                           "-f", "+0 x1000", "bash", DRIVER, dir.path(), "1-2", "3-4"},
                          dir.path());
    bool saved = false;
    for (int i = 0; i < 3000 && !saved; ++i) {
      usleep(10000);
      saved = fileExists(dir.file("seed-1-2/save1.txt")) &&
              readFile(dir.file("seed-1-2/save1.txt")).rfind("6431\r\n", 0) != 0;
    }
    if (!saved) driver.kill();
    ASSERT_TRUE(saved) << "no checkpoint of seed 1-2 was written; the driver said:\n"
                       << driver.output() << "seed 1-2:\n"
                       << (fileExists(dir.file(".chain/seed-1-2.log"))
                               ? readFile(dir.file(".chain/seed-1-2.log"))
                               : std::string("(no log)"));
    ::kill(-driver.pid(), SIGKILL);
    driver.kill();
  }
  usleep(200000);
  const RunResult resumed = runDriver(dir, {"1-2", "3-4"});
  ASSERT_EQ(resumed.exitStatus, 0) << resumed.output;
  EXPECT_NE(resumed.output.find("start stage2 1-2: resuming from save1.txt"), std::string::npos)
      << resumed.output;
  EXPECT_EQ(readFile(dir.file("fres.txt")), readFile(whole.file("fres.txt")));
  for (const char *name : {"resultsort", "seed-1-2", "seed-3-4"})
    EXPECT_EQ(readFile(dir.file(std::string(".chain/") + name + ".outcome")),
              readFile(whole.file(std::string(".chain/") + name + ".outcome")))
        << name;
}

// A seed of base word 1 twice holds a square: stage2 prints its stop message and would wait for
// ever. The driver records the message, ends the program and still runs the other seed.
TEST_F(ChainDriver, StopMessageIsRecordedAndTheOtherSeedsGoOn) {
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  const RunResult run = runDriver(dir, {"1-1", "1-2"});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_EQ(readFile(dir.file(".chain/seed-1-1.outcome")), "stopped: error - square found\n");
  EXPECT_EQ(readFile(dir.file(".chain/seed-1-2.outcome")), "normal end\n");
  EXPECT_NE(run.output.find("stopped: error - square found"), std::string::npos) << run.output;
}

TEST(ChainDriverCall, WrongCallsAreRefused) {
  TempDir dir;
  EXPECT_EQ(runProgram("/bin/bash", {DRIVER}, dir.path()).exitStatus, 2);
  EXPECT_EQ(runProgram("/bin/bash", {DRIVER, dir.path()}, dir.path()).exitStatus, 2)
      << "no base words";
  copyExampleBaseWords(dir.path());
  EXPECT_EQ(runProgram("/bin/bash", {DRIVER, dir.path(), "1-5"}, dir.path()).exitStatus, 2);
}
