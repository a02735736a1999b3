// The two-block test of both explorers: do the last 6430 letters of the word consist of two
// base words one after another?
#pragma once

#include <cstdint>

#include "files/UTypes.h"

namespace words {

// True when the 3215 letters ending at position `end` equal one of the base words. Base words
// are tried 1..4, each compared from its last letter backwards, stopping at the first
// difference: a word that does not end in a base word costs a few comparisons per base word.
inline bool endsInBaseWord(const Letter *W, const BaseWordSet &base, std::int32_t end) {
  const Letter *block = W + end - BASE_LENGTH;  // block[k] is the k-th letter, k = 1..3215
  for (int j = 1; j <= BASE_WORD_COUNT; ++j) {
    const std::int32_t *row = base.row(j);
    std::int32_t k = BASE_LENGTH;
    while (k >= 1 && block[k] == row[k]) --k;
    if (k == 0) return true;
  }
  return false;
}

// Requires e >= 6430. The last block is tested first; the block in front of it only when the
// last one matched.
inline bool endsInTwoBlocks(const Letter *W, const BaseWordSet &base, std::int32_t e) {
  return endsInBaseWord(W, base, e) && endsInBaseWord(W, base, e - BASE_LENGTH);
}

}  // namespace words
