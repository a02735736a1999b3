// The incremental square detector: after a letter is written at position n of the word, does
// a square end at n?
//
// Every position of the word is registered once, in increasing order, and unregistered from
// the top when the search backtracks. Registration hashes the window of the last L letters and
// gives the position a slot: positions with equal full windows share one slot, different full
// windows never do. Stretches longer than L are then compared L letters at a time by slot
// number, and a square with half-length L or more pairs the newest position with an earlier
// occurrence of its window, which the `previous` chain lists from the nearest one outwards.
#pragma once

#include <cassert>
#include <cstdint>

#include "TextFile.h"
#include "UTypes.h"

namespace words {

struct PositionRecord {
  std::int32_t windowHash;  // base-5 value of the window ending here, modulo the modulus
  std::int32_t slot;        // slotTable entry that stands for the window
  std::int32_t previous;    // latest earlier registered position with the same window, or 0
};

// Window length for a capacity: the 2.5-th root of capacity / 7, truncated, at least 14.
std::int32_t windowLengthFor(std::int32_t capacity);
// The factor (-5^L) modulo P with which the letter that leaves the window enters the hash.
std::int32_t dropFactorFor(std::int32_t windowLength, std::int32_t modulus);

template <class Traits> class SquareIndex {
public:
  static constexpr std::int32_t CAPACITY = Traits::capacity;
  static constexpr std::int32_t MODULUS = Traits::modulus;
  static constexpr bool CHECKED = Traits::checked;

  const Letter *word = nullptr;  // cells 0..CAPACITY of the word buffer
  std::int32_t windowLength = 0; // L: letters in a window
  std::int32_t dropFactor = 0;   // MODULUS - 5^L mod MODULUS

  // The records live as three parallel arrays: the slot comparisons and the chain walk read
  // `slot` and `previous` far more often than the hash, and packed apart they stay in cache.
  std::int32_t windowHash[CAPACITY + 1];  // per position, see PositionRecord
  std::int32_t slot[CAPACITY + 1];
  std::int32_t previous[CAPACITY + 1];
  std::int32_t slotTable[MODULUS];  // latest registered position owning each slot, or 0

  void prepareSquareIndex(const Letter *letters) {
    word = letters;
    windowLength = windowLengthFor(CAPACITY);
    dropFactor = dropFactorFor(windowLength, MODULUS);
  }

  PositionRecord record(std::int32_t p) const { return {windowHash[p], slot[p], previous[p]}; }

  // The checkpoint loader enters position 1 without the table: hash and slot are the cell's
  // value, widened with its sign; position 1 is below L, so its slot is never compared.
  void enterFirstPosition() {
    windowHash[1] = word[1];
    slot[1] = word[1];
    previous[1] = 0;
  }

  void clearSlotTable() {
    for (std::int32_t i = 0; i < MODULUS; ++i) slotTable[i] = 0;
  }

  // The hash is a rolling base-5 value: the letter leaving the window enters with the drop
  // factor, so every term is non-negative and the remainder lies in 0..P-1. Positions up to L
  // never share a slot (they have no full window), so their probe stops at the first empty
  // entry; later positions pass over entries of short windows and over hash collisions.
  inline void registerPosition(std::int32_t n) {
    const std::int32_t L = windowLength;
    checkRange<CHECKED>(n >= 1 && n <= CAPACITY, PLACE_SQUARE_INDEX);
    std::int64_t sum = 5 * static_cast<std::int64_t>(windowHash[n - 1]) + word[n];
    if (n > L) sum += static_cast<std::int64_t>(word[n - L]) * dropFactor;
    const std::int64_t hash = sum % MODULUS;
    checkRange<CHECKED>(hash >= INT32_MIN && hash <= INT32_MAX, PLACE_SQUARE_INDEX);
    windowHash[n] = static_cast<std::int32_t>(hash);

    std::int32_t i = static_cast<std::int32_t>(hash);
    for (;;) {
      checkRange<CHECKED>(i >= 0 && i < MODULUS, PLACE_SQUARE_INDEX);
      const std::int32_t m = slotTable[i];
      if (m == 0) break;
      if (n > L && m >= L && suffixesMatch(n, m, L)) break;
      i = i + 1 == MODULUS ? 0 : i + 1;
    }
    slot[n] = i;
    previous[n] = slotTable[i];
    slotTable[i] = n;
  }

  inline void unregisterPosition(std::int32_t n) {
    checkRange<CHECKED>(n >= 0 && n <= CAPACITY, PLACE_SQUARE_INDEX);
    const std::int32_t s = slot[n];
    checkRange<CHECKED>(s >= 0 && s < MODULUS, PLACE_SQUARE_INDEX);
    slotTable[s] = previous[n];
  }

  // Up to L letters are compared directly from the ends backwards; a longer stretch is
  // compared a window at a time by slot, and its remainder by the window that ends
  // L - len letters further on, whose extra letters the previous comparison already matched.
  inline bool suffixesMatch(std::int32_t a, std::int32_t b, std::int32_t len) const {
    const std::int32_t L = windowLength;
    if (len <= L) {
      if (len <= 0) return true;
      checkRange<CHECKED>(a - len + 1 >= 0 && b - len + 1 >= 0 && a <= CAPACITY && b <= CAPACITY,
                          PLACE_SQUARE_INDEX);
      const Letter *x = word + a;
      const Letter *y = word + b;
      for (std::int32_t i = 0; i < len; ++i) {
        if (x[-i] != y[-i]) return false;
      }
      return true;
    }
    checkRange<CHECKED>(a <= CAPACITY && b <= CAPACITY && a - len + 1 >= 1 && b - len + 1 >= 1,
                        PLACE_SQUARE_INDEX);
    while (len > L) {
      if (slot[a] != slot[b]) return false;
      a -= L;
      b -= L;
      len -= L;
    }
    return slot[a + L - len] == slot[b + L - len];
  }

  // Half-lengths are tried in increasing order: 1..L by direct comparison, then the chain of
  // earlier occurrences of the newest window, from the nearest outwards, down to (n + 1) div 2.
  // Chain entries closer than L were covered by the direct loop and are passed over.
  //
  // The chain is the hot part: in the dense words of the search a window recurs every few
  // hundred letters, and two stretches that end in the same window usually agree for several
  // windows more before they part. A square needs every window of the two halves to match, in
  // any order, so each entry is first judged by the window farthest back (the one the slot
  // comparison would reach last), which almost always differs: one comparison per entry in
  // place of a walk through the agreeing windows. Only an entry that passes it is compared in
  // full. The answer is the same; only the order of the comparisons changes.
  inline bool noSquareEndsAt(std::int32_t n) const {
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
    checkRange<CHECKED>(n <= CAPACITY, PLACE_SQUARE_INDEX);
    const std::int32_t lowest = (n + 1) / 2;
    for (std::int32_t m = previous[n]; m >= lowest; m = previous[m]) {
      assert(m < n && slot[m] == slot[n]);
      const std::int32_t h = n - m;
      if (h < L) continue;
      // the windows ending L letters into each half; for h = L the halves themselves
      if (h > L && slot[n - h + L] != slot[m - h + L]) continue;
      if (suffixesMatch(n, m, h)) return false;
    }
    return true;
  }
};

}  // namespace words
