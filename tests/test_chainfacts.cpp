// chainfacts against the programs whose files it tells of: a table of files, each with what
// its owner program makes of it (the real stage1 or stage2 run on it), and chainfacts must
// tell the same: it reads a file as ok exactly where the program goes on from it. Bound
// lists, checkpoints of both explorers and parallel states of both. Then the facts the driver
// learns from chainfacts instead of writing them itself (the stop messages, the progress
// line's shape, the fresh start) held to what the programs print and read.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ChainFixtures.h"
#include "Stage1Files.h"
#include "Stage1Rules.h"
#include "TestSupport.h"
#include "engine/CheckpointFile.h"
#include "engine/CheckpointSave.h"
#include "files/Stops.h"
#include "parallel/LostRank.h"
#include "parallel/TaskBook.h"

using namespace words;
using namespace testing_support;

namespace {

std::string chainfacts() { return buildTree() + "/tools/chainfacts"; }

// The facts chainfacts tells, a line "KEY VALUE" each, by key.
std::map<std::string, std::string> factsOf(const std::vector<std::string> &args,
                                           const std::string &dir) {
  std::map<std::string, std::string> facts;
  const RunResult run = runProgram(chainfacts(), args, dir);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  std::size_t at = 0;
  while (at < run.output.size()) {
    const std::size_t end = run.output.find('\n', at);
    const std::string line = run.output.substr(at, end - at);
    const std::size_t blank = line.find(' ');
    facts[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    at = end == std::string::npos ? run.output.size() : end + 1;
  }
  return facts;
}

enum class Owner { BoundList, Stage1Checkpoint, Stage2Checkpoint, Stage1State, Stage2State };

struct FileCase {
  const char *what;
  Owner owner;
  std::optional<std::string> bytes;  // none: no such file
  bool accepted;                     // what the owner program makes of it
};

// A halt waits for ever: a run still going after this long has halted (the programs below
// end their searches at once).
constexpr int HALT_MS = 3000;

// The example base words with base word 1's letters a turned into b: stage1's density rule
// then admits no letter at all, so stage1 ends at once from any word it accepts.
void writeStarvedStage1BaseWords(const TempDir &dir) {
  copyExampleBaseWords(dir.path());
  std::string first = readFile(dir.file("basicword1.txt"));
  for (char &c : first)
    if (c == 'a') c = 'b';
  writeFile(dir.file("basicword1.txt"), first);
}

// What the owner program does with the file: true when it goes on from it. Each program runs
// where nothing after the file can hold it up: stage2 on a bound list with a checkpoint that
// holds no word (it stops there, and only there, when it has built its table); stage1 with
// base words under which no letter is admitted; stage2 under the bound list of no pair, which
// admits no letter after the seed. Both end normally at once from a file they accept.
bool ownerAccepts(const FileCase &c, std::string &stop) {
  TempDir dir;
  std::vector<std::string> args;
  std::string program = STAGE2_BIN, name;
  writeFile(dir.file("first_res.txt"), "");
  switch (c.owner) {
  case Owner::BoundList:
    copyExampleBaseWords(dir.path());
    writeFile(dir.file("save1.txt"), "1\r\na\r\n0\r\n");
    name = "fres.txt";
    break;
  case Owner::Stage1Checkpoint:
  case Owner::Stage1State:
    writeStarvedStage1BaseWords(dir);
    program = STAGE1_BIN;
    name = c.owner == Owner::Stage1State ? stage1::STATE_NAME : "save.txt";
    if (c.owner == Owner::Stage1State) args = {"--jobs", "2"};
    break;
  case Owner::Stage2Checkpoint:
  case Owner::Stage2State:
    copyExampleBaseWords(dir.path());
    writeFile(dir.file("fres.txt"), "0\r\n");
    name = c.owner == Owner::Stage2State ? "save1.txt.jobs" : "save1.txt";
    if (c.owner == Owner::Stage2State) args = {"--jobs", "2"};
    break;
  }
  if (c.bytes) writeFile(dir.file(name), *c.bytes);
  const RunResult run = runProgram(program, args, dir.path(), "", HALT_MS);
  stop = crlfLines(run.output).empty() ? "" : crlfLines(run.output).back();
  if (c.owner == Owner::BoundList)
    return stop == runtimeErrorLine(ERROR_RANGE, PLACE_CHECKPOINT_EMPTY);
  return run.exitStatus == 0;
}

// What chainfacts makes of the file: true when it reads it as ok.
bool chainfactsAccepts(const FileCase &c) {
  TempDir dir;
  std::vector<std::string> args;
  std::string name;
  switch (c.owner) {
  case Owner::BoundList:
    name = "fres.txt";
    args = {"bound-list", name};
    break;
  case Owner::Stage1Checkpoint:
    name = "save.txt";
    args = {"checkpoint", "stage1", name};
    break;
  case Owner::Stage2Checkpoint:
    name = "save1.txt";
    args = {"checkpoint", "stage2", name};
    break;
  case Owner::Stage1State:
    name = stage1::STATE_NAME;
    args = {"save", "stage1", "."};
    break;
  case Owner::Stage2State:
    name = "save1.txt.jobs";
    args = {"save", "stage2", "."};
    break;
  }
  if (c.bytes) writeFile(dir.file(name), *c.bytes);
  return factsOf(args, dir.path())["reading"] == "ok";
}

std::string checkpointBytes(const std::string &cells, std::int32_t elapsedMs) {
  TempDir dir;
  writeCheckpointFixture(dir.file("save"), cells, elapsedMs);
  return readFile(dir.file("save"));
}

std::string stateBytes(std::int32_t elapsedMs, std::vector<TaskRecord> tasks) {
  TempDir dir;
  writeStateFixture(dir.file("state"), elapsedMs, 0, std::move(tasks));
  return readFile(dir.file("state"));
}

std::vector<FileCase> fileCases() {
  const std::string word = squareFreeWord(6520);
  // a square, "abab", ending before the word's last letter
  const std::string squared = word.substr(0, 6440) + "ababc";
  return {
      {"a bound list resultsort writes", Owner::BoundList, "2\r\n1765 6430\r\n1990 7249\r\n", true},
      {"a bound list of no pair", Owner::BoundList, "0\r\n", true},
      {"an empty bound list, count 0", Owner::BoundList, "", true},
      {"a count above the pairs there", Owner::BoundList, "3\r\n1765 6430\r\n", true},
      {"a pair whose candidate leaves the 32-bit range", Owner::BoundList, "1\r\n-2147483000 0\r\n",
       false},
      {"the second pair out of range", Owner::BoundList, "2\r\n1 6500\r\n-2147483000 0\r\n", false},
      {"a pair that is no number", Owner::BoundList, "2\r\n1 2\r\nx 3\r\n", false},
      {"no bound list", Owner::BoundList, std::nullopt, false},

      {"stage1's fresh start", Owner::Stage1Checkpoint, FRESH_START, true},
      {"a stage1 save", Owner::Stage1Checkpoint, checkpointBytes(word.substr(0, 40) + ".", 45000),
       true},
      {"a square, which stage1's engine does not test", Owner::Stage1Checkpoint,
       "3\r\naa.\r\n0\r\n", true},
      {"length 0: no word", Owner::Stage1Checkpoint, "0\r\n\r\n0\r\n", false},
      {"no number for the length", Owner::Stage1Checkpoint, "x\r\nb.\r\n0\r\n", false},
      {"a letter d", Owner::Stage1Checkpoint, "3\r\nbdb\r\n0\r\n", false},
      {"no number for the time", Owner::Stage1Checkpoint, "2\r\nb.\r\n1x\r\n", false},
      {"a word beyond stage1's capacity", Owner::Stage1Checkpoint,
       checkpointBytes(squareFreeWord(Stage1Traits::capacity + 1), 0), false},
      {"no checkpoint", Owner::Stage1Checkpoint, std::nullopt, false},

      {"a seed as seedmake writes it", Owner::Stage2Checkpoint,
       checkpointBytes(word.substr(0, 6430) + ".", 0), true},
      {"a stage2 save", Owner::Stage2Checkpoint, checkpointBytes(word.substr(0, 6500), 93784000),
       true},
      {"stage1's fresh start, at or below stage2's floor", Owner::Stage2Checkpoint, FRESH_START,
       false},
      {"a square before the last letter", Owner::Stage2Checkpoint, checkpointBytes(squared, 0),
       false},
      {"a letter d after the seed", Owner::Stage2Checkpoint,
       checkpointBytes(word.substr(0, 6431) + "d", 0), false},

      {"a stage1 state", Owner::Stage1State,
       stateBytes(45000, {taskFixture(1, 20, 0, word.substr(0, 40)),
                          taskFixture(0, 0, 0, word.substr(0, 20))}),
       true},
      {"a stage1 state whose task word holds a square", Owner::Stage1State,
       stateBytes(45000, {taskFixture(1, 0, 0, word.substr(0, 30) + "ababc")}), false},
      {"a stage1 state whose task word has a letter d", Owner::Stage1State,
       stateBytes(45000, {taskFixture(1, 0, 0, word.substr(0, 30) + "d")}), false},
      {"no state, but its name", Owner::Stage1State, "parallel search state\n", false},

      {"a stage2 state", Owner::Stage2State,
       stateBytes(45000,
                  {taskFixture(1, 6440, 0, word), taskFixture(0, 6430, 0, word.substr(0, 6440))}),
       true},
      {"a stage2 state whose task word holds a square", Owner::Stage2State,
       stateBytes(45000, {taskFixture(1, 6430, 0, squared)}), false},
      {"a stage2 state below stage2's floor", Owner::Stage2State,
       stateBytes(45000, {taskFixture(1, 10, 0, word.substr(0, 40))}), false},
      {"a task shorter than its length line", Owner::Stage2State,
       "parallel search state\n45000\n0\n1\n1\n0 6430 0 0\n6440\nw\n", false},
  };
}

// The stop messages chainfacts gives the driver, which ends a program that prints one.
std::vector<std::string> stopMessages() {
  auto facts = factsOf({"messages"}, ".");
  std::vector<std::string> stops;
  for (int i = 1; facts.count("stop_" + std::to_string(i)); ++i)
    stops.push_back(facts["stop_" + std::to_string(i)]);
  return stops;
}

bool among(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// chainfacts reads a file as ok exactly where its owner program goes on from it. The owner's
// verdict is checked against the table's first, so that a harness that cannot tell the two
// apart fails here rather than agreeing with anything. Every halt of the owners is among the
// stop messages the driver is given.
TEST(ChainFactsOwners, TellOkExactlyWhereTheOwnerProgramGoesOn) {
  const std::vector<std::string> stops = stopMessages();
  std::vector<std::string> halts;
  for (const FileCase &c : fileCases()) {
    SCOPED_TRACE(c.what);
    std::string stop;
    const bool owner = ownerAccepts(c, stop);
    ASSERT_EQ(owner, c.accepted) << "the owner program's last line: " << stop;
    EXPECT_EQ(chainfactsAccepts(c), owner);
    if (!owner && !stop.starts_with("Runtime error")) {
      EXPECT_TRUE(among(stops, stop)) << "\"" << stop << "\" is no stop message of chainfacts";
      halts.push_back(stop);
    }
  }
  for (const char *halt : {"open error", "error - square found"})
    EXPECT_TRUE(among(halts, halt)) << halt << ": no case of the table halts with it";
}

// The driver's other facts of the programs' output: the halts outside the reading of a file
// (a base word that is no word; a word above the explorer's error length, which the reader
// loads and the search halts on at its first step) are stop messages, and the progress lines
// of both printers (the parallel runs' and a sequential explorer's save) have the shape the
// driver is given.
TEST(ChainFactsOwners, OtherHaltsAndProgressLinesAreThePrograms) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("first_res.txt"), "");
  writeFile(dir.file("save.txt"),
            checkpointBytes(std::string(Stage1Profile::errorLength, 'b') + ".", 0));
  const RunResult tooLong = runProgram(STAGE1_BIN, {}, dir.path(), "", HALT_MS);
  ASSERT_FALSE(crlfLines(tooLong.output).empty());
  EXPECT_EQ(crlfLines(tooLong.output).back(), "error");
  EXPECT_TRUE(among(stopMessages(), "error"));

  writeFile(dir.file("basicword3.txt"), "abd\r\n");
  writeFile(dir.file("save.txt"), FRESH_START);
  const RunResult base = runProgram(STAGE1_BIN, {}, dir.path(), "", HALT_MS);
  ASSERT_FALSE(crlfLines(base.output).empty());
  EXPECT_EQ(crlfLines(base.output).back(), "basicword error");
  EXPECT_TRUE(among(stopMessages(), "basicword error"));

  const std::regex progress(factsOf({"messages"}, ".")["progress_line"], std::regex::extended);
  const ChildEnd printed = runInChild([] {
    printProgressLine(6520, 6431);
    flushFile(consoleOut());
  });
  // a save due as the clock shows 31 s since the last one
  const ChildEnd saved = runInChild([&dir] {
    static Stage1Search s;
    if (chdir(dir.path().c_str()) != 0) return;
    s.index.prepareSquareIndex(s.word.letters);
    loadCheckpoint(s, "save.txt", Stage1Profile::floorLength);
    s.clock.lastSaveTick -= 31000;
    s.word.maxLength = 7;
    s.word.minLength = 2;
    saveCheckpoint(s, "save.txt");
    flushFile(consoleOut());
  });
  for (const ChildEnd *end : {&printed, &saved}) {
    ASSERT_EQ(crlfLines(end->output).size(), 1u) << end->output;
    EXPECT_TRUE(std::regex_match(crlfLines(end->output)[0], progress)) << end->output;
  }
  EXPECT_FALSE(std::regex_match("6520 6431 3", progress));

  // the line of a lost rank, as the MPI transport makes it (tests/test_mpi.cpp holds a real
  // job's line to the same shape)
  const std::regex lost(factsOf({"messages"}, ".")["lost_rank_line"], std::regex::extended);
  EXPECT_TRUE(std::regex_match(lostRankLine(2, "node2", 0, "node1", 10042), lost));
  EXPECT_TRUE(std::regex_match(lostRankLine(0, "a.b-c", 13, "x", 30000), lost));
  EXPECT_FALSE(std::regex_match("MPI job: rank 2 on host node2 lost", lost));
}

// The fresh start chainfacts writes for the driver is the one stage1 empties its result list
// on, and replaces the file whole.
TEST(ChainFactsOwners, FreshStartIsStage1sOwn) {
  TempDir dir;
  writeFile(dir.file("save.txt"), "41\r\n" + squareFreeWord(40) + ".\r\n45000\r\n");
  ASSERT_EQ(runProgram(chainfacts(), {"fresh-start", "save.txt"}, dir.path()).exitStatus, 0);
  EXPECT_EQ(readFile(dir.file("save.txt")), FRESH_START);
  EXPECT_FALSE(fileExists(dir.file("save.txt.tmp")));
  EXPECT_EQ(factsOf({"checkpoint", "stage1", "save.txt"}, dir.path())["start"], "fresh");
  EXPECT_NE(
      runProgram(chainfacts(), {"fresh-start", "no-such-dir/save.txt"}, dir.path()).exitStatus, 0);
}
