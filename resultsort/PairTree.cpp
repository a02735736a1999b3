#include "PairTree.h"

#include <cassert>
#include <limits>

namespace words {

namespace {

constexpr PairKey NO_KEY = std::numeric_limits<PairKey>::max();  // the filler of unused keys

// The number of keys of the node below `key`: the place of the key, or of the subtree to
// follow. All 31 are compared, unused ones too (the filler is never below a key), without a
// branch on the data; the node's cache lines are then all asked for at once.
std::int32_t rankIn(const PairNode &node, PairKey key) {
  std::int32_t rank = 0;
  for (const PairKey k : node.keys) rank += k < key ? 1 : 0;
  assert(rank <= node.count);
  return rank;
}

std::int32_t newNode(PairTree &tree, bool leaf) {
  checkRange<true>(tree.nodeCount < PAIR_TREE_NODES - 1, PLACE_RESULT_LIST);
  const std::int32_t q = ++tree.nodeCount;
  PairNode &node = tree.nodes[q];
  for (PairKey &k : node.keys) k = NO_KEY;
  node.count = 0;
  node.leaf = leaf;
  return q;
}

// Puts `key`, and for an inner node the subtree `right` after it, at place i of a node that is
// not full.
void insertAt(PairNode &node, std::int32_t i, PairKey key, std::int32_t right) {
  assert(node.count < PAIR_NODE_KEYS);
  for (std::int32_t j = node.count; j > i; --j) {
    node.keys[j] = node.keys[j - 1];
    node.children[j + 1] = node.children[j];
  }
  node.keys[i] = key;
  node.children[i + 1] = right;
  ++node.count;
}

// Splits the full subtree i of a node that is not full: its upper 15 keys (and 16 subtrees) go
// to a new node, its middle key up to place i of the parent.
void splitChild(PairTree &tree, std::int32_t parent, std::int32_t i) {
  const std::int32_t full = tree.nodes[parent].children[i];
  const std::int32_t right = newNode(tree, tree.nodes[full].leaf);
  PairNode &lower = tree.nodes[full];
  PairNode &upper = tree.nodes[right];
  assert(lower.count == PAIR_NODE_KEYS);
  for (std::int32_t j = 0; j < PAIR_NODE_HALF; ++j) {
    upper.keys[j] = lower.keys[PAIR_NODE_HALF + 1 + j];
    upper.children[j] = lower.children[PAIR_NODE_HALF + 1 + j];
  }
  upper.children[PAIR_NODE_HALF] = lower.children[PAIR_NODE_KEYS];
  upper.count = PAIR_NODE_HALF;
  const PairKey middle = lower.keys[PAIR_NODE_HALF];
  for (std::int32_t j = PAIR_NODE_HALF; j < PAIR_NODE_KEYS; ++j) lower.keys[j] = NO_KEY;
  lower.count = PAIR_NODE_HALF;
  insertAt(tree.nodes[parent], i, middle, right);
}

}  // namespace

void clearPairs(PairTree &tree) {
  tree.root = 0;
  tree.nodeCount = 0;
  tree.count = 0;
}

// Every line of the result list comes here, repeats above all (millions of them after many
// restarts of the first stage), so this is the reader's hot loop: at most five nodes for 200000
// pairs, each searched without a branch on its keys.
bool containsPair(const PairTree &tree, const ResultPair &pair) {
  const PairKey key = keyOf(pair);
  for (std::int32_t q = tree.root; q != 0;) {
    assert(q <= tree.nodeCount);
    const PairNode &node = tree.nodes[q];
    const std::int32_t i = rankIn(node, key);
    if (i < node.count && node.keys[i] == key) return true;
    if (node.leaf) return false;
    q = node.children[i];
  }
  return false;
}

// Down from the root, splitting every full node on the way before entering it, so that the
// leaf reached has room and a split never has to go back up.
void addPair(PairTree &tree, const ResultPair &pair) {
  checkRange<true>(tree.count < PAIR_LIST_CAPACITY, PLACE_RESULT_LIST);
  assert(!containsPair(tree, pair));
  const PairKey key = keyOf(pair);
  ++tree.count;
  if (tree.root == 0) tree.root = newNode(tree, true);
  if (tree.nodes[tree.root].count == PAIR_NODE_KEYS) {
    const std::int32_t top = newNode(tree, false);
    tree.nodes[top].children[0] = tree.root;
    tree.root = top;
    splitChild(tree, top, 0);
  }
  std::int32_t q = tree.root;
  while (!tree.nodes[q].leaf) {
    std::int32_t i = rankIn(tree.nodes[q], key);
    if (tree.nodes[tree.nodes[q].children[i]].count == PAIR_NODE_KEYS) {
      splitChild(tree, q, i);
      if (tree.nodes[q].keys[i] < key) ++i;
    }
    q = tree.nodes[q].children[i];
  }
  insertAt(tree.nodes[q], rankIn(tree.nodes[q], key), key, 0);
}

}  // namespace words
