// The cluster simulation of bench/ (the real coordinator through a simulated transport) on
// small synthetic trees: every step of the tree is run exactly once whatever the ranks and the
// entry model, every task made by a split is handed out once, and no run beats the work per
// worker or the critical path.
#include <gtest/gtest.h>

#include <cstdint>

#include "ClusterSimulation.h"
#include "SyntheticTree.h"
#include "TestSupport.h"

namespace {

using namespace words;
using testing_support::fileExists;
using testing_support::TempDir;

// Trees of a few hundred nodes: one from the floor 0 with equal halves at the root, one above a
// floor as the second stage's, with long chains.
const TreeParams SMALL_HALVES{"halves", 3'000'000, 1.0 / 40, 1.0, 20'000, 0, true, {}, {}};
const TreeParams SMALL_ABOVE_FLOOR{"floor", 2'000'000, 1.0 / 300, 0.6, 10'000, 700, false, {}, {}};

TEST(Simulator, EveryStepRunsOnceOnEveryRankCountAndEntryModel) {
  const TempDir dir;
  struct Case {
    const TreeParams *tree;
    std::uint64_t seed;
  };
  for (const Case c :
       {Case{&SMALL_HALVES, 1}, Case{&SMALL_HALVES, 7}, Case{&SMALL_ABOVE_FLOOR, 3}}) {
    const SyntheticTree tree(*c.tree, c.seed);
    const SyntheticTree::Shape shape = tree.shape();
    ASSERT_EQ(shape.steps, c.tree->total) << "the chains and leaves share the whole tree";
    ASSERT_GT(shape.nodes, 50) << "a tree with splits to make";
    for (const int ranks : {2, 3, 9, 40}) {
      for (const TaskEntry entry : {TaskEntry::WholeWord, TaskEntry::Replay, TaskEntry::Process}) {
        SCOPED_TRACE(testing::Message() << c.tree->name << " seed " << c.seed << ", " << ranks
                                        << " ranks, entry " << static_cast<int>(entry));
        ClusterParams params;
        params.ranks = ranks;
        params.entry = entry;
        params.capacity = shape.deepest + 2;
        params.scratchDir = dir.path();
        params.splitCost = ranks % 2 == 0 ? 0 : 50e-6;  // cutting a task stops the loop
        params.savePeriod = 0.01;                       // a pause of 1 ms every 10 ms
        params.savePause = 1e-3;
        const ClusterRun run = simulateCluster(tree, params);
        EXPECT_EQ(run.steps, c.tree->total);
        EXPECT_EQ(run.tasks, run.splits + 1) << "the root and every lower part, each once";
        EXPECT_LE(run.splits, run.requests);
        EXPECT_EQ(run.requests - run.splits, run.emptyReplies);
        if (ranks > 3) {
          EXPECT_GT(run.splits, 0);
        }
        const double rate = params.stepRate;
        EXPECT_DOUBLE_EQ(run.busySeconds, static_cast<double>(c.tree->total) / rate);
        EXPECT_GE(run.makespan * (ranks - 1),
                  run.busySeconds + run.entrySeconds + run.endSeconds + run.splitSeconds +
                      static_cast<double>(run.saves) * params.savePause * (ranks - 1));
        EXPECT_GT(run.saves, 0);
        EXPECT_GE(run.makespan, static_cast<double>(shape.criticalPath) / rate);
        EXPECT_FALSE(fileExists(dir.file("simulated.txt.jobs"))) << "the state goes at the end";
      }
    }
  }
}

// The generator is a function of the seed and the node alone.
TEST(Simulator, TreeIsTheSameForTheSameSeedAndDiffersForAnother) {
  const SyntheticTree::Shape a = SyntheticTree(SMALL_HALVES, 5).shape();
  const SyntheticTree::Shape b = SyntheticTree(SMALL_HALVES, 5).shape();
  const SyntheticTree::Shape other = SyntheticTree(SMALL_HALVES, 6).shape();
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.criticalPath, b.criticalPath);
  EXPECT_EQ(a.deepest, b.deepest);
  EXPECT_NE(a.criticalPath, other.criticalPath);
}

}  // namespace
