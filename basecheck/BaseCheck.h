// The three scans of the base word checker over the four base words as read, without any
// validation, from basicword1.txt .. basicword4.txt.
#pragma once

#include <cstdint>

#include "engine/Words.h"

namespace words {

// Positions 1..3215 of words 1..4; each cell is the code of the byte read minus 97 (END_MARK,
// where a file ends early, gives -71). Row and position 0 are never used.
struct RawBaseWords {
  std::int32_t cells[BASE_WORD_COUNT + 1][BASE_LENGTH + 1];
};

// Positions 1..9645: three base words one after the other (check1 fills 1..6430 only).
constexpr std::int32_t CONCAT_LENGTH = 3 * BASE_LENGTH;
struct ConcatBuffer {
  std::int32_t cells[CONCAT_LENGTH + 1];
};

void loadRawBaseWords();
void check1();
void check2();
void check3();
// Prints "checkN: no" and waits for one line on standard input.
void reportCheckFailure(int n);

}  // namespace words
