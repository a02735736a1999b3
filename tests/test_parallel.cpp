// stage1 --jobs N and stage2 --jobs N against the programs without the option, end to end, in
// what the threads alone do: the refusal of the program without the option to start over a
// parallel run's state, every worker stopped by one worker's halt, the state file resumed or
// refused, --plain-index, and the task files kept the program's own. What the threads and the
// MPI programs share is tested on both in test_transports.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ParallelRuns.h"
#include "SearchStart.h"
#include "Stage1Rules.h"
#include "TestSupport.h"
#include "files/TextFile.h"
#include "parallel/TaskWord.h"

using namespace testing_support;
using words::runtimeErrorLine;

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

// The late checkpoint's word.
std::string lateWord() { return crlfLines(lateStage1Checkpoint())[1]; }

// One task of a state: its head line, its word's length and its word.
std::string taskLine(std::int64_t id, std::int32_t floor, std::int64_t bytes, bool done,
                     const std::string &word) {
  return std::to_string(id) + " " + std::to_string(floor) + " " + std::to_string(bytes) +
         (done ? " 1" : " 0") + "\r\n" + std::to_string(word.size()) + "\r\n" + word + "\r\n";
}

// A parallel state with the tasks given (taskLine's), `counted` bytes of the result list counted.
std::string stateOfTasks(std::int64_t counted, std::int64_t nextId,
                         const std::vector<std::string> &tasks,
                         const std::string &tag = "parallel search state") {
  std::string state = tag + "\r\n0\r\n" + std::to_string(counted) + "\r\n" +
                      std::to_string(nextId) + "\r\n" + std::to_string(tasks.size()) + "\r\n";
  for (const std::string &task : tasks) state += task;
  return state;
}

// A parallel state that holds one task, the whole search from `word`, with the earlier lines
// counted: what a run writes as it starts.
std::string stateOfOneTask(const std::string &word, std::int64_t counted,
                           const std::string &tag = "parallel search state") {
  return stateOfTasks(counted, 1, {taskLine(0, 0, 0, false, word)}, tag);
}

std::string twoTasksCounted(std::string state) {
  return state.replace(state.find("\r\n1\r\n0 0 0 0"), 12, "\r\n2\r\n0 0 0 0");
}

// The late search split once by a worker (splitRunningTask), as a run writes it: the task
// (word, floor k) and after it the lower part (word up to k, floor 0), with the earlier lines
// counted and no result yet.
struct LateSplit {
  std::string word = lateWord();
  std::int32_t k = 0;    // the split depth, 0 when the word has no letter left to split at
  std::string lower;     // the lower part's word
  std::int64_t counted;  // the earlier lines' bytes

  LateSplit() : counted(static_cast<std::int64_t>(EARLIER_LINES.size())) {
    const TickSourceGuard clock;
    auto s = startFrom<words::SearchState<words::Stage1Traits>>(lateStage1Checkpoint());
    std::int32_t lowerFloor = 0;
    if (words::splitRunningTask(*s, lower, lowerFloor)) k = s->floor;
  }
};

}  // namespace

// A state file resumes the search it describes, cutting the result list back to the bytes it
// counts, a state with no task left ends at once, and a stale temporary file of a killed save
// does not outlive the run. A state that is not the program's own (another layout, or a rule
// that every state a run writes keeps broken once, in a state otherwise the writer's) stops the
// program before anything is written or searched, and leaves every file as it was.
TEST(Parallel, StateFileResumesOrStops) {
  const std::string word = lateWord();
  const LateSplit split;
  ASSERT_GT(split.k, 0);
  const std::int64_t counted = split.counted;
  const std::string upper = taskLine(0, split.k, 0, false, split.word);
  const std::string lower = taskLine(1, 0, 0, false, split.lower);
  for (const std::string &state :
       {stateOfOneTask(word, counted), stateOfTasks(counted, 2, {upper, lower})}) {
    TempDir dir;
    prepareLateStage1(dir);
    writeFile(dir.file("first_res.txt"),
              EARLIER_LINES + "1/2\r\n");                // a line the state does not count
    writeFile(dir.file("save.txt"), "1\r\nx\r\n0\r\n");  // not read while a state exists
    writeFile(dir.file("save.txt.jobs"), state);
    writeFile(dir.file("save.txt.jobs.tmp"), "left by a kill during a save");
    const RunResult run = runProgram(STAGE1_BIN, jobsArgs(3), dir.path(), "", 300000);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(readFile(dir.file("first_res.txt")) == sequentialLateList());
    EXPECT_FALSE(somethingAt(dir.file("save.txt.jobs")));
    EXPECT_FALSE(somethingAt(dir.file("save.txt.jobs.tmp")));
    EXPECT_FALSE(somethingAt(dir.file("first_res.parts")));
  }
  {
    // Every task ended before the save: nothing to search, the list stays as it is.
    TempDir dir;
    prepareLateStage1(dir);
    writeFile(dir.file("save.txt.jobs"), stateOfTasks(counted, 5, {}));
    const RunResult run = runProgram(STAGE1_BIN, jobsArgs(2), dir.path(), "", 60000);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
    EXPECT_FALSE(somethingAt(dir.file("save.txt.jobs")));
  }
  std::string smaller = split.lower;  // a letter of the lower part before the upper one's end
  const std::size_t p = smaller.find_last_of("bc");
  ASSERT_NE(p, std::string::npos);
  --smaller[p];
  std::string squared = split.word;  // "aa" inside the word of the upper task
  if (squared.back() == '.') squared.pop_back();
  squared += "aab";
  const std::string falseState = runtimeErrorLine(201, 0x00080001);
  const std::string falseFiles = runtimeErrorLine(201, 0x00080002);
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
       falseFiles, 201},
      {"a word at its floor", stateOfOneTask("", counted), EARLIER_LINES, falseState, 201},
      {"a bad letter", stateOfOneTask("bxb", counted), EARLIER_LINES, "open error\r\n", -1},
      {"more tasks counted than written", twoTasksCounted(stateOfOneTask(word, counted)),
       EARLIER_LINES, runtimeErrorLine(106, 0x00080001), 106},
      {"the upper part's floor lowered to the program's",
       stateOfTasks(counted, 2, {taskLine(0, 0, 0, false, split.word), lower}), EARLIER_LINES,
       falseState, 201},
      {"the last task dropped", stateOfTasks(counted, 2, {upper}), EARLIER_LINES, falseState, 201},
      {"the first task done", stateOfTasks(counted, 2, {taskLine(0, split.k, 0, true, ""), lower}),
       EARLIER_LINES, falseState, 201},
      {"a task before the end of the one before it",
       stateOfTasks(counted, 2, {upper, taskLine(1, 0, 0, false, smaller)}), EARLIER_LINES,
       falseState, 201},
      {"the tasks in the other order", stateOfTasks(counted, 2, {lower, upper}), EARLIER_LINES,
       falseState, 201},
      {"a square in a word",
       stateOfTasks(counted, 2, {taskLine(0, split.k, 0, false, squared), lower}), EARLIER_LINES,
       falseState, 201},
      {"an id not below the next one", stateOfTasks(counted, 1, {upper, lower}), EARLIER_LINES,
       falseState, 201},
      {"no task left, but more lines than counted", stateOfTasks(counted, 2, {}),
       EARLIER_LINES + "1/2\r\n", falseFiles, 201},
      {"a done task's file longer than counted",
       stateOfTasks(counted, 2, {upper, taskLine(1, 0, 4, true, "")}), EARLIER_LINES, falseFiles,
       201},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepareLateStage1(dir);
    writeFile(dir.file("first_res.txt"), c.results);
    writeFile(dir.file("save.txt.jobs"), c.state);
    ASSERT_EQ(mkdir(dir.file("first_res.parts").c_str(), 0755), 0);
    writeFile(dir.file("first_res.parts/1.txt"), "1/2\r\n3/4\r\n");
    RunningProgram stage1(STAGE1_BIN, jobsArgs(2), dir.path());
    EXPECT_TRUE(stage1.waitForOutput("\r\n", 60000));
    const int status = stopStatus(stage1);
    EXPECT_EQ(stage1.output().substr(0, c.output.size()), c.output);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(readFile(dir.file("first_res.txt")), c.results);
    EXPECT_EQ(readFile(dir.file("save.txt.jobs")), c.state);
    EXPECT_EQ(readFile(dir.file("first_res.parts/1.txt")), "1/2\r\n3/4\r\n");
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

// The task files are the program's own, in a directory of its own: a link in place of one is
// never followed (nothing outside is truncated, written or merged), a FIFO is refused at once
// instead of waited on, and the directory itself may not be a link. Each stops with the report
// before any file changed. Entries that are not named as task files are not the program's:
// a run beside them ends normally, says why the directory stays, and leaves them as they were.
TEST(Parallel, TaskFilesAreTheProgramsOwn) {
  const LateSplit split;
  const std::string outside = "1/2\r\n3/4\r\n5/6\r\n";
  const auto size = static_cast<std::int64_t>(outside.size());
  const std::string upper = taskLine(0, split.k, 0, false, split.word);
  const std::string withDone =
      stateOfTasks(split.counted, 2, {upper, taskLine(1, 0, size, true, "")});
  const std::string withOpen =
      stateOfTasks(split.counted, 2, {upper, taskLine(1, 0, size, false, split.lower)});
  struct Case {
    const char *name;
    std::string state;  // empty: a fresh parallel run from the checkpoint
    std::function<void(const TempDir &)> plant;
    int status;
  };
  const auto linkTo = [](const char *target) {
    return [target](const TempDir &dir) {
      ASSERT_EQ(symlink(target, dir.file("first_res.parts/1.txt").c_str()), 0);
    };
  };
  const auto fifo = [](const TempDir &dir) {
    ASSERT_EQ(mkfifo(dir.file("first_res.parts/1.txt").c_str(), 0644), 0);
  };
  const auto partsLink = [](const TempDir &dir) {
    ASSERT_EQ(rmdir(dir.file("first_res.parts").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink("elsewhere", dir.file("first_res.parts").c_str()), 0);
  };
  const Case cases[] = {
      {"a link to lines outside as a done task's file", withDone, linkTo("../outside.txt"), 29},
      {"a link to a file outside as an open task's file", withOpen, linkTo("../outside.txt"), 29},
      {"a dangling link as an open task's file", withOpen, linkTo("../nothing.txt"), 29},
      {"a FIFO as a done task's file", withDone, fifo, 29},
      {"a FIFO as an open task's file", withOpen, fifo, 29},
      {"the directory a link, resumed", withOpen, partsLink, 20},
      {"the directory a link, started afresh", "", partsLink, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepareLateStage1(dir);
    writeFile(dir.file("outside.txt"), outside);
    if (!c.state.empty()) writeFile(dir.file("save.txt.jobs"), c.state);
    ASSERT_EQ(mkdir(dir.file("first_res.parts").c_str(), 0755), 0);
    c.plant(dir);
    RunningProgram stage1(STAGE1_BIN, jobsArgs(2), dir.path());
    ASSERT_TRUE(stage1.waitForExit(20000)) << "the program waits";
    EXPECT_EQ(stage1.exitStatus(), c.status) << stage1.output();
    EXPECT_EQ(stage1.output().rfind(runtimeErrorPrefix(c.status), 0), 0u) << stage1.output();
    EXPECT_EQ(readFile(dir.file("outside.txt")), outside);
    EXPECT_FALSE(somethingAt(dir.file("nothing.txt")));
    EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
    if (!c.state.empty()) {
      EXPECT_EQ(readFile(dir.file("save.txt.jobs")), c.state);
    }
  }

  TempDir dir;
  prepareLateStage1(dir);
  ASSERT_EQ(mkdir(dir.file("first_res.parts").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("first_res.parts/old").c_str(), 0755), 0);
  const std::vector<std::string> foreign = {"notes", "01.txt", "1.txt.bak", "+2.txt"};
  for (const std::string &name : foreign) writeFile(dir.file("first_res.parts/" + name), outside);
  const RunResult run = runProgramWithErrors(STAGE1_BIN, jobsArgs(3), dir.path(), 300000);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.errors,
            "first_res.parts: left in place: it holds entries that are not this run's\n");
  EXPECT_TRUE(readFile(dir.file("first_res.txt")) == sequentialLateList()) << "the lists differ";
  EXPECT_FALSE(somethingAt(dir.file("save.txt.jobs")));
  for (const std::string &name : foreign) {
    EXPECT_EQ(readFile(dir.file("first_res.parts/" + name)), outside) << name;
  }
  EXPECT_TRUE(somethingAt(dir.file("first_res.parts/old")));
}
