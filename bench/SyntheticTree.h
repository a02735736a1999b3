// A synthetic search tree with the shape of the example job's, for the cluster simulation
// (bench/ClusterSimulation.h): a binary tree generated lazily, each node from the seed and its
// own id alone, so that it is the same for every run and every order of visits.
//
// A subtree of S steps at depth d is a chain of single-child levels (geometric length, mean
// 1/B levels, 2 steps per level) ending in a binary node whose two children share the rest as
// U and 1 - U, U drawn from Beta(A, A); the first stage's root has two equal halves, as its b
// and c halves are. Subtrees under GRAIN steps, and those whose rest would leave a child under
// GRAIN, are leaves whose steps are run in one go: a leaf holds no alternative that a split
// could take, an approximation of the many small side branches of the real tree. B, A and
// GRAIN are chosen so that the largest subtree at a depth, as a share of the total, follows the
// tables measured on the example job with an instrumented explorer (shape() and MEASURED).
#pragma once

#include <cstdint>
#include <vector>

namespace words {

struct TreeParams {
  const char *name;    // "stage1" or "stage2" (the seed 1 + 2)
  std::int64_t total;  // steps of the whole tree
  double branch;       // B: branchings per level
  double beta;         // A: the Beta parameter of a branching's split
  std::int64_t grain;  // the smallest subtree that is not a leaf
  std::int32_t floor;  // the depth of the root (the seed's length for the second stage)
  bool halves;         // the root's two children are equal halves
  std::vector<std::int32_t> depths;    // depths above the floor of the measured shape
  std::vector<double> measuredShares;  // the largest subtree / total at those depths
};

// The two trees of the example job: "stage1" and "stage2".
const TreeParams &treeParams(const char *name);

struct TreeNode {
  std::uint64_t id;    // names the node in the generator
  std::int32_t depth;  // levels from the tree's top (the root is at the floor)
  std::int64_t size;   // steps of its subtree
};

struct Branching {
  std::int32_t levels;  // the chain down to the branching, 2 steps each
  TreeNode first;       // the child the search enters first
  TreeNode second;      // the alternative
};

class SyntheticTree {
public:
  SyntheticTree(const TreeParams &params, std::uint64_t seed);

  const TreeParams &params() const { return params_; }
  TreeNode root() const { return {ROOT_ID, params_.floor, params_.total}; }

  // The chain and the two children of an inner node; false for a leaf.
  bool children(const TreeNode &node, Branching &out) const;

  struct Shape {
    std::vector<double> largestShares;  // per params().depths
    std::int64_t criticalPath = 0;      // steps on the longest root-to-leaf path
    std::int32_t deepest = 0;           // the deepest depth a node starts at
    std::int64_t nodes = 0;             // inner nodes and leaves
    std::int64_t steps = 0;             // steps of every chain and leaf: the total
  };
  // Walks the whole tree.
  Shape shape() const;

private:
  static constexpr std::uint64_t ROOT_ID = 0;

  TreeParams params_;   // the tree's distributions and size
  std::uint64_t seed_;  // with a node's id, the seed of its draws
};

}  // namespace words
