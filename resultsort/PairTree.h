// The distinct pairs of a result list while it is read: a B-tree of the pairs in fixed arrays.
// Finding a pair, and adding one, takes a number of steps that grows with the logarithm of the
// pairs held, whatever the pairs are: a hash table can be made slow by pairs chosen to share its
// slots, a balanced tree of the pairs themselves cannot. The nodes are wide, so that a search of
// 200000 pairs visits five nodes, of which only the last few are out of the cache. Nothing is
// allocated: the node array is sized for the most nodes 200000 pairs can need.
#pragma once

#include <cstdint>

#include "ResultList.h"

namespace words {

// A node holds up to 31 keys: a full one is split in two of 15 and its middle key goes up.
constexpr std::int32_t PAIR_NODE_KEYS = 31;
constexpr std::int32_t PAIR_NODE_HALF = PAIR_NODE_KEYS / 2;

// Every node but the root keeps at least 15 keys, and the root one, so 200000 pairs need at
// most (200000 - 1) / 15 + 1 nodes; node 0 stands for none.
constexpr std::int32_t PAIR_TREE_NODES = (PAIR_LIST_CAPACITY - 1) / PAIR_NODE_HALF + 2;

// A pair as one number whose unsigned order is pairLess's order.
using PairKey = std::uint64_t;

constexpr PairKey keyOf(const ResultPair &pair) {
  constexpr std::uint32_t sign = 0x80000000U;
  return PairKey{static_cast<std::uint32_t>(pair.x) ^ sign} << 32 |
         (static_cast<std::uint32_t>(pair.y) ^ sign);
}

// A node starts a cache line, so that its keys fill four lines.
struct alignas(64) PairNode {
  PairKey keys[PAIR_NODE_KEYS];               // keys 0..count-1 ascending, the rest the largest key
  std::int32_t children[PAIR_NODE_KEYS + 1];  // an inner node's subtrees 0..count, by node number
  std::int32_t count;                         // the keys in use
  bool leaf;                                  // no subtrees
};

// Nodes 1..nodeCount are in use. Subtree i of a node holds the keys between its keys i - 1 and
// i; every leaf is at the same depth.
struct PairTree {
  PairNode nodes[PAIR_TREE_NODES];  // node q is nodes[q]; nodes[0] is not used
  std::int32_t root;                // the root node, 0 while empty
  std::int32_t nodeCount;           // the nodes in use
  std::int32_t count;               // the pairs held
};

// Empties the tree.
void clearPairs(PairTree &tree);

// Whether the pair is held.
bool containsPair(const PairTree &tree, const ResultPair &pair);

// Adds a pair that is not held yet. A 200001st pair is run-time error 201, like the list's
// position (which the reader tests first).
void addPair(PairTree &tree, const ResultPair &pair);

}  // namespace words
