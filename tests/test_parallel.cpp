// stage1 --jobs N and stage2 --jobs N against the programs without the option, end to end:
// the same result list byte for byte, the same messages and stops, a kill at any moment
// resumed with another N ending in the same list, and the refusal of the program without the
// option to start over a parallel run's state.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"
#include "TextFile.h"

using namespace testing_support;
using words::runtimeErrorLine;

namespace {

std::vector<std::string> jobsArgs(int jobs) { return {"--jobs", std::to_string(jobs)}; }

bool exists(const std::string &path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

TEST(Parallel, Stage1ListIsTheSequentialOneByteForByte) {
  const std::string &want = sequentialLateList();
  ASSERT_GT(want.size(), EARLIER_LINES.size()) << "the late checkpoint records no line";
  for (const int jobs : {1, 3, 8}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    TempDir dir;
    prepareLateStage1(dir);
    const RunResult run = runProgram(STAGE1_BIN, jobsArgs(jobs), dir.path(), "", 300000);
    expectLateStage1Ended(run, dir, want);
  }
}

// Every seed's search ends normally with or without the option; the result list is held and
// never written, and the seed's checkpoint is left as it was.
TEST(Parallel, Stage2EndsNormallyAndWritesNothing) {
  for (const auto &[first, second, jobs] : {std::tuple{"basicword1.txt", "basicword2.txt", 4},
                                            std::tuple{"basicword3.txt", "basicword4.txt", 2}}) {
    TempDir dir;
    prepareSeed(dir, first, second);
    const std::string seed = readFile(dir.file("save1.txt"));
    const RunResult run = runProgram(STAGE2_BIN, jobsArgs(jobs), dir.path(), "", 300000);
    expectSeedEnded(run, dir, seed);
  }
}

// `binary --jobs N`, for killAndResume.
static std::function<Command(int)> withJobs(const std::string &binary) {
  return [binary](int jobs) { return Command{binary, jobsArgs(jobs)}; };
}

// Killed at random moments under a clock that runs a thousand times faster (a save every
// 30 ms), each time resumed with another number of workers: the list at the end is the
// uninterrupted run's, without a repeated line.
TEST(Parallel, Stage1KilledAndResumedWithOtherCountsEndsWithTheSameList) {
  SKIP_WITHOUT_FAST_CLOCK();
  const std::string &want = sequentialLateList();
  TempDir dir;
  prepareLateStage1(dir);
  std::mt19937 rng(20261222);
  EXPECT_GT(killAndResume(withJobs(STAGE1_BIN), dir, "1000", 6, 80, rng, "save.txt.jobs"), 3);
  EXPECT_TRUE(readFile(dir.file("first_res.txt")) == want) << "the result lists differ";
  EXPECT_FALSE(exists(dir.file("save.txt.jobs")));
  EXPECT_FALSE(exists(dir.file("first_res.parts")));
}

TEST(Parallel, Stage2KilledAndResumedWithOtherCountsEndsNormally) {
  SKIP_WITHOUT_FAST_CLOCK();
  TempDir dir;
  prepareSeed(dir, "basicword1.txt", "basicword2.txt");
  std::mt19937 rng(1222);
  EXPECT_GT(killAndResume(withJobs(STAGE2_BIN), dir, "10000", 4, 60, rng, "save1.txt.jobs"), 0);
  EXPECT_FALSE(exists(dir.file("save1.txt.jobs")));
}

// The program without the option refuses a directory that holds a parallel run's state and
// leaves it as it is; the state is resumed only with the option.
TEST(Parallel, SequentialProgramRefusesAParallelState) {
  struct Case {
    std::string binary, program, state;
  };
  for (const Case &c : {Case{STAGE1_BIN, "stage1", "save.txt.jobs"},
                        Case{STAGE2_BIN, "stage2", "save1.txt.jobs"}}) {
    TempDir dir;
    prepareSeed(dir, "basicword1.txt", "basicword2.txt");
    writeFile(dir.file("save.txt"), FRESH_START);
    writeFile(dir.file(c.state), "parallel search state\r\n");
    const RunResult run = runProgram(c.binary, {}, dir.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output,
              c.state + " holds a parallel run: resume it with " + c.program + " --jobs N\r\n");
    EXPECT_EQ(readFile(dir.file(c.state)), "parallel search state\r\n");
    EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
  }
}

// A wrong call prints the usage line and changes nothing.
TEST(Parallel, WrongOptionsPrintTheUsage) {
  const std::vector<std::vector<std::string>> calls = {{"--jobs"},
                                                       {"--jobs", "0"},
                                                       {"--jobs", "x"},
                                                       {"--jobs", "-2"},
                                                       {"--jobs", "513"},
                                                       {"-j", "4"},
                                                       {"--jobs", "4", "more"},
                                                       {"save.txt"},
                                                       {"--plain"},
                                                       {"--plain-index", "--plain-index"},
                                                       {"--plain-index", "--jobs"},
                                                       {"--jobs", "0", "--plain-index"},
                                                       {"--jobs", "4", "--jobs", "4"},
                                                       {"--plain-index", "--jobs", "4", "x"}};
  for (const auto &[binary, program] :
       {std::pair{STAGE1_BIN, "stage1"}, std::pair{STAGE2_BIN, "stage2"}}) {
    for (const auto &args : calls) {
      TempDir dir;
      prepareLateStage1(dir);
      const RunResult run = runProgram(binary, args, dir.path());
      EXPECT_EQ(run.exitStatus, 2) << program << " " << args[0];
      EXPECT_EQ(run.output, std::string("usage: ") + program + " [--jobs N] [--plain-index]\r\n");
      EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
    }
  }
}

// The start-up stops come as without the option, in the same order: a run-time error ends
// both with the same report and status, a halt prints the same line and waits.
TEST(Parallel, StartUpStopsAreTheSequentialOnes) {
  struct Case {
    const char *name;
    bool stage2;
    std::string file, content;  // the file changed from a working directory that runs
  };
  const Case cases[] = {
      {"a missing base word", false, "basicword3.txt", ""},
      {"a bad base word", true, "basicword2.txt", "abx"},
      {"an empty checkpoint", false, "save.txt", ""},
      {"a short seed", true, "save1.txt", "101\r\n" + std::string(100, 'b') + ".\r\n0\r\n"},
      {"a bad letter", false, "save.txt", "3\r\nbxb\r\n0\r\n"},
      {"a square in the seed", true, "save1.txt", "6\r\nabcabc\r\n0\r\n"},
      {"a missing result list", true, "first_res.txt", ""},
      {"a malformed bound list", true, "fres.txt", "1\r\n5/6\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string outputs[2];
    int statuses[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
      TempDir dir;
      prepareSeed(dir, "basicword1.txt", "basicword2.txt");
      writeFile(dir.file("save.txt"), FRESH_START);
      if (c.content.empty() && c.file != "save.txt") {
        ::unlink(dir.file(c.file).c_str());
      } else {
        writeFile(dir.file(c.file), c.content);
      }
      RunningProgram program(c.stage2 ? STAGE2_BIN : STAGE1_BIN,
                             parallel ? jobsArgs(4) : std::vector<std::string>{}, dir.path());
      // a stop prints one line: a halt then waits, a run-time error has ended the program
      EXPECT_TRUE(program.waitForOutput("\r\n", 60000));
      statuses[parallel] = program.waitForExit(300) ? program.exitStatus() : -1;
      if (statuses[parallel] == -1) program.kill();
      outputs[parallel] = program.output();
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(statuses[1], statuses[0]);
  }
}

// A worker whose word passes 99000 letters prints "error", and the whole program waits: no
// other worker goes on writing.
TEST(Parallel, OverlongWordStopsEveryWorker) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  std::string squared(3215, 'a');
  for (int r = 1; r <= 4; ++r)
    writeFile(dir.file("basicword" + std::to_string(r) + ".txt"), squared);
  writeFile(dir.file("save.txt"), FRESH_START);
  RunningProgram stage1(STAGE1_BIN, jobsArgs(4), dir.path());
  ASSERT_TRUE(stage1.waitForOutput("error\r\n", 120000)) << stage1.output();
  usleep(300000);
  EXPECT_TRUE(stage1.running()) << "the stop must wait, not exit";
  EXPECT_EQ(stage1.output(), "error\r\n");
  stage1.kill();
}

namespace {

// A parallel state that holds one task, the whole search from the late checkpoint, with the
// earlier lines counted: what a run writes at its first save.
std::string stateOfOneTask(const std::string &word, std::int64_t counted,
                           const std::string &tag = "parallel search state") {
  return tag + "\r\n0\r\n" + std::to_string(counted) + "\r\n1\r\n1\r\n0 0 0 0\r\n" +
         std::to_string(word.size()) + "\r\n" + word + "\r\n";
}

std::string lateWord() { return crlfLines(lateStage1Checkpoint())[1]; }

std::string twoTasksCounted(std::string state) {
  return state.replace(state.find("\r\n1\r\n0 0 0 0"), 12, "\r\n2\r\n0 0 0 0");
}

}  // namespace

// A state file resumes the search it describes, cutting the result list back to the bytes it
// counts; a state that is not the program's own stops the program before anything is written.
TEST(Parallel, StateFileResumesOrStops) {
  const std::string word = lateWord();
  const auto counted = static_cast<std::int64_t>(EARLIER_LINES.size());
  {
    TempDir dir;
    prepareLateStage1(dir);
    writeFile(dir.file("first_res.txt"),
              EARLIER_LINES + "1/2\r\n");                // a line the state does not count
    writeFile(dir.file("save.txt"), "1\r\nx\r\n0\r\n");  // not read while a state exists
    writeFile(dir.file("save.txt.jobs"), stateOfOneTask(word, counted));
    const RunResult run = runProgram(STAGE1_BIN, jobsArgs(3), dir.path(), "", 300000);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(readFile(dir.file("first_res.txt")) == sequentialLateList());
  }
  struct Case {
    const char *name;
    std::string state, results;
    std::string output;  // the start of the console output
    int status;          // -1: the program waits
  };
  const Case cases[] = {
      {"another file's layout", stateOfOneTask(word, counted, "2"), EARLIER_LINES,
       runtimeErrorLine(106, 0x00080001), 106},
      {"a result list shorter than counted", stateOfOneTask(word, counted + 1), EARLIER_LINES,
       runtimeErrorLine(201, 0x00080002), 201},
      {"a word at its floor", stateOfOneTask("", counted), EARLIER_LINES,
       runtimeErrorLine(201, 0x00080001), 201},
      {"a bad letter", stateOfOneTask("bxb", counted), EARLIER_LINES, "open error\r\n", -1},
      {"more tasks counted than written", twoTasksCounted(stateOfOneTask(word, counted)),
       EARLIER_LINES, runtimeErrorLine(106, 0x00080001), 106},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepareLateStage1(dir);
    writeFile(dir.file("first_res.txt"), c.results);
    writeFile(dir.file("save.txt.jobs"), c.state);
    RunningProgram stage1(STAGE1_BIN, jobsArgs(2), dir.path());
    EXPECT_TRUE(stage1.waitForOutput("\r\n", 60000));
    const int status = stage1.waitForExit(300) ? stage1.exitStatus() : -1;
    if (status == -1) stage1.kill();
    EXPECT_EQ(stage1.output().substr(0, c.output.size()), c.output);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(readFile(dir.file("first_res.txt")), c.results);
    EXPECT_EQ(readFile(dir.file("save.txt.jobs")), c.state);
  }
}

// --plain-index against the fast index on the same searches: the same exit status, messages
// and files. On one thread the clock steps at every reading (with libfaketime), so the saves
// come after the same steps in both runs and every progress line and the last checkpoint must
// match too.
TEST(Parallel, PlainIndexGivesTheSameFilesAndMessages) {
  struct Case {
    const char *name;
    std::string binary;
    std::vector<std::string> args;  // --plain-index is put first
    bool stage2;
    std::string checkpoint;
  };
  const Case cases[] = {
      {"stage1", STAGE1_BIN, {}, false, "save.txt"},
      {"stage1 --jobs 3", STAGE1_BIN, jobsArgs(3), false, "save.txt"},
      {"stage2", STAGE2_BIN, {}, true, "save1.txt"},
      {"stage2 --jobs 2", STAGE2_BIN, jobsArgs(2), true, "save1.txt"},
  };
  const bool stepping = fastClockAvailable();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RunResult> runs;
    std::vector<std::string> lists, checkpoints;
    for (const bool plain : {false, true}) {
      TempDir dir;
      if (c.stage2) {
        prepareSeed(dir, "basicword1.txt", "basicword2.txt");
      } else {
        prepareLateStage1(dir);
      }
      std::vector<std::string> args = c.args;
      if (plain) args.insert(args.begin(), "--plain-index");
      std::unique_ptr<FastClock> clock;
      if (stepping && c.args.empty())
        clock = std::make_unique<FastClock>(FastClock::Stepping{"0.05"});
      runs.push_back(runProgram(c.binary, args, dir.path(), "", 300000));
      lists.push_back(readFile(dir.file("first_res.txt")));
      checkpoints.push_back(readFile(dir.file(c.checkpoint)));
    }
    EXPECT_EQ(runs[0].exitStatus, 0) << runs[0].output;
    EXPECT_EQ(runs[1].exitStatus, runs[0].exitStatus);
    EXPECT_TRUE(lists[1] == lists[0]) << "the result lists differ";
    // On a real clock the saves (progress lines, and the checkpoint of the program on one
    // thread) come when they come; the parallel runs leave the checkpoint as it was.
    EXPECT_TRUE(onlyProgressLines(runs[0].output) && onlyProgressLines(runs[1].output));
    if (stepping && c.args.empty()) {
      // (a run that libfaketime failed to reach saves by the real clock: seldom or never)
      for (const RunResult &run : runs)
        EXPECT_GT(crlfLines(run.output).size(), 3u) << "saves all along";
      EXPECT_EQ(runs[1].output, runs[0].output);
    }
    if (stepping || !c.args.empty()) {
      EXPECT_EQ(checkpoints[1], checkpoints[0]);
    }
    if (!c.stage2) {
      EXPECT_TRUE(lists[0] == sequentialLateList());
    }
  }
}
