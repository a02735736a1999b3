#pragma once
// The exact windows of a word, as nodes of a trie of depth 32 with suffix links.
//
// Why: the square test needs, for the newest position, every earlier position whose last 32
// letters are the same. A node of this trie stands for exactly one word of at most 32 letters
// (its path from the root), so two positions share a node exactly when their windows are equal
// letter for letter: no hash, no collision to resolve. The node of position n follows from the
// node of position n - 1 in one or two array reads: below depth 32 it is a child; at depth 32
// the window moves on, which is the child by the new letter of the suffix link (the node of the
// last 31 letters), kept on the depth-32 node itself once met. Nodes are made when first needed
// and never removed: the windows of square-free ternary words are few (at most the sum of
// A006156(k) for k <= 32, 250,564), so the trie stays small and warm in the cache.

#include <cstdint>
#include <vector>

namespace recheck {

class WindowTrie {
public:
  static constexpr int DEPTH = 32;

  WindowTrie();

  static constexpr std::int32_t root() { return 0; }
  // The node of the window of `node` followed by letter c (0..2), the window moving on at DEPTH.
  std::int32_t next(std::int32_t node, int c) {
    std::int32_t known = nodes_[static_cast<std::size_t>(node)].step[c];
    return known != 0 ? known : make(node, c);
  }
  int depth(std::int32_t node) const { return nodes_[static_cast<std::size_t>(node)].depth; }
  std::int32_t &latest(std::int32_t node) { return nodes_[static_cast<std::size_t>(node)].latest; }
  std::int32_t latest(std::int32_t node) const {
    return nodes_[static_cast<std::size_t>(node)].latest;
  }
  std::size_t size() const { return nodes_.size(); }

private:
  struct Node {
    std::int32_t step[3] = {0, 0,
                            0};  // child below DEPTH, the moved-on window at DEPTH; 0: not yet made
    std::int32_t link = 0;       // the node of the window without its first letter
    std::int32_t depth = 0;
    std::int32_t latest = 0;  // the latest registered position with this window, 0: none
  };

  std::int32_t make(std::int32_t node, int c);

  std::vector<Node> nodes_;
};

}  // namespace recheck
