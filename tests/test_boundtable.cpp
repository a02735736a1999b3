// The bound table: worked entries, the reading of the bound list, the stops, and the fast
// build compared entry by entry with the plain algorithm on random lists.
//
// Every build runs in a forked child, which writes the table to a file and exits 0, or stops
// with the build's run-time error; the outcome is the exit status and the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BoundTable.h"
#include "TestSupport.h"

using namespace testing_support;
using namespace words;

namespace words {
// Found by argument-dependent lookup from the assertions.
bool operator==(const BoundEntry &a, const BoundEntry &b) {
  return a.numerator == b.numerator && a.denominator == b.denominator;
}
std::ostream &operator<<(std::ostream &os, const BoundEntry &e) {
  return os << "(" << e.numerator << ", " << e.denominator << ")";
}
}  // namespace words

namespace {

using Builder = void (*)(BoundTable &, const std::string &);

struct Outcome {
  int exitStatus = -1;
  std::string output;             // what the build printed (the run-time error report)
  std::vector<BoundEntry> table;  // entries 1..200000 when the build ended normally
  BoundEntry at(std::int32_t m) const { return table.at(m - 1); }
};

BoundTable childTable;  // the child's table; static storage, as in the program

Outcome build(Builder builder, const TempDir &dir, const std::string &fres) {
  const std::string listName = dir.file("fres.txt");
  const std::string tableName = dir.file("table.bin");
  const std::string outName = dir.file("child.out");
  writeFile(listName, fres);
  std::remove(tableName.c_str());
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE *out = std::fopen(outName.c_str(), "wb");
    if (out == nullptr || dup2(fileno(out), 1) < 0) _exit(120);
    builder(childTable, listName);
    std::FILE *f = std::fopen(tableName.c_str(), "wb");
    if (f == nullptr) _exit(121);
    const bool ok = std::fwrite(childTable.entries, sizeof childTable.entries, 1, f) == 1;
    _exit(std::fclose(f) == 0 && ok ? 0 : 122);
  }
  const int status = waitForChild(pid);
  Outcome o;
  o.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.output = readFile(outName);
  if (o.exitStatus == 0) {
    const std::string bytes = readFile(tableName);
    o.table.resize(BOUND_TABLE_SIZE);
    EXPECT_EQ(bytes.size(), sizeof(BoundEntry) * BOUND_TABLE_SIZE);
    std::memcpy(o.table.data(), bytes.data(), std::min(bytes.size(), sizeof childTable.entries));
  }
  return o;
}

// The same outcome, entry by entry; a difference names the first entry that differs.
::testing::AssertionResult sameOutcome(const Outcome &fast, const Outcome &reference) {
  if (fast.exitStatus != reference.exitStatus)
    return ::testing::AssertionFailure()
           << "exit " << fast.exitStatus << ", reference " << reference.exitStatus;
  for (std::int32_t m = 1; m <= BOUND_TABLE_SIZE && reference.exitStatus == 0; ++m) {
    if (!(fast.at(m) == reference.at(m)))
      return ::testing::AssertionFailure()
             << "entry " << m << ": " << fast.at(m) << ", reference " << reference.at(m);
  }
  return ::testing::AssertionSuccess();
}

const Builder BUILDERS[] = {buildBoundTable, buildBoundTableReference};

}  // namespace

TEST(BoundTable, WorkedEntriesOfOneAndTwoPairs) {
  TempDir dir;
  for (const Builder builder : BUILDERS) {
    SCOPED_TRACE(builder == buildBoundTable ? "fast" : "reference");
    const Outcome one = build(builder, dir, "1\r\n1765 6430\r\n");
    ASSERT_EQ(one.exitStatus, 0);
    EXPECT_EQ(one.at(1), (BoundEntry{0, 1}));
    EXPECT_EQ(one.at(6430), (BoundEntry{0, 1}));
    EXPECT_EQ(one.at(6431), (BoundEntry{2, 1}));
    EXPECT_EQ(one.at(6433), (BoundEntry{2, 3}));
    EXPECT_EQ(one.at(6440), (BoundEntry{4, 10}));
    EXPECT_EQ(one.at(9645), (BoundEntry{885, 3215}));
    EXPECT_EQ(one.at(12860), (BoundEntry{1768, 6430}));

    for (const char *list : {"2\r\n1765 6430\r\n1760 6430\r\n", "2 1760\t6430\n1765 6430"}) {
      const Outcome two = build(builder, dir, list);
      ASSERT_EQ(two.exitStatus, 0);
      EXPECT_EQ(two.at(6431), (BoundEntry{7, 1}));
      EXPECT_EQ(two.at(9645), (BoundEntry{890, 3215}));
    }
  }
}

TEST(BoundTable, CountsAndShortLists) {
  TempDir dir;
  // No pair read: every entry (0, 1), also past a list the count does not reach.
  for (const char *list : {"0\r\n", "-3\r\n1765 6430\r\n", "0\r\nnot read\r\n"}) {
    SCOPED_TRACE(list);
    const Outcome o = build(buildBoundTable, dir, list);
    ASSERT_EQ(o.exitStatus, 0);
    for (std::int32_t m = 1; m <= BOUND_TABLE_SIZE; ++m)
      ASSERT_EQ(o.at(m), (BoundEntry{0, 1})) << m;
  }
  // A count of 3 with two pairs: the third reads as (0, 0), candidate floor(883 k / 3215) + 1,
  // which beats the two sparse pairs; extra pairs beyond the count are not read.
  for (const char *list :
       {"3\r\n100 300\r\n200 700\r\n", "3 100 300 200 700", "2\r\n0 0\r\n100 300\r\n-5 1000\r\n"}) {
    SCOPED_TRACE(list);
    const Outcome fast = build(buildBoundTable, dir, list);
    EXPECT_TRUE(sameOutcome(fast, build(buildBoundTableReference, dir, list)));
    ASSERT_EQ(fast.exitStatus, 0);
    EXPECT_EQ(fast.at(6431), (BoundEntry{1, 1}));
    EXPECT_EQ(fast.at(6430 + 3215), (BoundEntry{884, 3215}));
  }
}

TEST(BoundTable, StopsWithTheRunTimeErrorOfTheFirstBadPair) {
  struct Case {
    const char *list;
    int code;
  };
  const Case cases[] = {
      {"1\r\n1765/6430\r\n", 106},               // the result list's form, not two integers
      {"two\r\n", 106},                          // the count
      {"2\r\n1765 6430\r\n1760 y\r\n", 106},     // y of a later pair
      {"1\r\n-2147483648 6430\r\n", 201},        // candidate above 2^31 - 1 at k = 193570
      {"1\r\n2147483647 -2147483648\r\n", 201},  // candidate below -2^31 at k = 1
      {"2\r\n-2147483648 0\r\n1/2\r\n", 201},    // the 201 of a pair before a later 106
      {"1\r\n-2147483647 -193570\r\n", 201},     // just past the limit: v(193570) = 2^31
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    for (const Builder builder : BUILDERS) {
      const Outcome o = build(builder, dir, c.list);
      EXPECT_EQ(o.exitStatus, c.code);
      EXPECT_EQ(o.output.rfind(runtimeErrorPrefix(c.code), 0), 0u) << o.output;
    }
  }
  // Right at the limit the table is built.
  const char *edge = "1\r\n-2147483646 -193570\r\n";
  const Outcome fast = build(buildBoundTable, dir, edge);
  EXPECT_TRUE(sameOutcome(fast, build(buildBoundTableReference, dir, edge)));
  ASSERT_EQ(fast.exitStatus, 0);
  EXPECT_EQ(fast.at(BOUND_TABLE_SIZE).numerator, INT32_MAX);
  EXPECT_EQ(build(buildBoundTable, dir, "").exitStatus, 0) << "an empty list is count 0";
}

// What the build tells of the list (chainfacts bound-list): the count as read, the pairs read
// before the text's end was seen and their largest 883 y - 3215 x; the (0, 0) that stands for
// the pairs a count above them lacks is none of them, though it enters the table.
TEST(BoundTable, TellsTheCountAndTheLargestMarginOfTheTextsPairs) {
  TempDir dir;
  const struct {
    const char *list;
    std::int32_t count, pairs;
    std::int64_t largest;
  } cases[] = {
      {"2\r\n1765 6430\r\n1990 7249\r\n", 2, 2, 3215},
      {"3\r\n-1 -100000", 3, 1, -88296785},
      // the end is seen only after a pair read past the line end, (0, 0)
      {"3\r\n-1 -100000\r\n", 3, 2, 0},
      {"0\r\n1 1\r\n", 0, 0, 0},
      {"-3\r\n", -3, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    writeFile(dir.file("fres.txt"), c.list);
    const BoundListFacts facts = buildBoundTableTelling(childTable, dir.file("fres.txt"));
    EXPECT_EQ(facts.count, c.count);
    EXPECT_EQ(facts.pairsInText, c.pairs);
    if (c.pairs > 0) {
      EXPECT_EQ(facts.largestS, c.largest);
    }
  }
  EXPECT_EQ(childTable.at(BOUND_TABLE_SIZE).numerator, 0) << "a count of -3 reads no pair";
}

TEST(BoundTable, MissingListIsRunTimeError2) {
  TempDir dir;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    buildBoundTable(childTable, dir.file("absent.txt"));
    _exit(0);
  }
  const int status = waitForChild(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// Random lists: realistic pairs, small signed ones, pairs near the 32-bit limits, and
// clusters of pairs with negative y and nearly equal s = 883 y - 3215 x (y from a few
// residues modulo 3215, some beyond the table), whose candidates are rounded up by the
// truncation for k < -y and so decide entries against pairs with a slightly larger s.
class RandomLists : public ::testing::Test {
protected:
  std::mt19937_64 random{20240611};
  TempDir dir;

  std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
  }
  // x for a pair with the given y whose s lies in [target, target + 3214].
  static std::int64_t xFor(std::int64_t y, std::int64_t target) {
    const std::int64_t num = 883 * y - target;
    return num / 3215 - (num % 3215 < 0 ? 1 : 0);
  }
  // Builds the list both ways; true when the table was built (no stop).
  bool compare(const std::vector<std::pair<std::int64_t, std::int64_t>> &pairs,
               std::int64_t count) {
    std::string text = std::to_string(count) + "\r\n";
    for (const auto &[x, y] : pairs) text += std::to_string(x) + " " + std::to_string(y) + "\r\n";
    SCOPED_TRACE(text);
    const Outcome fast = build(buildBoundTable, dir, text);
    EXPECT_TRUE(sameOutcome(fast, build(buildBoundTableReference, dir, text)));
    return fast.exitStatus == 0;
  }
};

TEST_F(RandomLists, MixedListsMatchThePlainAlgorithm) {
  const std::int64_t EDGES[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  int built = 0;
  for (int list = 0; list < 30; ++list) {
    const std::int64_t cluster = uniform(-3000000, 3000000);
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    for (int i = 0, n = static_cast<int>(uniform(1, 5)); i < n; ++i) {
      std::int64_t x = 0, y = 0;
      switch (uniform(0, 3)) {
      case 0:  // a recorded word
        y = uniform(6430, 30000);
        x = y * 883 / 3215 + uniform(-40, 40);
        break;
      case 1:
        x = uniform(-5000, 5000);
        y = uniform(-5000, 5000);
        break;
      case 2:
        x = EDGES[uniform(0, 6)];
        y = uniform(0, 1) ? EDGES[uniform(0, 6)] : uniform(-300000, 300000);
        break;
      default:
        y = -uniform(2, 250000);
        x = xFor(y, cluster - uniform(0, 4000));
      }
      pairs.emplace_back(x, y);
    }
    const auto n = static_cast<std::int64_t>(pairs.size());
    built += compare(pairs, uniform(0, 3) == 0 ? n + uniform(1, 2) : n);
  }
  EXPECT_GE(built, 15) << "most lists build a table";
}

TEST_F(RandomLists, ClustersOfBonusPairsMatchThePlainAlgorithm) {
  for (int list = 0; list < 30; ++list) {
    const std::int64_t cluster = uniform(-2000000, 2000000);
    std::int64_t residues[3];
    for (std::int64_t &r : residues) r = uniform(2, 3216);
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    for (int i = 0, n = static_cast<int>(uniform(2, 6)); i < n; ++i) {
      const std::int64_t y = -(residues[uniform(0, 2)] + 3215 * uniform(0, 70));
      pairs.emplace_back(xFor(y, cluster - uniform(0, 1500)), y);
    }
    ASSERT_TRUE(compare(pairs, static_cast<std::int64_t>(pairs.size())));
  }
}
