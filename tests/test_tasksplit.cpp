// The exact split of a task: the part kept (A) and the lower part (B) together are the task,
// result line for result line and step for step; two splits of one task order as A, the second
// lower part, the first. And the rule that picks the depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SearchStart.h"
#include "engine/Explorer.h"
#include "parallel/TaskSplit.h"
#include "parallel/TaskWord.h"

using namespace words;
using namespace testing_support;

namespace {

using SplitTraits = EngineTraits<200, 211, true>;
using SplitState = SearchState<SplitTraits>;

// Records every word that reaches `target` letters as a result line and gives it up there (the
// rules hook `cuts`); at the periodic calls named in `splitAt` it splits its own task as a
// worker does (splitRunningTask) and keeps the lower part.
struct SplittingProfile {
  static constexpr std::int32_t errorLength = 150;
  static constexpr std::int32_t aCountShift = 0;
  static constexpr const char *checkpointName = "unused-split-test.txt";

  struct Lower {
    std::string word;    // W[1..k], its last letter to be advanced
    std::int32_t floor;  // the floor of the task it was split from
  };
  std::int32_t target = 30;
  std::vector<std::int64_t> splitAt;
  std::vector<std::string> lines;
  std::vector<Lower> lowers;
  std::int64_t checkIns = 0;

  bool admits(std::int32_t n, std::int32_t aCount) const { return 3 * aCount <= n + 2; }
  bool cuts(const SplitState &s, std::int32_t n) {
    if (n - 1 < target) return false;
    lines.push_back(taskWordText(s, n - 1) + "/" + std::to_string(s.aCount));
    return true;
  }
  void checkIn(SplitState &s) {
    ++checkIns;
    for (const std::int64_t at : splitAt) {
      if (at != checkIns) continue;
      const std::int32_t floor = s.floor;
      Lower lower;
      ASSERT_TRUE(splitRunningTask(s, lower.word, lower.floor)) << "no letter left to split at";
      // the kept part's new floor, the split depth, lies inside its path
      EXPECT_GT(s.floor, floor);
      EXPECT_LT(s.floor, s.word.length);
      lowers.push_back(lower);
    }
  }
};

struct TaskRun {
  std::vector<std::string> lines;
  std::int64_t steps = 0;
  std::vector<SplittingProfile::Lower> lowers;
};

// Runs the task (word, floor) to its floor and counts its steps as a worker of the parallel
// search does (WorkerTally): a half step left at a floor above the whole search's is made by
// the task below it and counted there.
TaskRun runTask(const std::string &word, std::int32_t floor,
                std::vector<std::int64_t> splitAt = {}) {
  TickSourceGuard clock;
  auto s = startFrom<SplitState>(std::to_string(word.size()) + "\r\n" + word + "\r\n0\r\n", floor);
  SplittingProfile profile;
  profile.splitAt = std::move(splitAt);
  const bool halfStep = explore(profile, *s);
  WorkerTally<SplitState> tally;
  tally.checkIns = profile.checkIns;
  tally.taskEnded(*s, halfStep, 0);
  TaskRun run{profile.lines, tally.steps(*s), profile.lowers};
  EXPECT_EQ(s->word.length, s->floor);
  return run;
}

}  // namespace

TEST(TaskSplit, KeptPartThenLowerPartIsTheWholeTask) {
  const TaskRun whole = runTask(".", 0);
  const std::int64_t calls = whole.steps / STEPS_PER_SAVE_CALL;
  ASSERT_GT(calls, 50) << "the search is too small to split at many places";
  ASSERT_GT(whole.lines.size(), 1000u);
  for (const std::int64_t at :
       {std::int64_t{1}, std::int64_t{2}, calls / 7, calls / 2, calls - 1}) {
    SCOPED_TRACE("split at periodic call " + std::to_string(at));
    const TaskRun kept = runTask(".", 0, {at});
    ASSERT_EQ(kept.lowers.size(), 1u);
    const TaskRun lower = runTask(kept.lowers[0].word, kept.lowers[0].floor);
    std::vector<std::string> joined = kept.lines;
    joined.insert(joined.end(), lower.lines.begin(), lower.lines.end());
    EXPECT_EQ(joined, whole.lines);
    EXPECT_EQ(kept.steps + lower.steps, whole.steps);
  }
}

// A task split twice keeps the part above the second split; the lower part of the second split
// comes next, and that of the first split, which begins lowest in the word, last. A lower part
// split again in its turn still joins up.
TEST(TaskSplit, LaterSplitsComeFirstAndLowerPartsSplitAgain) {
  const TaskRun whole = runTask(".", 0);
  const std::int64_t calls = whole.steps / STEPS_PER_SAVE_CALL;
  const TaskRun kept = runTask(".", 0, {calls / 5, calls / 5 + 1});
  ASSERT_EQ(kept.lowers.size(), 2u);
  EXPECT_LT(kept.lowers[0].word.size(), kept.lowers[1].word.size());
  EXPECT_EQ(kept.lowers[1].floor, static_cast<std::int32_t>(kept.lowers[0].word.size()));
  const TaskRun second = runTask(kept.lowers[1].word, kept.lowers[1].floor);
  const TaskRun first = runTask(kept.lowers[0].word, kept.lowers[0].floor, {2});
  ASSERT_EQ(first.lowers.size(), 1u);
  const TaskRun firstLower = runTask(first.lowers[0].word, first.lowers[0].floor);
  std::vector<std::string> joined = kept.lines;
  for (const TaskRun *part : {&second, &first, &firstLower}) {
    joined.insert(joined.end(), part->lines.begin(), part->lines.end());
  }
  EXPECT_EQ(joined, whole.lines);
  EXPECT_EQ(kept.steps + second.steps + first.steps + firstLower.steps, whole.steps);
}

// The depth: the first position with a letter left to try from the middle of the path up,
// else the deepest one below the middle, else none. A letter's only later letter equal to the
// one before it is no alternative (it would be a square).
TEST(TaskSplit, DepthIsTheFirstPendingLetterFromTheMiddleUp) {
  struct Case {
    std::string word;  // cells 1..n
    std::int32_t floor;
    std::int32_t depth;
  };
  const Case cases[] = {
      {"bab", 0, 1},      // middle 1: 'b' can still become 'c'
      {"cbcacb.", 0, 4},  // middle 3 is a 'c'; the 'a' at 4 can become 'b'
      {"cbcacb.", 4, 0},  // above the floor: a 'c', and a 'b' after a 'c'
      {"cbc.", 0, 0},     // 'c', 'b' after 'c', 'c': nothing left
      {"abcbcb", 0, 2},   // nothing from the middle up: the deepest pending letter below it
      {"abacbc.", 3, 0},  // the 'b' at 2 lies at the floor or below
  };
  for (const Case &c : cases) {
    std::vector<Letter> W(c.word.size() + 1, 0);
    for (std::size_t i = 0; i < c.word.size(); ++i) {
      W[i + 1] = c.word[i] == '.' ? OPEN_SLOT : static_cast<Letter>(c.word[i] - 'a');
    }
    EXPECT_EQ(splitDepth(W.data(), static_cast<std::int32_t>(c.word.size()), c.floor), c.depth)
        << c.word << " above " << c.floor;
  }
}
