#include "BaseCheck.h"

#include "engine/BaseWords.h"
#include "files/TextFile.h"

namespace words {

namespace {

RawBaseWords raw;     // w1 .. w4 as read
ConcatBuffer concat;  // C: the pair or triple under test
TextFile baseFile;    // the base word file being read

// C[1..] := w_i w_j (w_k): each word copied once per pair or triple.
void fillConcat(int i, int j, int k) {
  const int rows[3] = {i, j, k};
  for (int part = 0; part < 3; ++part) {
    if (rows[part] == 0) break;
    const std::int32_t *from = raw.cells[rows[part]];
    std::int32_t *to = concat.cells + part * BASE_LENGTH;
    for (std::int32_t q = 1; q <= BASE_LENGTH; ++q) to[q] = from[q];
  }
}

// C[a..a+length-1] equals C[b..b+length-1], compared from the first position on.
bool stretchesEqual(std::int32_t a, std::int32_t b, std::int32_t length) {
  const std::int32_t *c = concat.cells;
  for (std::int32_t t = 0; t < length; ++t) {
    if (c[a + t] != c[b + t]) return false;
  }
  return true;
}

// The largest half-length of a square inside the 9645 positions.
constexpr std::int32_t HALF_MAX = CONCAT_LENGTH / 2;

std::int32_t runs[HALF_MAX + 1];       // runs[m]: equal pairs C[q] = C[q + m] from q = p on
bool rowHasSquare[CONCAT_LENGTH + 1];  // some square starts at p

// Marks the starts p at which some square lies inside C[1..9645]. The plain scan compares
// every (p, m) from the first position on; for a square-free word that spends nearly all its
// time on mispredicted branches, since the first positions agree at about every third m.
// Here the same question is answered without a branch: with p falling, runs[m] is the number
// of equal pairs C[q] = C[q + m] for q = p, p + 1, ..., so a square of half-length m starts
// at p exactly when runs[m] >= m. Each row costs one pass over the half-lengths that the
// compiler turns into vector code. The half-lengths beyond the row's own bound are carried
// along so that their runs are right once p is low enough for them.
void findSquareRows() {
  const std::int32_t *c = concat.cells;
  for (std::int32_t m = 0; m <= HALF_MAX; ++m) runs[m] = 0;
  for (std::int32_t p = CONCAT_LENGTH - 1; p >= 1; --p) {
    const std::int32_t last = (CONCAT_LENGTH + 1 - p) / 2;
    const std::int32_t reach = CONCAT_LENGTH - p < HALF_MAX ? CONCAT_LENGTH - p : HALF_MAX;
    const std::int32_t here = c[p];
    const std::int32_t *ahead = c + p;
    std::int32_t found = 0;
    for (std::int32_t m = 1; m <= last; ++m) {
      const std::int32_t run = ahead[m] == here ? runs[m] + 1 : 0;
      runs[m] = run;
      found |= run >= m;
    }
    for (std::int32_t m = last + 1; m <= reach; ++m) {
      runs[m] = ahead[m] == here ? runs[m] + 1 : 0;
    }
    rowHasSquare[p] = found != 0;
  }
}

void writeLine(const char *text) {
  writeText(consoleOut(), text);
  writeLineEnd(consoleOut());
}

}  // namespace

// Every byte counts, line ends included, and nothing is validated: the scans work on
// whatever the files hold. A file that ends early yields END_MARK, stored as 26 - 97 = -71.
void loadRawBaseWords() {
  for (int k = 1; k <= BASE_WORD_COUNT; ++k) {
    openRead(baseFile, baseWordFileName(k));
    for (std::int32_t n = 1; n <= BASE_LENGTH; ++n) raw.cells[k][n] = readChar(baseFile) - 97;
    closeFile(baseFile);
  }
}

void reportCheckFailure(int n) {
  static const char *const lines[3] = {"check1: no", "check2: no", "check3: no"};
  writeLine(lines[n - 1]);
  skipLine(consoleIn());
}

// Starts 2..3214 of every base word in w_i w_j, i != j: offsets s = 1..3213 place w_k at
// C[s+1..s+3215]. Start 3215 is deliberately not examined.
void check1() {
  for (int i = 1; i <= BASE_WORD_COUNT; ++i) {
    for (int j = 1; j <= BASE_WORD_COUNT; ++j) {
      if (j == i) continue;
      fillConcat(i, j, 0);
      for (std::int32_t s = 1; s <= BASE_LENGTH - 2; ++s) {
        for (int k = 1; k <= BASE_WORD_COUNT; ++k) {
          const std::int32_t *word = raw.cells[k];
          const std::int32_t *c = concat.cells + s;
          std::int32_t t = 1;
          while (t <= BASE_LENGTH && c[t] == word[t]) ++t;
          if (t > BASE_LENGTH) reportCheckFailure(1);
        }
      }
    }
  }
  writeLine("check1: ok");
}

// Every square inside w_i w_j w_k, for the 16 triples whose middle word lies in the other
// parity class than both outer words: each (p, m) with p = 1..9644, m = 1..(9646 - p) / 2.
void check2() {
  for (int i = 1; i <= BASE_WORD_COUNT; ++i) {
    for (int j = 1; j <= BASE_WORD_COUNT; ++j) {
      for (int k = 1; k <= BASE_WORD_COUNT; ++k) {
        if ((j - i) % 2 == 0 || (j - k) % 2 == 0) continue;
        fillConcat(i, j, k);
        findSquareRows();
        for (std::int32_t p = 1; p <= CONCAT_LENGTH - 1; ++p) {
          if (!rowHasSquare[p]) continue;  // no (p, m) would compare equal
          const std::int32_t last = (CONCAT_LENGTH + 1 - p) / 2;
          for (std::int32_t m = 1; m <= last; ++m) {
            if (stretchesEqual(p, p + m, m)) reportCheckFailure(2);
          }
        }
      }
    }
  }
  writeLine("check2: ok");
}

// Squares with halves of one base word length at the unaligned starts 2..3215 of w_i w_j w_k,
// for the 36 triples with i != j and k != j.
void check3() {
  for (int i = 1; i <= BASE_WORD_COUNT; ++i) {
    for (int j = 1; j <= BASE_WORD_COUNT; ++j) {
      for (int k = 1; k <= BASE_WORD_COUNT; ++k) {
        if (i == j || k == j) continue;
        fillConcat(i, j, k);
        for (std::int32_t p = 2; p <= BASE_LENGTH; ++p) {
          if (stretchesEqual(p, p + BASE_LENGTH, BASE_LENGTH)) reportCheckFailure(3);
        }
      }
    }
  }
  writeLine("check3: ok");
}

}  // namespace words
