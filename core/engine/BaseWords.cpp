/*
 * Reads four letter files into the rows of a set, then derives the count and tails, which need
 * finished rows.
 */
#include "engine/BaseWords.h"

#include "engine/TwoBlocks.h"
#include "files/TextFile.h"

namespace words {

const char *baseWordFileName(int r) {
  static const char *const names[BASE_WORD_COUNT] = {"basicword1.txt", "basicword2.txt",
                                                     "basicword3.txt", "basicword4.txt"};
  // r runs from 1 to 4; 0 or 5 would index outside the array.
  return names[r - 1];
}

void loadBaseWords(BaseWordSet &set) {
  static TextFile file;
  for (int r = 1; r <= BASE_WORD_COUNT; ++r) {
    openRead(file, baseWordFileName(r));
    for (std::int32_t k = 1; k <= BASE_LENGTH; ++k) {
      const int c = readChar(file);
      if (!isLetterChar(c)) HaltAndWait(HALT_BASE_WORD);
      // Stores 'a' as 0 and 'c' as 2; cell 0 of the row is not written here.
      set.cells[r - 1][k] = c - 'a';
    }
    closeFile(file);
  }
  completeBaseWordSet(set);
}

void completeBaseWordSet(BaseWordSet &set) {
  std::int32_t count = 0;
  // Only the first row is counted, each match adding 1.
  for (std::int32_t k = 1; k <= BASE_LENGTH; ++k) count += set.cells[0][k] == LETTER_A;
  set.baseACount = count;
  for (int r = 1; r <= BASE_WORD_COUNT; ++r) set.tails[r - 1] = baseTail(set.row(r));
}

}  // namespace words
