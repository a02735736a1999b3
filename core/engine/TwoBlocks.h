// The two-block test of both explorers: do the last 6430 letters of the word consist of two
// base words one after another?
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "engine/Words.h"

namespace words {

// The last BASE_TAIL letters of a base word row as one value: the bytes a word buffer holds
// for them, in the same order, so that it equals the value of the buffer's bytes exactly when
// the letters agree.
inline std::uint64_t baseTail(const std::int32_t *row) {
  static_assert(BASE_TAIL * sizeof(Letter) == sizeof(std::uint64_t), "a tail is one value");
  Letter letters[BASE_TAIL];
  for (std::int32_t i = 0; i < BASE_TAIL; ++i) {
    letters[i] = static_cast<Letter>(row[BASE_LENGTH - BASE_TAIL + 1 + i]);
  }
  std::uint64_t tail;
  std::memcpy(&tail, letters, sizeof tail);
  return tail;
}

// True when the 3215 letters ending at position `end` equal one of the base words. Nearly every
// word differs from every base word within its last few letters, at a place that changes from
// call to call: compared letter by letter, each base word would leave its loop at a point the
// processor cannot foresee. So the last BASE_TAIL letters are compared first, at once, with
// each base word's tail; a base word that agrees there is compared on letter by letter,
// backwards from the letter before them.
inline bool endsInBaseWord(const Letter *W, const BaseWordSet &base, std::int32_t end) {
  const Letter *block = W + end - BASE_LENGTH;  // block[k] is the k-th letter, k = 1..3215
  std::uint64_t last;
  std::memcpy(&last, block + BASE_LENGTH - BASE_TAIL + 1, sizeof last);
  for (int j = 1; j <= BASE_WORD_COUNT; ++j) {
    const std::int32_t *row = base.row(j);
    assert(base.tails[j - 1] == baseTail(row) && "completeBaseWordSet ran after the rows");
    if (last != base.tails[j - 1]) continue;
    std::int32_t k = BASE_LENGTH - BASE_TAIL;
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
