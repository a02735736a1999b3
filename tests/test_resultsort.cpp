// resultsort: the bound list it writes for a table of result lists, its report of malformed
// lines, its limit of 200000 distinct pairs whatever the number of repeated lines, the share
// lock on its input, the tree that finds the repeats, and the sort itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PairTree.h"
#include "ResultList.h"
#include "TestSupport.h"
#include "files/TextFile.h"

using namespace testing_support;

namespace {

const std::string OLD_BOUND_LIST = "2\r\n1 2\r\n3 4\r\n";

struct Case {
  const char *name;
  std::string input;     // the bytes of "first_res.txt"
  std::string expected;  // "fres.txt", or the console line of a malformed input
};

RunResult runOn(const TempDir &dir, const std::string &input) {
  writeFile(dir.file("first_res.txt"), input);
  return runProgram(RESULTSORT_BIN, {}, dir.path());
}

std::string numberedLines(int count, int from = 0) {
  std::string text;
  for (int k = from; k < from + count; ++k)
    text += std::to_string(k % 1000) + "/" + std::to_string(k) + "\r\n";
  return text;
}

}  // namespace

TEST(Resultsort, WritesTheSortedDistinctPairs) {
  const std::vector<Case> cases = {
      {"empty file", "", "0\r\n"},
      {"one pair", "5/6430\r\n", "1\r\n5 6430\r\n"},
      {"sorted by x then y, repeats once", "9/7000\r\n3/8000\r\n9/6500\r\n3/8000\r\n",
       "3\r\n3 8000\r\n9 6500\r\n9 7000\r\n"},
      {"signed", "-1/5\r\n0/5\r\n-1/5\r\n", "2\r\n-1 5\r\n0 5\r\n"},
      {"leading blanks, zeros and sign", "  007/+8\r\n", "1\r\n7 8\r\n"},
      {"hexadecimal", "x1F/$10\r\n", "1\r\n31 16\r\n"},
      {"32-bit extremes", "-2147483648/2147483647\r\n", "1\r\n-2147483648 2147483647\r\n"},
      {"last line without line end", "4/2\r\n1/9", "2\r\n1 9\r\n4 2\r\n"},
      {"LF line ends", "9/7000\n3/8000\n", "2\r\n3 8000\r\n9 7000\r\n"},
      {"byte 26 ends the text", "5/6\r\n\x1a\r\nnot a pair\r\n", "1\r\n5 6\r\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    const RunResult run = runOn(dir, c.input);
    EXPECT_EQ(run.exitStatus, 0) << c.name;
    EXPECT_EQ(run.output, "") << c.name;
    EXPECT_EQ(readFile(dir.file("fres.txt")), c.expected) << c.name;
    EXPECT_FALSE(fileExists(dir.file("fres.txt.tmp"))) << c.name;
  }
}

TEST(Resultsort, ReplacesAnOldBoundList) {
  TempDir dir;
  writeFile(dir.file("fres.txt"), OLD_BOUND_LIST + "7 7\r\n8 8\r\n");
  const RunResult run = runOn(dir, "5/6430\r\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(readFile(dir.file("fres.txt")), "1\r\n5 6430\r\n");
}

// A malformed line names itself on the console, ends the run with status 1, and leaves the
// old bound list byte for byte.
TEST(Resultsort, MalformedLineIsReportedAndTheBoundListKept) {
  const std::string at = "first_res.txt: line ";
  const std::vector<Case> cases = {
      {"empty line", "5/6\r\n\r\n7/8\r\n", at + "2: no '/' in the line"},
      {"empty first line", "\r\n5/6\r\n", at + "1: no '/' in the line"},
      {"empty last line", "5/6\r\n\r\n", at + "2: no '/' in the line"},
      {"blanks only", "5/6\r\n   \r\n", at + "2: no '/' in the line"},
      {"seventh line", numberedLines(6) + "12 /5\r\n", at + "7: invalid number \"12 \" before '/'"},
      {"blank at the end", "5/6 \r\n", at + "1: invalid number \"6 \" after '/'"},
      {"tab", "\t5/6\r\n", at + "1: invalid number \"\t5\" before '/'"},
      {"second slash", "1/2/3\r\n", at + "1: invalid number \"2/3\" after '/'"},
      {"above 32 bits", "2147483648/1\r\n", at + "1: invalid number \"2147483648\" before '/'"},
      {"empty y", "5/\r\n", at + "1: invalid number \"\" after '/'"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    writeFile(dir.file("fres.txt"), OLD_BOUND_LIST);
    const RunResult run = runOn(dir, c.input);
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_EQ(run.output, c.expected + "\r\n") << c.name;
    EXPECT_EQ(readFile(dir.file("fres.txt")), OLD_BOUND_LIST) << c.name;
  }
  TempDir fresh;
  const RunResult run = runOn(fresh, "5/6\r\nno pair\r\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_FALSE(fileExists(fresh.file("fres.txt")));
}

TEST(Resultsort, Accepts200000LinesAndStopsAtThe200001stWithASlash) {
  const std::string full = numberedLines(200000);
  {
    TempDir dir;
    const RunResult run = runOn(dir, full);
    EXPECT_EQ(run.exitStatus, 0);
    const std::string bound = readFile(dir.file("fres.txt"));
    EXPECT_EQ(bound.substr(0, 21), "200000\r\n0 0\r\n0 1000\r\n");
    EXPECT_EQ(bound.substr(bound.size() - 12), "999 199999\r\n");
  }
  // The range stop comes before the numbers are looked at: "x/y" is no pair either.
  for (const std::string extra : {"1/2\r\n", "x/y\r\n"}) {
    TempDir dir;
    writeFile(dir.file("fres.txt"), OLD_BOUND_LIST);
    const RunResult run = runOn(dir, full + extra);
    EXPECT_EQ(run.exitStatus, 201) << extra;
    EXPECT_EQ(run.output.substr(0, runtimeErrorPrefix(201).size()), runtimeErrorPrefix(201));
    EXPECT_EQ(readFile(dir.file("fres.txt")), OLD_BOUND_LIST) << extra;
  }
  TempDir dir;
  const RunResult run = runOn(dir, full + "end\r\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, "first_res.txt: line 200001: no '/' in the line\r\n");
  EXPECT_FALSE(fileExists(dir.file("fres.txt")));
}

// A restarted first stage appends the lines of the steps since its last save again, each time
// from another place of the list: however many lines that makes, the bound list is the one of
// the distinct pairs alone.
TEST(Resultsort, RepeatedLinesBeyond200000GiveTheBoundListOfTheDistinctPairs) {
  std::vector<std::string> lines;
  for (int k = 0; k < 80; ++k)
    lines.push_back(std::to_string(883 - (k * 37) % 101) + "/" +
                    std::to_string(6430 + (k * 53) % 89) + "\r\n");
  std::string distinct;
  for (const std::string &line : lines) distinct += line;
  std::string restarted = distinct;
  for (int restart = 0; restart < 6000; ++restart)
    for (std::size_t k = (restart * 7) % lines.size(); k < lines.size(); ++k) restarted += lines[k];
  ASSERT_GT(std::count(restarted.begin(), restarted.end(), '\n'), 240000);
  const std::string full = numberedLines(200000);
  const struct {
    const char *name;
    std::string distinct, repeated;
    std::string countLine;
  } cases[] = {
      {"80 pairs", distinct, restarted, "80\r\n"},
      {"a full list", full, full + numberedLines(150000, 25000) + numberedLines(10), "200000\r\n"},
  };
  for (const auto &c : cases) {
    TempDir alone, repeated;
    ASSERT_EQ(runOn(alone, c.distinct).exitStatus, 0) << c.name;
    const RunResult run = runOn(repeated, c.repeated);
    EXPECT_EQ(run.exitStatus, 0) << c.name;
    EXPECT_EQ(run.output, "") << c.name;
    const std::string bound = readFile(alone.file("fres.txt"));
    EXPECT_EQ(bound.substr(0, c.countLine.size()), c.countLine) << c.name;
    EXPECT_EQ(readFile(repeated.file("fres.txt")), bound) << c.name;
  }
}

// The 200001st distinct pair is the range stop, wherever it comes among repeats; a line
// with a '/' that is no known pair meets it too once the list is full. A malformed line
// before that is reported with its number in the file, repeated lines counted.
TEST(Resultsort, The200001stDistinctPairStopsWith201AmongRepeats) {
  const std::string full = numberedLines(200000);
  const std::string repeats = numberedLines(1000, 5000) + numberedLines(1000, 5000);
  std::string manyRepeats;
  for (int k = 0; k < 250; ++k) manyRepeats += numberedLines(1000);
  const std::string at = "first_res.txt: line 250001: ";
  const struct {
    const char *name;
    std::string input;
    int exitStatus;
    std::string output;  // the start of the console output
  } cases[] = {
      {"new pair after repeats", full + repeats + "1/2\r\n" + repeats, 201,
       runtimeErrorPrefix(201)},
      {"new pair between repeats", repeats + full + "1/2\r\n", 201, runtimeErrorPrefix(201)},
      {"no pair on a full list", full + repeats + "x/y\r\n", 201, runtimeErrorPrefix(201)},
      {"no '/' on a full list", full + repeats + "end\r\n", 1,
       "first_res.txt: line 202001: no '/' in the line\r\n"},
      {"bad x after repeats", manyRepeats + "12 /5\r\n", 1,
       at + "invalid number \"12 \" before '/'\r\n"},
      {"bad y after repeats", manyRepeats + "12/y\r\n", 1,
       at + "invalid number \"y\" after '/'\r\n"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    writeFile(dir.file("fres.txt"), OLD_BOUND_LIST);
    const RunResult run = runOn(dir, c.input);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name;
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << c.name;
    EXPECT_EQ(readFile(dir.file("fres.txt")), OLD_BOUND_LIST) << c.name;
  }
}

// The heap sort and the compaction against the standard library, on lists with few and with
// many repeats, already sorted and reversed ones included.
TEST(Resultsort, HeapSortAndCompactionMatchTheStandardLibrary) {
  static words::PairList list;
  std::mt19937 random(12345);
  const std::vector<std::pair<int, int>> shapes = {
      {0, 1}, {1, 1}, {2, 1}, {3, 2}, {17, 3}, {64, 100}, {1000, 5}, {1000, 100000}, {4096, 40}};
  for (const auto &[size, spread] : shapes) {
    for (int order = 0; order < 3; ++order) {
      std::vector<std::pair<std::int32_t, std::int32_t>> expected;
      std::uniform_int_distribution<std::int32_t> value(-spread, spread);
      for (int k = 0; k < size; ++k) expected.emplace_back(value(random), value(random));
      if (order == 1) std::sort(expected.begin(), expected.end());
      if (order == 2) std::sort(expected.rbegin(), expected.rend());
      list.count = size;
      for (int k = 0; k < size; ++k) list.at(k + 1) = {expected[k].first, expected[k].second};

      words::sortPairs(list);
      words::removeDuplicates(list);
      std::sort(expected.begin(), expected.end());
      expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

      std::vector<std::pair<std::int32_t, std::int32_t>> got;
      for (std::int32_t k = 1; k <= list.count; ++k) got.emplace_back(list.at(k).x, list.at(k).y);
      EXPECT_EQ(got, expected) << "size " << size << " spread " << spread << " order " << order;
    }
  }
}

// The tree of the pairs read so far against std::set, pair by pair as the reader uses it: ask,
// then add what is new, up to a full list. Orders that split nodes all the time (ascending,
// descending), many repeats of few pairs, the extreme pairs (the largest one, asked for before it
// is held, is also the key that fills the unused places of a node), and random pairs.
TEST(Resultsort, PairTreeAgreesWithAStdSet) {
  using Pair = std::pair<std::int32_t, std::int32_t>;
  constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t high = std::numeric_limits<std::int32_t>::max();
  std::mt19937 random(2024);
  const auto anyValue = [&](std::int32_t from, std::int32_t to) {
    return std::uniform_int_distribution<std::int32_t>(from, to)(random);
  };
  const struct {
    const char *name;
    int draws;
    std::function<Pair(int)> draw;
  } cases[] = {
      {"ascending to a full list", 200000,
       [](int k) {
         return Pair{k / 7, k % 7 - 3};
       }},
      {"descending to a full list", 200000,
       [](int k) {
         return Pair{-k, high - k};
       }},
      {"few pairs, many repeats", 100000,
       [&](int) {
         return Pair{anyValue(-3, 3), anyValue(-3, 3)};
       }},
      {"the extremes first", 3000,
       [&](int k) {
         const Pair extremes[] = {{low, low}, {high, low}, {0, 0}, {low, high}, {high, high}};
         return k < 10 ? extremes[k % 5] : Pair{anyValue(low, high), anyValue(-2, 2) + high - 2};
       }},
      {"random pairs beyond a full list", 250000,
       [&](int) {
         return Pair{anyValue(low, high), anyValue(low, high)};
       }},
  };
  static words::PairTree tree;
  for (const auto &c : cases) {
    words::clearPairs(tree);
    std::set<Pair> model;
    int mismatches = 0;
    for (int k = 0; k < c.draws; ++k) {
      const Pair p = c.draw(k);
      const bool held = words::containsPair(tree, {p.first, p.second});
      mismatches += held != (model.count(p) == 1) ? 1 : 0;
      if (held || model.size() == words::PAIR_LIST_CAPACITY) continue;
      words::addPair(tree, {p.first, p.second});
      model.insert(p);
    }
    EXPECT_EQ(mismatches, 0) << c.name;
    EXPECT_EQ(tree.count, static_cast<std::int32_t>(model.size())) << c.name;
    // Every pair held is found again, and its neighbours as the set says.
    for (const Pair &p : model) {
      for (const std::int32_t dy : {-1, 0, 1}) {
        if ((dy < 0 && p.second == low) || (dy > 0 && p.second == high)) continue;
        const Pair q{p.first, p.second + dy};
        mismatches += words::containsPair(tree, {q.first, q.second}) != (model.count(q) == 1);
      }
    }
    EXPECT_EQ(mismatches, 0) << c.name;
  }
}
