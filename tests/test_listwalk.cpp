// The cross-check's walk of a chain's result list against a rerun's: the cases a stopped and
// restarted first stage makes, the faults a hand or a bad resume makes, and random lists
// against a plain search over every way runs could have written them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ListWalk.h"
#include "ListWalkOracle.h"
#include "TestSupport.h"

using namespace words;
using namespace testing_support;

namespace {

// Both ends are included, and from > to gives an empty list. The second number grows with i, so no
// two lines are equal and a repeated line fits only one place of the reference: numbered(1, 1) is
// "1/6431\r", numbered(98, 98) is "1/6528\r".
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i)
    lines.push_back(std::to_string(i % 97) + "/" + std::to_string(6430 + i) + "\r");
  return lines;
}

// The left list is taken by value, so r + r appends to a copy and r stays as it was for the cases
// after it.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

RunStarts startsAt(std::vector<std::int64_t> before) { return {true, std::move(before)}; }

// The second number is the same throughout, so equal values give equal lines and a random list can
// hold real duplicates, which numbered() never makes.
std::vector<std::string> asLines(const std::vector<int> &values) {
  std::vector<std::string> lines;
  for (int v : values) lines.push_back(std::to_string(v) + "/7000");
  return lines;
}

}  // namespace

TEST(ListWalk, ListsThatRunsWrite) {
  const auto r = numbered(1, 2068);
  struct Case {
    const char *what;
    std::vector<std::string> chain;
    RunStarts starts;
  };
  const std::vector<Case> cases = {
      {"the rerun's list itself", r, {}},
      {"a restart after line 1500 repeating the lines since a save after line 1400",
       numbered(1, 1500) + numbered(1401, 2068), startsAt({0, 1500})},
      {"a restart with nothing to repeat", r, startsAt({0, 900})},
      {"two restarts without a save between them",
       numbered(1, 1500) + numbered(1401, 1450) + numbered(1401, 2068), startsAt({0, 1500, 1550})},
      {"an empty list from an empty rerun", {}, {}},
  };
  for (const Case &c : cases) {
    // An empty chain is its own reference, since r would make it a list cut short.
    const std::vector<std::string> &reference = c.chain.empty() ? c.chain : r;
    const ListWalk walk = walkResultList(c.chain, reference, c.starts);
    EXPECT_TRUE(walk.agrees) << c.what << ": " << walk.problem;
  }
}

TEST(ListWalk, ListsThatNoRunsWriteNameTheirFirstWrongLine) {
  const auto r = numbered(1, 2068);
  struct Case {
    const char *what;
    std::vector<std::string> chain;
    RunStarts starts;
    std::int64_t line;  // the first line that cannot stand
  };
  const std::vector<Case> cases = {
      {"the whole list twice, no run begun between", r + r, startsAt({0}), 2069},
      {"line 1 copied to the end", r + numbered(1, 1), startsAt({0}), 2069},
      {"line 1 copied to the end, any line a possible restart", r + numbered(1, 1), {}, 2070},
      {"lines 1-50 copied after line 1034",
       numbered(1, 1034) + numbered(1, 50) + numbered(1035, 2068), startsAt({0}), 1035},
      {"line 1540 deleted, lines 1540.. appended",
       numbered(1, 1539) + numbered(1541, 2068) + numbered(1540, 2068), startsAt({0}), 1540},
      {"line 1540 replaced by line 1's pair, lines 1540.. appended",
       numbered(1, 1539) + numbered(1, 1) + numbered(1541, 2068) + numbered(1540, 2068),
       startsAt({0}), 1540},
      {"a repeat where no run began", numbered(1, 1500) + numbered(1401, 2068), startsAt({0, 1400}),
       1501},
      {"a repeat at a parallel resume, which repeats nothing",
       numbered(1, 1500) + numbered(1401, 2068), startsAt({0}), 1501},
      {"the list cut short", numbered(1, 2000), {}, 2001},
      {"a line changed",
       numbered(1, 99) + std::vector<std::string>{"5/5\r"} + numbered(101, 2068),
       {},
       100},
  };
  for (const Case &c : cases) {
    const ListWalk walk = walkResultList(c.chain, r, c.starts);
    EXPECT_FALSE(walk.agrees) << c.what;
    EXPECT_EQ(walk.line, c.line) << c.what << ": " << walk.problem;
    EXPECT_NE(walk.problem.find("first_res.txt"), std::string::npos) << walk.problem;
  }
}

TEST(ListWalk, AgreesWithEveryWayOfRunsOnRandomLists) {
  // The fixed seed and plain remainders, with no library distribution, draw the same lists on
  // every platform, so the round number in a message is enough to find a failure again.
  std::mt19937 random(20270103);
  for (int round = 0; round < 4000; ++round) {
    // With at most three different values, most repeats can be explained in several ways, which is
    // where a walk could go wrong.
    const int letters = 1 + static_cast<int>(random() % 3);
    std::vector<int> reference(random() % 9), chain;
    for (int &v : reference) v = static_cast<int>(random() % static_cast<unsigned>(letters));
    // half the chains are written by runs with random stops and saves, the rest drawn at random
    RunStarts starts;
    if (round % 2 == 0 && !reference.empty()) {
      std::int64_t save = 0, at = 0;
      starts.known = random() % 2 == 0;
      while (at < static_cast<std::int64_t>(reference.size())) {
        // A stop equal to at is a run that writes nothing; its successor's start then repeats a
        // count already reached.
        const std::int64_t stop = at + static_cast<std::int64_t>(random() % 4);
        for (; at < stop && at < static_cast<std::int64_t>(reference.size()); ++at) {
          chain.push_back(reference[static_cast<std::size_t>(at)]);
          if (random() % 3 == 0) save = at + 1;
        }
        // Only a run that stopped short has a successor, so reaching the end of the reference
        // records no start.
        if (at < static_cast<std::int64_t>(reference.size())) {
          starts.before.push_back(static_cast<std::int64_t>(chain.size()));
          at = save;
        }
      }
      // The changed line may get its old value back or still fit another way of runs, so the chain
      // is not taken to be wrong: firstBadLine decides.
      if (random() % 2 == 0 && !chain.empty())
        chain[random() % chain.size()] = static_cast<int>(random() % 3);
    } else {
      chain.resize(random() % 12);
      for (int &v : chain) v = static_cast<int>(random() % static_cast<unsigned>(letters));
      starts.known = random() % 2 == 0;
      // The count chain.size() is included: a run may begin after the last line.
      for (std::int64_t i = 0; i <= static_cast<std::int64_t>(chain.size()); ++i)
        if (random() % 3 == 0) starts.before.push_back(i);
    }
    const ListWalk walk = walkResultList(asLines(chain), asLines(reference), starts);
    const std::int64_t bad = firstBadLine(chain, reference, starts);
    ASSERT_EQ(walk.agrees, bad == 0) << "round " << round << ": " << walk.problem;
    // The line is compared only for a bad list, as 0 from firstBadLine stands for no bad line.
    if (bad) {
      ASSERT_EQ(walk.line, bad) << "round " << round << ": " << walk.problem;
    }
  }
}

TEST(ListWalk, RunStartsFile) {
  TempDir dir;
  const std::string name = dir.file("stage1.starts");
  // Only the counts marked checkpoint are expected back, so 1500 is left out: a start from a state
  // repeats no lines and must not excuse a repeat.
  writeFile(name, "0 checkpoint\n1500 state\n1400 checkpoint\n");
  RunStarts starts;
  ASSERT_TRUE(readRunStarts(name, starts));
  EXPECT_TRUE(starts.known);
  EXPECT_EQ(starts.before, (std::vector<std::int64_t>{0, 1400}));
  writeFile(name, "12 somewhere\n");
  EXPECT_FALSE(readRunStarts(name, starts));
  EXPECT_FALSE(readRunStarts(dir.file("none"), starts));
}

// The lists are read by resultsort's own reader: a line ends before CR LF or a lone LF, a lone
// CR is dropped, a byte 26 ends the text; so a list with CR LF line ends and the same list with
// LF ends are one list to the walk, as to resultsort. A file the reader refuses is no list.
TEST(ListWalk, ListsAreReadAsResultsortReadsThem) {
  TempDir dir;
  // The literal is split because the 4 would otherwise be read as a further hex digit of \x1a.
  writeFile(dir.file("crlf"), "1/6431\r\n2/64\r32\r\n3/6433\r\n\x1a"
                              "4/6434\r\n");
  // The last line has no line end and must still be read as a line.
  writeFile(dir.file("lf"), "1/6431\n2/6432\n3/6433");
  std::vector<std::string> crlf, lf;
  ASSERT_TRUE(readResultFile(dir.file("crlf"), crlf));
  ASSERT_TRUE(readResultFile(dir.file("lf"), lf));
  EXPECT_EQ(crlf, (std::vector<std::string>{"1/6431", "2/6432", "3/6433"}));
  EXPECT_EQ(lf, crlf);
  EXPECT_TRUE(walkResultList(crlf, lf, {}).agrees);
  writeFile(dir.file("empty"), "");
  // lf still holds three lines here, so this also checks that the reader clears what it is given.
  ASSERT_TRUE(readResultFile(dir.file("empty"), lf));
  EXPECT_TRUE(lf.empty());
  EXPECT_FALSE(readResultFile(dir.file("none"), lf));
  // A directory can be opened for reading on Linux and fails only when read, so a successful open
  // alone must not count as a list.
  EXPECT_FALSE(readResultFile(dir.path(), lf)) << "a directory";
}
