// The exact split of a running search into two independent pieces.
//
// A task is a word and a floor f: the explorer loop runs it until the word falls to f and never
// changes a letter at or below f. A task whose word is W[1..n] can be split at any depth k,
// f < k < n, into
//   A = (W[1..n] as it stands, floor k): the rest of the search above position k, and
//   B = (W[1..k], floor f): the advance of the letter at k and everything after it down to f,
// where B's last cell holds the letter of position k, so that its first step is the advance
// step the whole search would have made on coming back to k. The search of A followed by the
// search of B is the search of the whole task, step for step and result line for result line.
//
// Where to split: at the middle of the path. Near the root most pending alternatives are small
// side branches, and the large subtrees hang deep, so the shallowest alternative (the usual
// work-stealing rule) hands over little work and makes many more steals; the first pending
// alternative at or above (f + n) / 2 gives B about the lower half of the path's work.
#pragma once

#include <cstdint>

#include "engine/Words.h"

namespace words {

// Position j still has a letter to try: a later letter than W[j] other than W[j - 1] (equal
// neighbours are a square, which the advance step would only pass over).
inline bool hasPendingLetter(const Letter *W, std::int32_t j) {
  for (int c = W[j] + 1; c <= LETTER_C; ++c) {
    if (c != W[j - 1]) return true;
  }
  return false;
}

// The depth at which a task with word W[1..n] (W[n] open or a letter) and floor f is split: the
// first position from the middle up whose letter has an alternative left, failing that the
// deepest such position below the middle, and 0 when no position above the floor has one.
inline std::int32_t splitDepth(const Letter *W, std::int32_t n, std::int32_t floor) {
  const std::int32_t middle = floor + 1 > (floor + n) / 2 ? floor + 1 : (floor + n) / 2;
  for (std::int32_t k = middle; k < n; ++k) {
    if (hasPendingLetter(W, k)) return k;
  }
  for (std::int32_t k = middle - 1; k > floor; --k) {
    if (hasPendingLetter(W, k)) return k;
  }
  return 0;
}

}  // namespace words
