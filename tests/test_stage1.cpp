// End-to-end tests of stage1: the real binary in a temporary directory, against a slow,
// obviously correct explorer written here with a brute-force square test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"
#include "WordOracle.h"

using namespace testing_support;

namespace {

// A word of 3215 letters with `as` letters a that contains a square, so that no square-free
// word of the search ever ends in it.
std::string wordWithSquare(int as) {
  return std::string(static_cast<std::size_t>(as), 'a') + std::string(3215u - as, 'b');
}

void writeBaseWords(const TempDir &dir, const std::vector<std::string> &words) {
  for (int r = 1; r <= 4; ++r)
    writeFile(dir.file("basicword" + std::to_string(r) + ".txt"), words[r - 1] + "\r\n");
}

struct Recorded {
  std::string line;  // "x/y" as the result list holds it
  std::string word;  // the recorded word itself
};

// The first-stage search written plainly: depth first, letters a, b, c at every position
// (never the previous letter; position 1 starts at b), a letter stands while the share of a
// stays below baseA/3215 and no square ends at it, and a word ending in two base words is
// recorded and not extended. Stops after `wanted` records.
class PlainExplorer {
public:
  PlainExplorer(std::vector<std::string> base, int wanted)
      : base_(std::move(base)), wanted_(wanted) {
    for (char c : base_[0]) baseA_ += c == 'a';
  }

  // Depth first with an explicit stack (the words grow to tens of thousands of letters):
  // next_[i] is the next letter to try at position i + 2, the one after word_[i]. Only the
  // search under the first letter b is followed: the tests never get beyond it.
  std::vector<Recorded> run() {
    word_ = "b";
    next_.assign(1, 'a');
    as_ = 0;
    for (;;) {
      const std::size_t n = word_.size();
      if (next_.back() == 'a') {  // a new word: a block return is recorded and not extended
        if (endsInTwoOf(word_, base_)) {
          records_.push_back({std::to_string(as_) + "/" + std::to_string(n), word_});
          if (static_cast<int>(records_.size()) >= wanted_) return records_;
          next_.back() = 'd';
        }
      }
      if (!tryNext()) {
        as_ -= word_.back() == 'a';
        word_.pop_back();
        next_.pop_back();
        if (word_.empty()) return records_;
      }
    }
  }

private:
  // Tries the letters left at the top position's successor; true when one stands (and the
  // word grew by it), false when none is left.
  bool tryNext() {
    const std::size_t n = word_.size();
    for (char &c = next_.back(); c <= 'c'; ++c) {
      if (c == word_.back()) continue;
      const long long as = as_ + (c == 'a');
      if (static_cast<long long>(n + 1) * baseA_ <= as * 3215) continue;
      word_.push_back(c);
      if (squareAtEnd(word_)) {
        word_.pop_back();
        continue;
      }
      as_ = static_cast<int>(as);
      ++c;
      next_.push_back('a');
      return true;
    }
    return false;
  }

  std::vector<std::string> base_;
  int wanted_;
  int baseA_ = 0;
  std::string word_;
  std::vector<char> next_;
  int as_ = 0;
  std::vector<Recorded> records_;
};

std::vector<std::string> exampleWords() {
  std::vector<std::string> words;
  for (int r = 1; r <= 4; ++r) words.push_back(exampleBaseWord(r));
  return words;
}

}  // namespace

// The list the parallel tests compare with (sequentialLateList, kept with the tests' data) is
// the one stage1 leaves: from the late checkpoint to the end of the search, no save at the end.
TEST(Stage1, LeavesTheListOfTheTestDataFromTheLateCheckpoint) {
  TempDir dir;
  prepareLateStage1(dir);
  const RunResult run = runProgram(STAGE1_BIN, {}, dir.path(), "", 300000);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(onlyProgressLines(run.output)) << run.output;  // a slow build may save
  EXPECT_TRUE(readFile(dir.file("first_res.txt")) == sequentialLateList())
      << "stage1 no longer leaves tests/data/stage1-late-list.txt";
  EXPECT_EQ(readFile(dir.file("save.txt")), lateStage1Checkpoint());
}

TEST(Stage1, LeavesTheListOfTheTestDataFromTheNearEndCheckpoint) {
  TempDir dir;
  prepareNearEndStage1(dir);
  const RunResult run = runProgram(STAGE1_BIN, {}, dir.path(), "", 300000);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(readFile(dir.file("first_res.txt")) == sequentialNearEndList())
      << "stage1 no longer leaves tests/data/stage1-near-end-list.txt";
}

TEST(Stage1, ExhaustedSearchEndsNormallyWithAnEmptyResultList) {
  TempDir dir;
  writeBaseWords(
      dir, {wordWithSquare(882), wordWithSquare(100), wordWithSquare(100), wordWithSquare(100)});
  writeFile(dir.file("save.txt"), FRESH_START);
  writeFile(dir.file("first_res.txt"), "1/2\r\n");
  const RunResult run = runProgram(STAGE1_BIN, {}, dir.path(), "", 120000);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(readFile(dir.file("first_res.txt")), "");
  EXPECT_EQ(readFile(dir.file("save.txt")), FRESH_START);  // no save at the end
}

TEST(Stage1, OverlongWordStopsWithErrorAndWaits) {
  TempDir dir;
  writeBaseWords(
      dir, {wordWithSquare(883), wordWithSquare(100), wordWithSquare(100), wordWithSquare(100)});
  writeFile(dir.file("save.txt"), FRESH_START);
  RunningProgram stage1(STAGE1_BIN, {}, dir.path());
  ASSERT_TRUE(stage1.waitForOutput("error\r\n", 120000)) << stage1.output();
  usleep(200000);
  EXPECT_TRUE(stage1.running()) << "the stop must wait, not exit";
  stage1.kill();
  EXPECT_EQ(stage1.output(), "error\r\n");
  EXPECT_EQ(readFile(dir.file("first_res.txt")), "");
}

class Stage1BlockReturns : public ::testing::Test {
protected:
  static void SetUpTestSuite() { expected_ = PlainExplorer(exampleWords(), 12).run(); }
  static std::vector<Recorded> expected_;
};
std::vector<Recorded> Stage1BlockReturns::expected_;

TEST_F(Stage1BlockReturns, FreshStartRecordsTheBlockReturnsInSearchOrder) {
  ASSERT_EQ(expected_.size(), 12u);
  TempDir dir;
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), FRESH_START);
  writeFile(dir.file("first_res.txt"), "stale/line\r\n");
  const auto got = runStage1UntilLines(dir.path(), expected_.size());
  ASSERT_GE(got.size(), expected_.size());
  for (std::size_t i = 0; i < expected_.size(); ++i) EXPECT_EQ(got[i], expected_[i].line) << i;
}

// A checkpoint taken right after the 3rd return (the recorded word, its last letter next to
// be advanced) with lines 1..5 already in the list, as after a kill: the restart keeps the
// five lines and records lines 4, 5, ... again.
TEST_F(Stage1BlockReturns, RestartFromAnEarlierCheckpointAppendsTheLinesAgain) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  const std::string &word = expected_[2].word;
  writeFile(dir.file("save.txt"), std::to_string(word.size()) + "\r\n" + word + "\r\n45000\r\n");
  std::string before;
  for (int i = 0; i < 5; ++i) before += expected_[i].line + "\r\n";
  writeFile(dir.file("first_res.txt"), before);
  const auto got = runStage1UntilLines(dir.path(), 5 + expected_.size() - 3);
  ASSERT_GE(got.size(), 5 + expected_.size() - 3);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(got[i], expected_[i].line);
  for (std::size_t i = 3; i < expected_.size(); ++i) EXPECT_EQ(got[5 + i - 3], expected_[i].line);
}

// Only length 2 with no elapsed time is a fresh start; a periodic save at length 2 (which
// always stores at least 30000 ms) keeps the recorded lines.
TEST(Stage1, FreshStartRuleEmptiesOnlyAGenuineFreshStart) {
  struct Case {
    std::string save;
    bool emptied;
  };
  const Case cases[] = {
      {FRESH_START, true},
      {"2\r\nb.\r\n", true},
      {"2\r\nb.\r\n45000\r\n", false},
  };
  for (const Case &c : cases) {
    TempDir dir;
    writeBaseWords(
        dir, {wordWithSquare(882), wordWithSquare(100), wordWithSquare(100), wordWithSquare(100)});
    writeFile(dir.file("save.txt"), c.save);
    writeFile(dir.file("first_res.txt"), "7/8\r\n");
    const RunResult run = runProgram(STAGE1_BIN, {}, dir.path(), "", 120000);
    EXPECT_EQ(run.exitStatus, 0) << c.save;
    EXPECT_EQ(readFile(dir.file("first_res.txt")), c.emptied ? "" : "7/8\r\n") << c.save;
  }
}

TEST(Stage1, FreshStartCreatesAMissingResultList) {
  TempDir dir;
  writeBaseWords(
      dir, {wordWithSquare(882), wordWithSquare(100), wordWithSquare(100), wordWithSquare(100)});
  writeFile(dir.file("save.txt"), FRESH_START);
  const RunResult run = runProgram(STAGE1_BIN, {}, dir.path(), "", 120000);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(readFile(dir.file("first_res.txt")), "");
}

TEST(Stage1, ResumeWithoutResultListIsRuntimeError2AndLeavesTheCheckpoint) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  const std::string save = "3\r\nbab\r\n45000\r\n";
  writeFile(dir.file("save.txt"), save);
  const RunResult run = runProgram(STAGE1_BIN, {}, dir.path());
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output.rfind(runtimeErrorPrefix(2), 0), 0u) << run.output;
  EXPECT_EQ(readFile(dir.file("save.txt")), save);
  EXPECT_FALSE(fileExists(dir.file("first_res.txt")));
}

TEST(Stage1, StartupStops) {
  struct Case {
    const char *what;
    std::string save;      // "" for no save.txt
    std::string badWord1;  // "" for the example word
    std::string output;    // expected start of the console output
    int exitStatus;        // -1: the program waits and is killed
  };
  const Case cases[] = {
      {"missing checkpoint", "", "", runtimeErrorPrefix(2), 2},
      {"bad character in checkpoint", "3\r\nbxb\r\n0\r\n", "", "open error\r\n", -1},
      {"line 1 not a number", "z\r\nb.\r\n0\r\n", "", runtimeErrorPrefix(106), 106},
      {"base word with a line break", FRESH_START, "ab\r\n" + std::string(3211, 'b'),
       "basicword error\r\n", -1},
      {"short base word", FRESH_START, "abc", "basicword error\r\n", -1},
  };
  for (const Case &c : cases) {
    TempDir dir;
    copyExampleBaseWords(dir.path());
    if (!c.badWord1.empty()) writeFile(dir.file("basicword1.txt"), c.badWord1);
    if (!c.save.empty()) writeFile(dir.file("save.txt"), c.save);
    writeFile(dir.file("first_res.txt"), "");
    if (c.exitStatus >= 0) {
      const RunResult run = runProgram(STAGE1_BIN, {}, dir.path());
      EXPECT_EQ(run.exitStatus, c.exitStatus) << c.what;
      EXPECT_EQ(run.output.rfind(c.output, 0), 0u) << c.what << ": " << run.output;
    } else {
      RunningProgram stage1(STAGE1_BIN, {}, dir.path());
      EXPECT_TRUE(stage1.waitForOutput(c.output, 20000)) << c.what << ": " << stage1.output();
      EXPECT_TRUE(stage1.running()) << c.what;
      stage1.kill();
      EXPECT_EQ(stage1.output(), c.output) << c.what;
    }
  }
}
