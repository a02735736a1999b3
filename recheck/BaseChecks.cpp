/*
 * Tests four base words of 3215 values for three combinatorial properties, on concatenations of
 * two or three of them. Each check builds its words with concat and stops at its first violation.
 * The checks share no state, and one failing does not keep the others from running.
 */
#include "BaseChecks.h"

#include <algorithm>
#include <vector>

#include "SquareTracker.h"

namespace recheck {

namespace {

using Row = std::array<int, BASE_LENGTH>;

std::vector<int> concat(std::initializer_list<const Row *> rows) {
  std::vector<int> word;
  for (const Row *r : rows) word.insert(word.end(), r->begin(), r->end());
  return word;
}

// Only the first stretch has an explicit end, so the caller must ensure that b + length does not
// pass the end of w.
bool stretchesEqual(const std::vector<int> &w, std::size_t a, std::size_t b, std::size_t length) {
  return std::equal(w.begin() + static_cast<std::ptrdiff_t>(a),
                    w.begin() + static_cast<std::ptrdiff_t>(a + length),
                    w.begin() + static_cast<std::ptrdiff_t>(b));
}

bool holdsCheck1(const RawBaseWords &raw) {
  for (int i = 0; i < BASE_COUNT; ++i)
    for (int j = 0; j < BASE_COUNT; ++j) {
      if (i == j) continue;
      std::vector<int> w =
          concat({&raw[static_cast<std::size_t>(i)], &raw[static_cast<std::size_t>(j)]});
      // The last start reads up to index 3213 + 3215 = 6428, inside the 6430 values of the pair.
      for (std::size_t start = 1; start <= BASE_LENGTH - 2;
           ++start)  // positions 2..3214, 0-based 1..3213
        for (const Row &k : raw)
          if (std::equal(k.begin(), k.end(), w.begin() + static_cast<std::ptrdiff_t>(start)))
            return false;
    }
  return true;
}

// A word of letters is square-free exactly when no square ends at any of its positions, which
// the square tracker answers letter by letter; other values are compared by brute force.
bool squareFree(const std::vector<int> &w) {
  if (std::all_of(w.begin(), w.end(), [](int v) { return v >= 0 && v <= 2; })) {
    // The tracker counts positions from 1, so index p is pushed as p + 1, in order.
    SquareTracker tracker(static_cast<int>(w.size()));
    for (std::size_t p = 0; p < w.size(); ++p)
      if (!tracker.push(static_cast<int>(p) + 1, w[p])) return false;
    return true;
  }
  for (std::size_t start = 0; start < w.size(); ++start)
    for (std::size_t half = 1; start + 2 * half <= w.size(); ++half)
      if (stretchesEqual(w, start, start + half, half)) return false;
  return true;
}

bool holdsCheck2(const RawBaseWords &raw) {
  for (int i = 0; i < BASE_COUNT; ++i)
    for (int j = 0; j < BASE_COUNT; ++j)
      for (int k = 0; k < BASE_COUNT; ++k) {
        // The middle word's index must differ in parity from both neighbours: 0,1,2 and 0,1,0 are
        // tested, 0,2,1 is not. A negative odd difference leaves -1, which is still nonzero.
        if ((j - i) % 2 == 0 || (j - k) % 2 == 0) continue;
        if (!squareFree(
                concat({&raw[static_cast<std::size_t>(i)], &raw[static_cast<std::size_t>(j)],
                        &raw[static_cast<std::size_t>(k)]})))
          return false;
      }
  return true;
}

bool holdsCheck3(const RawBaseWords &raw) {
  for (int i = 0; i < BASE_COUNT; ++i)
    for (int j = 0; j < BASE_COUNT; ++j)
      for (int k = 0; k < BASE_COUNT; ++k) {
        // The outer words may be the same, as in 0,1,0.
        if (i == j || k == j) continue;
        std::vector<int> w =
            concat({&raw[static_cast<std::size_t>(i)], &raw[static_cast<std::size_t>(j)],
                    &raw[static_cast<std::size_t>(k)]});
        // Starts 0 and 3215 would compare whole neighbouring words. The last start, 3214, ends at
        // 3214 + 6430 = 9644 of 9645 values.
        for (std::size_t start = 1; start <= BASE_LENGTH - 1; ++start)  // positions 2..3215
          if (stretchesEqual(w, start, start + BASE_LENGTH, BASE_LENGTH)) return false;
      }
  return true;
}

}  // namespace

BaseVerdicts checkBaseWords(const RawBaseWords &raw) {
  return {holdsCheck1(raw), holdsCheck2(raw), holdsCheck3(raw)};
}

}  // namespace recheck
