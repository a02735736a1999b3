// The square detector in its plainest form: the yardstick of the benchmarks and the second
// opinion of the explorers (--plain-index), which rerun a search with it to check the verdict
// of the fast index, whose caches it does without. One array of records {windowHash, slot,
// previous}, the direct loop over every half-length 1..L, the chain walk comparing a whole
// stretch slot by slot from the ends for every earlier occurrence, and no filter of any kind. The
// checked variant tests every array position and every 64-bit value stored in 32 bits right where
// it is used.
//
// It has the interface of SquareIndex, so SearchState<Traits, PlainSquareIndex<Traits>> and
// the checkpoint loader take it as they are.
#pragma once

#include <cstdint>

#include "engine/SquareIndex.h"
#include "engine/Words.h"
#include "files/Stops.h"

namespace words {

template <class Traits> class PlainSquareIndex {
public:
  static constexpr std::int32_t CAPACITY = Traits::capacity;
  static constexpr std::int32_t MODULUS = Traits::modulus;
  static constexpr bool CHECKED = Traits::checked;

  const Letter *word = nullptr;
  std::int32_t windowLength = 0;
  std::int32_t dropFactor = 0;
  PositionRecord records[CAPACITY + 1];
  std::int32_t slotTable[MODULUS];

  void prepareSquareIndex(const Letter *letters) {
    word = letters;
    windowLength = windowLengthFor(CAPACITY);
    dropFactor = dropFactorFor(windowLength, MODULUS);
  }

  void enterFirstPosition() {
    records[1].windowHash = word[1];
    records[1].slot = word[1];
    records[1].previous = 0;
  }

  void clearSlotTable() {
    for (std::int32_t i = 0; i < MODULUS; ++i) slotTable[i] = 0;
  }

  PositionRecord &rec(std::int32_t p) {
    checkRange<CHECKED>(p >= 0 && p <= CAPACITY, PLACE_SQUARE_INDEX);
    return records[p];
  }
  const PositionRecord &rec(std::int32_t p) const {
    checkRange<CHECKED>(p >= 0 && p <= CAPACITY, PLACE_SQUARE_INDEX);
    return records[p];
  }
  std::int32_t &table(std::int32_t i) {
    checkRange<CHECKED>(i >= 0 && i < MODULUS, PLACE_SQUARE_INDEX);
    return slotTable[i];
  }
  Letter letter(std::int32_t p) const {
    checkRange<CHECKED>(p >= 0 && p <= CAPACITY, PLACE_SQUARE_INDEX);
    return word[p];
  }

  void registerPosition(std::int32_t n) {
    const std::int32_t L = windowLength;
    std::int64_t sum = 5 * static_cast<std::int64_t>(rec(n - 1).windowHash) + letter(n);
    if (n > L) sum += static_cast<std::int64_t>(letter(n - L)) * dropFactor;
    const std::int64_t hash = sum % MODULUS;
    checkRange<CHECKED>(hash >= INT32_MIN && hash <= INT32_MAX, PLACE_SQUARE_INDEX);
    rec(n).windowHash = static_cast<std::int32_t>(hash);
    std::int32_t i = static_cast<std::int32_t>(hash);
    for (;;) {
      const std::int32_t m = table(i);
      if (m == 0) break;
      if (n > L && m >= L && suffixesMatch(n, m, L)) break;
      i = (i + 1) % MODULUS;
    }
    rec(n).slot = i;
    rec(n).previous = table(i);
    table(i) = n;
  }

  void unregisterPosition(std::int32_t n) { table(rec(n).slot) = rec(n).previous; }

  bool suffixesMatch(std::int32_t a, std::int32_t b, std::int32_t len) const {
    const std::int32_t L = windowLength;
    if (len <= L) {
      for (std::int32_t i = 0; i < len; ++i) {
        if (letter(a - i) != letter(b - i)) return false;
      }
      return true;
    }
    while (len > L) {
      if (rec(a).slot != rec(b).slot) return false;
      a -= L;
      b -= L;
      len -= L;
    }
    return rec(a + L - len).slot == rec(b + L - len).slot;
  }

  bool noSquareEndsAt(std::int32_t n) const {
    const std::int32_t L = windowLength;
    if (n < 2 * L) {
      for (std::int32_t h = 1; h <= n / 2; ++h) {
        if (suffixesMatch(n, n - h, h)) return false;
      }
      return true;
    }
    for (std::int32_t h = 1; h <= L; ++h) {
      if (suffixesMatch(n, n - h, h)) return false;
    }
    std::int32_t m = rec(n).previous;
    while (m >= (n + 1) / 2) {
      if (m <= n - L && suffixesMatch(n, m, n - m)) return false;
      m = rec(m).previous;
    }
    return true;
  }
};

}  // namespace words
