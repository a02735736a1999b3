// The real programs writing onto a file system with no room left: a small tmpfs mounted in a
// temporary directory (as root only) and filled up before the program runs. Each program ends
// with the run-time error report for ENOSPC (code 28, exit status 28), and the checkpoint,
// bound list or result lines already on the disk are as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

class FullDisk : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    disk_ = dir_.file("disk");
    ASSERT_EQ(mkdir(disk_.c_str(), 0755), 0);
    small_.emplace(disk_);
    if (!small_->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << small_->refusal();
  }

  std::string file(const std::string &name) const { return disk_ + "/" + name; }

  void copyBaseWords() const { copyExampleBaseWords(disk_); }

  void fill() const { small_->fill(); }

  // The one line the programs print before they end: the report for ENOSPC.
  static void expectNoSpaceStop(const RunResult &run) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 28) << run.output;
    EXPECT_EQ(run.output.rfind(runtimeErrorPrefix(28), 0), 0u) << run.output;
    EXPECT_EQ(crlfLines(run.output).size(), 1u) << run.output;
  }

  TempDir dir_;
  std::string disk_;
  std::optional<SmallDisk> small_;
};

// A word of 3215 letters with `as` letters a that holds a square: no search word ends in it,
// so stage1 records nothing and only saves.
std::string wordWithSquare(int as) {
  return std::string(static_cast<std::size_t>(as), 'a') + std::string(3215u - as, 'b') + "\r\n";
}

}  // namespace

TEST_F(FullDisk, Stage1SaveStopsWith28AndKeepsTheCheckpoint) {
  SKIP_WITHOUT_FAST_CLOCK();
  writeFile(file("basicword1.txt"), wordWithSquare(883));
  for (int r = 2; r <= 4; ++r)
    writeFile(file("basicword" + std::to_string(r) + ".txt"), wordWithSquare(100));
  writeFile(file("save.txt"), FRESH_START);
  fill();
  const FastClock clock;
  expectNoSpaceStop(runProgram(STAGE1_BIN, {}, disk_, "", 60000));
  EXPECT_EQ(readFile(file("save.txt")), FRESH_START);
  EXPECT_EQ(readFile(file("first_res.txt")), "");
}

TEST_F(FullDisk, Stage2SaveStopsWith28AndKeepsTheSeed) {
  SKIP_WITHOUT_FAST_CLOCK();
  copyBaseWords();
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, disk_).exitStatus, 0);
  const std::string seed = readFile(file("save1.txt"));
  const std::string fres = "1\r\n0 6430\r\n";  // a bound so wide that the search runs long
  const std::string results = "1765/6430\r\n";
  writeFile(file("fres.txt"), fres);
  writeFile(file("first_res.txt"), results);
  fill();
  const FastClock clock;
  expectNoSpaceStop(runProgram(STAGE2_BIN, {}, disk_, "", 60000));
  EXPECT_EQ(readFile(file("save1.txt")), seed);
  EXPECT_EQ(readFile(file("fres.txt")), fres);
  EXPECT_EQ(readFile(file("first_res.txt")), results);
}

// A resume that keeps a result list of nearly one page (length 2 with elapsed time: the search
// of a fresh start, but the list is kept): stage1 appends lines into the rest of that page
// until the next line finds no room. The run ends with 28, the old lines are as they were, the
// new ones are the first lines of an unhindered run, and the checkpoint is unchanged. Where
// libfaketime is there the clock runs 100 times slower, so that no save comes first.
TEST_F(FullDisk, Stage1RecordsResultLinesUntilTheDiskIsFull) {
  copyBaseWords();
  const std::string save = "2\r\nb.\r\n45000\r\n";
  writeFile(file("save.txt"), save);
  std::string old;
  for (int i = 0; old.size() < 4096 - 200; ++i)
    old += std::to_string(1000 + i) + "/" + std::to_string(7000 + i) + "\r\n";
  writeFile(file("first_res.txt"), old);
  fill();
  RunResult run;
  if (fastClockAvailable()) {
    const FastClock slow("0.01");
    run = runProgram(STAGE1_BIN, {}, disk_, "", 300000);
  } else {
    run = runProgram(STAGE1_BIN, {}, disk_, "", 300000);
  }
  expectNoSpaceStop(run);
  EXPECT_EQ(readFile(file("save.txt")), save);

  const std::string text = readFile(file("first_res.txt"));
  ASSERT_EQ(text.substr(0, old.size()), old) << "the old lines changed";
  EXPECT_GE(text.size(), 4096u - 24u) << "the stop came before the page was full";
  const std::string added = text.substr(old.size());
  const std::vector<std::string> got = crlfLines(added);
  ASSERT_FALSE(got.empty());

  // The same lines from a run on a roomy disk.
  TempDir roomy;
  copyExampleBaseWords(roomy.path());
  writeFile(roomy.file("save.txt"), save);
  writeFile(roomy.file("first_res.txt"), "");
  const std::vector<std::string> want = runStage1UntilLines(roomy.path(), got.size() + 1, 300000);
  ASSERT_GT(want.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
  // The line whose write failed left nothing of itself: the list ends with a whole line.
  EXPECT_EQ(added.substr(added.size() - 2), "\r\n")
      << "a torn line: " << added.substr(added.rfind("\r\n") + 2);
}

// A parallel stage1 from a checkpoint that is not a fresh start, with room for its first state
// or a few saves and no more: it stops with 28 wherever the disk ran full (the first state,
// a task file, a merge, a save), and once there is room again a rerun ends with the sequential
// list, no line repeated. (A run that found room enough ended with that list itself.)
TEST_F(FullDisk, ParallelStage1StopsWith28AndResumesWithTheSequentialList) {
  if (!fastClockAvailable()) GTEST_SKIP() << "libfaketime is not installed";
  int stops = 0;
  for (std::size_t kib = 16; kib <= 192; kib += 16) {
    SCOPED_TRACE("room for " + std::to_string(kib) + " KiB");
    copyBaseWords();
    writeFile(file("save.txt"), lateStage1Checkpoint());
    writeFile(file("first_res.txt"), EARLIER_LINES);
    fill();
    small_->makeRoom(kib << 10);
    RunResult run;
    {
      const FastClock fast("100");
      run = runProgram(STAGE1_BIN, jobsArgs(3), disk_, "", 300000);
    }
    if (run.exitStatus != 0) {
      ++stops;
      EXPECT_EQ(run.exitStatus, 28) << run.output;
      small_->makeRoom();
      run = runProgram(STAGE1_BIN, jobsArgs(3), disk_, "", 300000);
      EXPECT_EQ(run.exitStatus, 0) << run.output;
    }
    EXPECT_TRUE(readFile(file("first_res.txt")) == sequentialLateList()) << "the lists differ";
    EXPECT_FALSE(fileExists(file("save.txt.jobs")));
    ASSERT_EQ(std::system(("rm -rf '" + disk_ + "'/*").c_str()), 0);
  }
  EXPECT_GT(stops, 4) << "the disk was seldom full";
}

TEST_F(FullDisk, ResultsortStopsWith28AndKeepsTheBoundList) {
  std::string results;
  for (int i = 0; i < 3000; ++i)
    results += std::to_string(1700 + i % 97) + "/" + std::to_string(6430 + i) + "\r\n";
  const std::string oldFres = "1\r\n1765 6430\r\n";
  writeFile(file("first_res.txt"), results);
  writeFile(file("fres.txt"), oldFres);
  fill();
  expectNoSpaceStop(runProgram(RESULTSORT_BIN, {}, disk_));
  EXPECT_EQ(readFile(file("fres.txt")), oldFres);
  EXPECT_EQ(readFile(file("first_res.txt")), results);
}

TEST_F(FullDisk, SeedmakeStopsWith28AndKeepsTheCheckpoint) {
  copyBaseWords();
  const std::string oldSave =
      "6432\r\n" + exampleBaseWord(3) + exampleBaseWord(4) + "ab\r\n90000\r\n";
  writeFile(file("save1.txt"), oldSave);
  fill();
  expectNoSpaceStop(runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, disk_));
  EXPECT_EQ(readFile(file("save1.txt")), oldSave);
}
