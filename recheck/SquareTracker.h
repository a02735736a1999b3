#pragma once
// Tells, letter by letter, whether a square ends at the newest position of a growing and
// shrinking word.
//
// Why this is exact and fast: each position p keeps its last 32 letters packed two bits a letter
// (the tail, newest letter lowest), so the two halves of a square of half-length h <= 32 ending
// at n are the low 2h bits of the tails at n and at n - h: one XOR and mask per h. A square of
// half-length h > 32 ending at n has equal last 32 letters at n and at n - h, and n - h lies in
// the upper half of the word (n - h >= n - n/2). The window trie gives each position the node of
// its exact window; the positions of one node form a chain from the latest down, so walking the
// chain of n down to n - n/2 meets every such n - h, and each candidate is confirmed by comparing
// the tails 32 letters at a time. Positions are entered and removed last in, first out, so a
// node's latest position is restored by one store on removal. Nothing is allocated after
// construction except a trie node for a window never seen before.

#include <cstdint>
#include <vector>

#include "WindowTrie.h"

namespace recheck {

class SquareTracker {
public:
  explicit SquareTracker(int capacity);

  // Enters letter c (0..2) at position n; positions 1..n-1 are entered and square-free. True
  // when no square ends at n; a position with a square is not kept in its window's chain.
  bool push(int n, int c);
  // Enters letter c at position n without any test (a stored word replayed as it is).
  void pushUnchecked(int n, int c);
  // Removes position n, the highest entered one.
  void pop(int n);

  // The packed last 32 letters ending at position p (letters before position 1 read as 0).
  std::uint64_t tail(int p) const { return tail_[static_cast<std::size_t>(p)]; }
  // True when the `length` letters ending at a equal those ending at b.
  bool suffixesEqual(int a, int b, int length) const;
  std::size_t trieSize() const { return trie_.size(); }

private:
  bool noShortSquare(int n, std::uint64_t t) const;
  bool noLongSquare(int n, std::int32_t window) const;
  bool halvesEqual(int m, int h) const;
  void keep(int n, std::int32_t window);

  std::vector<std::uint64_t> tail_;
  std::vector<std::int32_t> window_;    // trie node of position p's window
  std::vector<std::int32_t> previous_;  // the latest earlier kept position with the same window
  std::vector<std::uint8_t> kept_;
  WindowTrie trie_;
};

}  // namespace recheck
