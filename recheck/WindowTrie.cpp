#include "WindowTrie.h"

#include <cassert>

namespace recheck {

WindowTrie::WindowTrie() {
  // Room for every window of a square-free word (250,564 nodes at most), so that the search
  // never waits for the array to grow.
  nodes_.reserve(1u << 19);
  nodes_.emplace_back();
}

std::int32_t WindowTrie::make(std::int32_t node, int c) {
  const std::size_t at = static_cast<std::size_t>(node);
  if (nodes_[at].depth == DEPTH) {
    // The window of DEPTH letters moves on: drop its first letter (the link), then append c.
    std::int32_t moved = next(nodes_[at].link, c);
    assert(depth(moved) == DEPTH);
    nodes_[at].step[c] = moved;
    return moved;
  }
  std::int32_t link = node == root() ? root() : next(nodes_[at].link, c);
  Node child;
  child.link = link;
  child.depth = nodes_[at].depth + 1;
  nodes_.push_back(child);
  std::int32_t made = static_cast<std::int32_t>(nodes_.size() - 1);
  nodes_[at].step[c] = made;
  return made;
}

}  // namespace recheck
