// stage2: its two rules in-process, and the real program on real files: the order of its
// start-up, a whole search from a seed under a bound list made from a real stage1 run, and the
// square test of the loaded seed (the share lock on "first_res.txt": test_sharemodes).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BoundTable.h"
#include "Stage2Rules.h"
#include "TestSupport.h"
#include "files/TextFile.h"

using namespace testing_support;
using namespace words;

namespace {

std::unique_ptr<BoundTable> tableFrom(const std::string &fres) {
  TempDir dir;
  writeFile(dir.file("fres.txt"), fres);
  auto table = std::make_unique<BoundTable>();
  buildBoundTable(*table, dir.file("fres.txt"));
  return table;
}

const std::string SOME_RESULTS = "1990/7249\r\n2263/8243\r\n";

// A working directory for stage2: the example base words, the seed that the real seedmake
// makes of base words `first` and `second`, the bound list and a result list.
void prepare(const TempDir &dir, const std::string &fres, int first = 1, int second = 2) {
  copyExampleBaseWords(dir.path());
  const RunResult seed = runProgram(
      SEEDMAKE_BIN,
      {"basicword" + std::to_string(first) + ".txt", "basicword" + std::to_string(second) + ".txt"},
      dir.path());
  ASSERT_EQ(seed.exitStatus, 0);
  writeFile(dir.file("fres.txt"), fres);
  writeFile(dir.file("first_res.txt"), SOME_RESULTS);
}

}  // namespace

TEST(Stage2Rules, TableRuleComparesProductsAndRejectsEquality) {
  const BaseWordSet base{};
  const auto one = tableFrom("1\r\n1765 6430\r\n");  // 6431 (2, 1), 6433 (2, 3), 6440 (4, 10)
  const Stage2Profile rules{base, *one};
  EXPECT_TRUE(rules.admits(6431, 1));
  EXPECT_FALSE(rules.admits(6431, 2));
  EXPECT_TRUE(rules.admits(6433, 1));
  EXPECT_FALSE(rules.admits(6433, 2));
  EXPECT_TRUE(rules.admits(6440, 3));
  EXPECT_FALSE(rules.admits(6440, 4));

  const auto none = tableFrom("0\r\n");  // every entry (0, 1): only a negative count passes
  const Stage2Profile closed{base, *none};
  EXPECT_FALSE(closed.admits(6431, 0));
  EXPECT_FALSE(closed.admits(6431, 1));
  EXPECT_TRUE(closed.admits(6431, -1));

  EXPECT_EXIT(closed.admits(BOUND_TABLE_SIZE + 1, 0), ::testing::ExitedWithCode(201), "");
  EXPECT_EXIT(closed.admits(0, 0), ::testing::ExitedWithCode(201), "");
}

// The seed (base words 1 and 2) followed by base words 3 and 4: 12860 letters, the open slot
// at 12861. 1766 letters a after the seed are exactly 883/3215 of 6430, and equality cuts.
TEST(Stage2Rules, SeedReturnCutsADenseReturnToTwoBaseWords) {
  const BaseWordSet base = exampleBaseWordSet();
  const auto none = tableFrom("0\r\n");
  Stage2Profile rules{base, *none};
  auto s = std::make_unique<Stage2Search>();
  Letter *W = s->word.letters;
  for (int block = 0; block < 4; ++block) {
    for (int k = 1; k <= BASE_LENGTH; ++k)
      W[block * BASE_LENGTH + k] = static_cast<Letter>(base.row(block + 1)[k]);
  }
  const std::int32_t open = 4 * BASE_LENGTH + 1;
  W[open] = OPEN_SLOT;
  s->word.length = open;

  s->aCount = 1766;
  EXPECT_TRUE(rules.cuts(*s, open));
  s->aCount = 1765;
  EXPECT_FALSE(rules.cuts(*s, open)) << "below 883/3215 the word is extended";

  s->aCount = 100000;
  EXPECT_FALSE(rules.cuts(*s, TWO_BLOCKS + 1)) << "the seed itself is never cut";
  W[open - 1] = static_cast<Letter>((W[open - 1] + 1) % 3);
  EXPECT_FALSE(rules.cuts(*s, open)) << "dense, but the last block is no base word";
  W[open - 1] = static_cast<Letter>((W[open - 1] + 2) % 3);
  W[TWO_BLOCKS + 1] = static_cast<Letter>((W[TWO_BLOCKS + 1] + 1) % 3);
  EXPECT_FALSE(rules.cuts(*s, open)) << "the block in front of the last is no base word";
}

TEST(Stage2, EmptyBoundListEndsAtOnceAndChangesNothing) {
  TempDir dir;
  prepare(dir, "0\r\n");
  const std::string seed = readFile(dir.file("save1.txt"));
  const RunResult run = runProgram(STAGE2_BIN, {}, dir.path(), "", 30000);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(readFile(dir.file("first_res.txt")), SOME_RESULTS);
  EXPECT_EQ(readFile(dir.file("save1.txt")), seed);
}

// The bound list is made here from the first 80 lines of a real stage1 run (sorted, repeats
// removed), and the search from the seed of base words 1 and 2 runs to its end.
TEST(Stage2, SearchUnderABoundListFromStage1EndsByItself) {
  const std::vector<std::string> first = freshStage1Lines(80);
  ASSERT_GE(first.size(), 80u);
  const BoundList list = boundListOf(first, 80);
  const std::string &fres = list.text;
  const long long largestS = list.largestS;
  std::string results;
  for (std::size_t i = 0; i < 80; ++i) results += first[i] + "\r\n";
  EXPECT_EQ(largestS, 3024) << "the workload this test was measured with";

  TempDir dir;
  prepare(dir, fres);
  writeFile(dir.file("first_res.txt"), results);
  const std::string seed = readFile(dir.file("save1.txt"));
  const RunResult run = runProgram(STAGE2_BIN, {}, dir.path(), "", 120000);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(readFile(dir.file("first_res.txt")), results);
  if (run.output.empty()) {
    EXPECT_EQ(readFile(dir.file("save1.txt")), seed) << "no save at the end";
  }
}

TEST(Stage2, SeedWithASquareBeforeItsLastPositionHalts) {
  TempDir dir;
  prepare(dir, "1\r\n1765 6430\r\n", 1, 1);  // base word 1 twice: a square ending at 6430
  RunningProgram stage2(STAGE2_BIN, {}, dir.path());
  EXPECT_TRUE(stage2.waitForOutput("error - square found\r\n", 30000)) << stage2.output();
  stage2.kill();
  EXPECT_EQ(stage2.output(), "error - square found\r\n");
}

// Each stop comes before "save1.txt" is read: that file holds a character that would end the
// program in "open error" and the endless wait.
TEST(Stage2, StartUpStopsComeInTheirOrder) {
  struct Case {
    const char *name;
    const char *fres;  // nullptr: no bound list
    bool results;      // "first_res.txt" present
    int code;
    std::uint32_t place;
  };
  // The bound list is read before the result list is opened, so its stops win.
  const Case cases[] = {
      {"missing result list", "1\r\n1765 6430\r\n", false, 2, PLACE_OPEN_APPEND},
      {"missing bound list", nullptr, false, 2, PLACE_OPEN_READ},
      {"pair written with a slash", "1\r\n1765/6430\r\n", false, 106, PLACE_READ_INTEGER},
      {"numerator out of range", "1\r\n-2147483648 6430\r\n", false, 201, PLACE_BOUND_TABLE},
      {"out of range before a bad pair", "2\r\n-2147483648 0\r\n1/2\r\n", true, 201,
       PLACE_BOUND_TABLE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    copyExampleBaseWords(dir.path());
    writeFile(dir.file("save1.txt"), "6431\r\nx" + std::string(6429, 'b') + ".\r\n0\r\n");
    if (c.fres != nullptr) writeFile(dir.file("fres.txt"), c.fres);
    if (c.results) writeFile(dir.file("first_res.txt"), SOME_RESULTS);
    const RunResult run = runProgram(STAGE2_BIN, {}, dir.path(), "", 20000);
    EXPECT_EQ(run.exitStatus, c.code);
    EXPECT_EQ(run.output, runtimeErrorLine(c.code, c.place) + "\r\n");
  }
}
