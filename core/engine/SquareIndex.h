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

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/Words.h"
#include "files/Stops.h"

// Cross-checks of the caches against the plain computation (a letter-by-letter comparison or
// a whole chain walk per position): too slow for the programs' debug builds, so only the
// index's own tests turn them on, with WORDS_CROSS_CHECKS.
#ifdef WORDS_CROSS_CHECKS
#define WORDS_CROSS_CHECK(condition) assert(condition)
#else
#define WORDS_CROSS_CHECK(condition) ((void)0)
#endif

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

// The same window length in integers, for the compile-time shape of the index: the largest L
// with 49 L^5 <= capacity^2, at least 14. prepareSquareIndex insists that both agree.
constexpr std::int32_t windowLengthConst(std::int32_t capacity) {
  const std::int64_t c2 = static_cast<std::int64_t>(capacity) * capacity;
  std::int64_t l = 1;
  while (49 * (l + 1) * (l + 1) * (l + 1) * (l + 1) * (l + 1) <= c2) ++l;
  return l < 14 ? 14 : static_cast<std::int32_t>(l);
}

template <class Traits> class SquareIndex {
public:
  static constexpr std::int32_t CAPACITY = Traits::capacity;
  static constexpr std::int32_t MODULUS = Traits::modulus;
  static constexpr bool CHECKED = Traits::checked;
  static constexpr std::int32_t WINDOW = windowLengthConst(CAPACITY);  // L: letters in a window
  // Lanes of a run row: L rounded up to whole 16-byte vectors.
  static constexpr std::int32_t RUN_WIDTH = (WINDOW + 15) / 16 * 16;
  static constexpr std::int32_t RUN_VECTORS = RUN_WIDTH / 16;
  static_assert(WINDOW < 128, "run lengths are kept in bytes");

  const Letter *word = nullptr;  // cells 0..CAPACITY of the word buffer
  std::int32_t dropFactor = 0;   // MODULUS - 5^L mod MODULUS

  // The layout follows what a step touches. A step at n reads the values of n - 1 and writes
  // those of n, so every per-position value lives in a dense array of its own, as narrow as
  // its values allow, and the few lines around the top of the word stay in the first-level
  // cache. Far reads go to `chain` (the links of the walk, four records a line), `slot`
  // (stretches compared a window at a time), `windowHash` (probe entries screened) and,
  // rarely, `shared`; nothing a step does not need shares their lines.
  std::int32_t windowHash[CAPACITY + 1];  // per position, see PositionRecord
  std::int32_t slot[CAPACITY + 1];
  std::int32_t previous[CAPACITY + 1];
  std::int32_t slotTable[MODULUS];  // latest registered position owning each slot, or 0

  // Caches of the square test, filled by registerPosition and only meaningful while the
  // position is registered (every value depends on the letters at or below the position):
  //  - chain[p]: the next CHAIN_DEPTH entries of p's chain, next[0] = previous(p), next[k] =
  //    previous(next[k - 1]) (0 past its end). One record carries a stretch of the chain, so
  //    the walk waits for one load per CHAIN_DEPTH entries, not for every entry; the records
  //    hold nothing else, so that four share a line. Every registration writes a record and
  //    only about one in four walks a chain, so the records are kept short: four entries
  //    took less of the cache per position than eight and ran faster beside other searches.
  //  - shared[p] = LCS(p, previous(p)) while previous(p) != 0, the length of the longest
  //    common suffix of W[1..p] and W[1..previous(p)]: at least L, as the windows are equal.
  //    The chain walk reads it only when it cannot take its values from a list (below).
  //  - runs[p]: lane j stands for the half-length h = RUN_WIDTH - j and holds
  //    min(LCS(p, p - h), h) for h <= L and h < p, else 0. A square of half-length h <= L ends
  //    at p exactly when its lane reaches h.
  static constexpr std::int32_t CHAIN_DEPTH = 4;
  struct alignas(16) ChainLinks {
    std::int32_t next[CHAIN_DEPTH];
  };
  ChainLinks chain[CAPACITY + 1];
  std::int32_t shared[CAPACITY + 1];
  alignas(16) std::uint8_t runs[CAPACITY + 1][RUN_WIDTH];

  // The chain list of p: every entry m >= (p + 1) div 2 of p's chain as its distance p - m and
  // t = LCS(p, m) < p - m, in chain order, built when p is registered without a square ending
  // at it. Both values take 16 bits (t < p - m): a list that could reach farther than 65535
  // letters back, which only a second-stage word beyond 131071 letters can, is not kept. Each
  // list is closed by an entry of distance LIST_END, above every distance a list holds, so that
  // the merge that reads it needs no bound.
  //
  // The lists of the registered positions lie in one stack, in the order of their positions: the
  // list of p starts where the list of p - 1 ends, so re-registering a position after the word
  // shrank writes over lists that died with it, on the lines they used. Only the list of n - 1 is
  // ever read, when n is registered, so the stack is folded onto a ring of LIST_RING entries
  // (offsets modulo LIST_RING) that stays in a core's own cache: the lists of a long word reach
  // round it and over the lists of positions far below. The span of a position is how far past
  // the start of its list the lists written since its registration reached (its own included):
  // set when the position is registered, and handed down to the position below when it is
  // unregistered. While it is at most LIST_RING the list is intact; past that the position above
  // takes the chain path, with the same values. A list longer than LIST_CAP is not kept, so that
  // the list being written never reaches the one it is merged with. heads[p] gives the start of
  // p's list and its length, or, for a position without a list, where the next list starts and
  // NO_LIST, LONG_SQUARE (a square of half-length above L ends at p) or SHORT_SQUARE (one of
  // half-length at most L does), so that the square test of p reads one value; listSpan[p] its
  // span.
  struct ListEntry {
    std::uint16_t distance;  // p - m
    std::uint16_t common;    // LCS(p, m)
  };
  // The farthest distance a list holds (a test may give a shorter one with Traits::listReach).
  static constexpr std::int32_t LIST_REACH = [] {
    if constexpr (requires { Traits::listReach; }) {
      return static_cast<std::int32_t>(Traits::listReach);
    } else {
      return static_cast<std::int32_t>(UINT16_MAX - 1);
    }
  }();
  static constexpr std::uint16_t LIST_END = UINT16_MAX;  // the distance of the closing entry
  static_assert(LIST_REACH > 0 && LIST_REACH < LIST_END, "list values are 16-bit");
  struct ListHead {
    std::int32_t start;   // ring offset of the first entry
    std::int32_t length;  // entries, or NO_LIST, LONG_SQUARE or SHORT_SQUARE
  };
  static constexpr std::int32_t NO_LIST = -1;
  static constexpr std::int32_t LONG_SQUARE = -2;
  static constexpr std::int32_t SHORT_SQUARE = -3;
  // The ring holds LIST_RING entries, a power of two (a test may give a smaller one with
  // Traits::listRing, to see lists lost to it); a list is kept up to LIST_CAP entries.
  static constexpr std::int32_t LIST_RING = [] {
    if constexpr (requires { Traits::listRing; }) {
      return static_cast<std::int32_t>(Traits::listRing);
    } else {
      return std::int32_t{1} << 16;
    }
  }();
  static_assert(LIST_RING >= 16 && std::has_single_bit(static_cast<std::uint32_t>(LIST_RING)),
                "ring offsets are taken by a mask");
  static constexpr std::int32_t LIST_CAP = LIST_RING / 8;
  // Spans stay below 2^31: each position above adds at most LIST_CAP + 1 entries.
  static_assert(std::int64_t{LIST_CAP + 1} * (CAPACITY + 1) < INT32_MAX, "spans are 32-bit");
  ListHead heads[CAPACITY + 1];
  // The span of p, kept apart from its head: the unregistration of p + 1 writes it, and the
  // registration right after reads the head whole.
  std::int32_t listSpan[CAPACITY + 1];
  ListEntry listRing[LIST_RING];

  void prepareSquareIndex(const Letter *letters) {
    word = letters;
    if (windowLengthFor(CAPACITY) != WINDOW) std::abort();  // the two computations of L disagree
    dropFactor = dropFactorFor(WINDOW, MODULUS);
  }

  // The checkpoint loader enters position 1 without the table: hash and slot are the cell's
  // value, widened with its sign; position 1 is below L, so its slot is never compared. No
  // half-length fits at position 1, so its run row is all zero.
  void enterFirstPosition() {
    windowHash[1] = word[1];
    slot[1] = word[1];
    previous[1] = 0;
    chain[1] = ChainLinks{};
    shared[1] = 0;
    std::memset(runs[1], 0, RUN_WIDTH);
    setEmptyList(1);
  }

  void clearSlotTable() {
    for (std::int32_t i = 0; i < MODULUS; ++i) slotTable[i] = 0;
  }

  // Entries between the start of p's list and that of p + 1: the list and its closing entry.
  static std::int32_t listSize(const ListHead &h) { return h.length >= 0 ? h.length + 1 : 0; }
  // Where the list of p + 1 starts: after p's list, or where p's list would have started.
  std::int32_t listTop(std::int32_t p) const {
    return (heads[p].start + listSize(heads[p])) & (LIST_RING - 1);
  }
  // Whether p, registered, was given a list when it was registered.
  bool listKept(std::int32_t p) const { return heads[p].length >= 0; }
  // Whether the position above p can merge with p's list: kept, and not reached round over.
  bool listMergeable(std::int32_t p) const { return listKept(p) && listSpan[p] <= LIST_RING; }

  // The hash is a rolling base-5 value: the letter leaving the window enters with the drop
  // factor, so every term is non-negative and the remainder lies in 0..P-1. Positions up to L
  // never share a slot (they have no full window), so their probe stops at the first empty
  // entry; later positions pass over entries of short windows and over hash collisions.
  //
  // Most windows of a long word occurred before, usually right after an earlier occurrence of
  // the window before them: when the probe meets q = previous(n - 1) + 1, the windows ending
  // at n - 1 and q - 1 are already known equal, so the last letters decide, and the common
  // suffix of n and q is one more than that of n - 1 and q - 1. Any other entry is screened by
  // its hash and its last letter before the L letters are compared. Besides the probe, the
  // registration writes only the values of n, next to those of n - 1 that it reads.
  inline void registerPosition(std::int32_t n) {
    constexpr std::int32_t L = WINDOW;
    checkRange<CHECKED>(n >= 1 && n <= CAPACITY, PLACE_SQUARE_INDEX);
    std::int64_t sum = 5 * static_cast<std::int64_t>(windowHash[n - 1]) + word[n];
    if (n > L) sum += static_cast<std::int64_t>(word[n - L]) * dropFactor;
    const std::int64_t hash = sum % MODULUS;
    checkRange<CHECKED>(hash >= INT32_MIN && hash <= INT32_MAX, PLACE_SQUARE_INDEX);
    windowHash[n] = static_cast<std::int32_t>(hash);

    const std::int32_t before = previous[n - 1];
    const std::int32_t follower = before != 0 ? before + 1 : -1;  // q = previous(n - 1) + 1
    std::int32_t i = static_cast<std::int32_t>(hash);
    for (;;) {
      checkRange<CHECKED>(i >= 0 && i < MODULUS, PLACE_SQUARE_INDEX);
      const std::int32_t m = slotTable[i];
      if (m == 0) break;
      if (n > L && m >= L) {
        checkRange<CHECKED>(m <= CAPACITY, PLACE_SQUARE_INDEX);
        if (word[m] == word[n] &&
            (m == follower || (windowHash[m] == hash && sameLetters(n, m, L)))) {
          break;
        }
      }
      i = i + 1 == MODULUS ? 0 : i + 1;
    }
    const std::int32_t q = slotTable[i];
    slot[n] = i;
    previous[n] = q;
    slotTable[i] = n;
    ChainLinks &links = chain[n];
    if (q == 0) {
      links = ChainLinks{};
      shared[n] = 0;
    } else {
      const ChainLinks &below = chain[q];
      links.next[0] = q;
      for (std::int32_t k = 1; k < CHAIN_DEPTH; ++k) links.next[k] = below.next[k - 1];
      shared[n] = q == follower ? shared[n - 1] + 1 : L + commonSuffix(n - L, q - L, q - L);
    }
    WORDS_CROSS_CHECK(q == 0 || shared[n] == directCommonSuffix(n, q));
    buildList(n, fillRuns(n));
  }

  inline void unregisterPosition(std::int32_t n) {
    checkRange<CHECKED>(n >= 1 && n <= CAPACITY, PLACE_SQUARE_INDEX);
    const std::int32_t s = slot[n];
    checkRange<CHECKED>(s >= 0 && s < MODULUS, PLACE_SQUARE_INDEX);
    slotTable[s] = previous[n];
    const std::int32_t reached = listSize(heads[n - 1]) + listSpan[n];
    const std::int32_t before = listSpan[n - 1];
    listSpan[n - 1] = reached > before ? reached : before;
  }

  // Up to L letters are compared directly; a longer stretch is
  // compared a window at a time by slot, and its remainder by the window that ends
  // L - len letters further on, whose extra letters the previous comparison already matched.
  inline bool suffixesMatch(std::int32_t a, std::int32_t b, std::int32_t len) const {
    constexpr std::int32_t L = WINDOW;
    if (len <= L) {
      if (len <= 0) return true;
      checkRange<CHECKED>(a - len + 1 >= 0 && b - len + 1 >= 0 && a <= CAPACITY && b <= CAPACITY,
                          PLACE_SQUARE_INDEX);
      return sameLetters(a, b, len);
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

  // Both kinds of square were judged when n was registered: half-lengths up to L off its run
  // row, longer ones by buildList; the head of n tells which was found, if any.
  inline bool noSquareEndsAt(std::int32_t n) const {
    checkRange<CHECKED>(n >= 1 && n <= CAPACITY, PLACE_SQUARE_INDEX);
    WORDS_CROSS_CHECK((heads[n].length == SHORT_SQUARE) == shortSquareEndsAt(n));
    WORDS_CROSS_CHECK(heads[n].length == SHORT_SQUARE ||
                      (heads[n].length == LONG_SQUARE) == !plainChainWalk(n));
    return heads[n].length >= NO_LIST;
  }

private:
  // A head for a list at ring offset `start` (folded) of at most LIST_CAP entries.
  void setHead(std::int32_t p, std::int32_t start, std::int32_t length, std::int32_t span) {
    assert(start >= 0 && start < LIST_RING && length >= SHORT_SQUARE && length <= LIST_CAP);
    heads[p] = ListHead{start, length};
    listSpan[p] = span;
  }
  ListEntry &ringEntry(std::int32_t k) { return listRing[k & (LIST_RING - 1)]; }
  const ListEntry &ringEntry(std::int32_t k) const { return listRing[k & (LIST_RING - 1)]; }

  // An empty list is its closing entry alone.
  void setEmptyList(std::int32_t p) {
    const std::int32_t start = listTop(p - 1);
    ringEntry(start) = ListEntry{LIST_END, 0};
    setHead(p, start, 0, 1);
  }

  // A square of half-length h > L ends at n exactly when some entry m = n - h of n's chain,
  // m >= (n + 1) div 2, has t(m) = LCS(n, m) >= h. The list of n gives t for each entry
  // without comparing letters, from the list of n - 1:
  //
  //   W[n] = W[m] (equal windows), so t(m) = 1 + LCS(n - 1, m - 1). When m - 1 is in the
  //   chain of n - 1, its list holds LCS(n - 1, m - 1), as long as m - 1 >= n div 2, the
  //   lowest entry it keeps. Otherwise the windows at n - 1 and m - 1 differ although their
  //   last L - 1 letters agree (they are the first L - 1 of the windows at n and m), so
  //   LCS(n - 1, m - 1) = L - 1 and t(m) = L.
  //
  // Both lists run from the nearest entry down, so one pass merges them. The lowest entry of
  // an even n (m = n div 2) falls below the list of n - 1; its t is compared out. Without a
  // list of n - 1 (a square at n - 1, a list that was not kept, the first position of a
  // checkpoint replay) t follows the chain instead: with t = t(p) for an entry p and u =
  // shared(p) = LCS(p, m) for the entry m after it, t(m) = min(t, u) when t != u (the letter
  // after the shorter of the two common suffixes agrees at two of n, p, m and not at the
  // third); when t = u, t(m) >= t and the letters from t on are compared.
  //
  // The walk stops at the first long square and keeps no list (the explorer never builds on
  // such a letter; a position registered above it takes the chain path), and a short square
  // (`shortSquare`, found by fillRuns) needs no walk and keeps no list either. An entry with
  // n - m < L always has t < n - m once the short squares are excluded.
  inline void buildList(std::int32_t n, bool shortSquare) {
    if (shortSquare) {
      setHead(n, listTop(n - 1), SHORT_SQUARE, 0);
      return;
    }
    const std::int32_t lowest = (n + 1) / 2;
    if (previous[n] < lowest) {
      setEmptyList(n);
      return;
    }
    if (listMergeable(n - 1)) {
      walkChain<true>(n, lowest);
    } else {
      walkChain<false>(n, lowest);
    }
  }

  // The walk of buildList, with t taken from the list of n - 1 (MERGE) or from the chain.
  // The entries come a record of CHAIN_DEPTH at a time, the first record being n's own, just
  // written; the next one is fetched ahead. The list of n is written right above that of
  // n - 1, which the merge reads, so both stay in the lines the step before touched. Offsets
  // run on past the end of the ring and are folded when an entry is read or written.
  template <bool MERGE> inline void walkChain(std::int32_t n, std::int32_t lowest) {
    constexpr std::int32_t L = WINDOW;
    const ListHead below = heads[n - 1];
    std::int32_t belowAt = MERGE ? below.start : 0;
    const std::int32_t start = listTop(n - 1);
    // Entries lie at most n div 2 back: a list that could reach farther is not kept at all.
    // Below `stop` an entry still leaves room for the closing one.
    const std::int32_t stop = start + (n / 2 > LIST_REACH ? 0 : LIST_CAP);
    assert(!MERGE || (below.length >= 0 && listSpan[n - 1] <= LIST_RING));
    assert(!MERGE || ringEntry(below.start + below.length).distance == LIST_END);
    std::int32_t at = start;
    bool kept = true;
    std::int32_t t = INT32_MAX;  // t(p) for the entry p before m; unbounded for p = n
    std::int32_t p = n;          // the entry before m
    std::int32_t base = n;
    for (;;) {
      checkRange<CHECKED>(base >= 0 && base <= CAPACITY, PLACE_SQUARE_INDEX);
      const ChainLinks &links = chain[base];
      __builtin_prefetch(&chain[links.next[CHAIN_DEPTH - 1]]);
      for (std::int32_t k = 0; k < CHAIN_DEPTH; ++k) {
        const std::int32_t m = links.next[k];
        if (m < lowest) {
          if (kept) {
            ringEntry(at) = ListEntry{LIST_END, 0};
            setHead(n, start, at - start, at - start + 1);
          } else {
            setHead(n, start, NO_LIST, at - start);
          }
          return;
        }
        if constexpr (MERGE) {
          // m - 1 stands as far from n - 1 as m from n
          const std::int32_t d = n - m;
          while (ringEntry(belowAt).distance < d) ++belowAt;
          if (ringEntry(belowAt).distance == d) {
            t = ringEntry(belowAt).common + 1;
          } else if (m - 1 >= n / 2) {
            t = L;
          } else {
            t = L + commonSuffix(n - L, m - L, m - L);
          }
        } else {
          const std::int32_t u = shared[p];
          if (t != u) {
            t = t < u ? t : u;
          } else {
            t += commonSuffix(n - t, m - t, m - t);
          }
        }
        assert(m < p && slot[m] == slot[n]);
        WORDS_CROSS_CHECK(t == directCommonSuffix(n, m));
        if (t >= n - m) {
          setHead(n, start, LONG_SQUARE, at - start);
          return;
        }
        if (at < stop) [[likely]] {
          assert(n - m <= LIST_REACH && t < n - m);
          ringEntry(at) = {static_cast<std::uint16_t>(n - m), static_cast<std::uint16_t>(t)};
          ++at;
        } else {
          kept = false;
        }
        p = m;
      }
      base = links.next[CHAIN_DEPTH - 1];
    }
  }

#ifndef NDEBUG
  // The chain walk of the plain detector: every entry in the upper half, compared by slots.
  bool plainChainWalk(std::int32_t n) const {
    const std::int32_t L = WINDOW;
    if (n < 2 * L) return true;
    for (std::int32_t m = previous[n]; m >= (n + 1) / 2; m = previous[m]) {
      if (m <= n - L && suffixesMatch(n, m, n - m)) return false;
    }
    return true;
  }
#endif

  using Bytes = std::uint8_t __attribute__((vector_size(16)));

  static Bytes loadBytes(const void *p) {
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  // Lane j of chunk k stands for h = RUN_WIDTH - 16 k - j: its cap is h for h <= L, 0 for the
  // padding lanes, whose target 255 is never reached.
  static Bytes laneCap(std::int32_t k, bool target) {
    Bytes v{};
    for (std::int32_t j = 0; j < 16; ++j) {
      const std::int32_t h = RUN_WIDTH - 16 * k - j;
      v[j] = static_cast<std::uint8_t>(h <= WINDOW ? h : (target ? 255 : 0));
    }
    return v;
  }

  // The run row of n from that of n - 1: lane h extends by one where W[n] = W[n - h], capped
  // at h, and restarts at 0 elsewhere (LCS(n, n - h) = 1 + LCS(n - 1, n - 1 - h) when the last
  // letters agree; min(1 + min(x, h), h) = min(1 + x, h)). Above RUN_WIDTH the letters
  // W[n - RUN_WIDTH .. n - 1] line up with the lanes as one contiguous load; the first
  // positions, where h >= n must read 0, are done lane by lane. Returns whether a lane reached
  // its half-length (a short square ends at n), judged on the row while it is at hand.
  inline bool fillRuns(std::int32_t n) {
    const std::uint8_t *before = runs[n - 1];
    std::uint8_t *row = runs[n];
    if (n > RUN_WIDTH) [[likely]] {
      const Bytes last = Bytes{} + static_cast<std::uint8_t>(word[n]);
      const auto *letters = reinterpret_cast<const std::uint8_t *>(word + n - RUN_WIDTH);
      Bytes hit{};
      for (std::int32_t k = 0; k < RUN_VECTORS; ++k) {
        const Bytes cap = laneCap(k, false);
        const Bytes grown = loadBytes(before + 16 * k) + 1;
        const Bytes capped = grown < cap ? grown : cap;
        const Bytes same = loadBytes(letters + 16 * k) == last ? Bytes{} + 0xFF : Bytes{};
        const Bytes next = capped & same;
        std::memcpy(row + 16 * k, &next, sizeof next);
        hit |= reachesHalfLength(next, k);
      }
      return anyLane(hit);
    }
    bool square = false;
    for (std::int32_t j = 0; j < RUN_WIDTH; ++j) {
      const std::int32_t h = RUN_WIDTH - j;
      std::uint8_t v = 0;
      if (h <= WINDOW && h < n && word[n] == word[n - h]) {
        const std::int32_t grown = before[j] + 1;
        v = static_cast<std::uint8_t>(grown < h ? grown : h);
      }
      row[j] = v;
      square |= h <= WINDOW && v == h;
    }
    return square;
  }

  // The lanes of chunk k of a run row that reached their half-length, all ones.
  static Bytes reachesHalfLength(Bytes chunk, std::int32_t k) {
    return chunk == laneCap(k, true) ? Bytes{} + 0xFF : Bytes{};
  }
  static bool anyLane(Bytes hit) {
    std::uint64_t halves[2];
    std::memcpy(halves, &hit, sizeof halves);
    return (halves[0] | halves[1]) != 0;
  }

  // The run row of a registered position read again, for the cross-checks.
  bool shortSquareEndsAt(std::int32_t n) const {
    Bytes hit{};
    for (std::int32_t k = 0; k < RUN_VECTORS; ++k)
      hit |= reachesHalfLength(loadBytes(runs[n] + 16 * k), k);
    return anyLane(hit);
  }

  // Do the len letters ending at a and b agree? (Both stretches lie in cells 0..CAPACITY:
  // checked by callers.)
  inline bool sameLetters(std::int32_t a, std::int32_t b, std::int32_t len) const {
    return std::memcmp(word + a - len + 1, word + b - len + 1, static_cast<std::size_t>(len)) == 0;
  }

  // min(LCS(a, b), limit) for b < a <= CAPACITY, positions of the word. Most stretches part
  // within a few letters, so the letters are compared eight at a time (one 64-bit xor, the
  // highest differing byte is the first difference back from the ends); a stretch that agrees
  // for 16 letters goes on a window at a time by slot while at least L letters remain below
  // the limit (both window ends stay >= L, so their slots stand for their windows), and then
  // eight at a time again. A group may reach into cell 0 or below the limit; every such count
  // lies beyond min(b, limit) and is cut off at the end.
  inline std::int32_t commonSuffix(std::int32_t a, std::int32_t b, std::int32_t limit) const {
    constexpr std::int32_t L = WINDOW;
    checkRange<CHECKED>(b >= 0 && b < a && a <= CAPACITY, PLACE_SQUARE_INDEX);
    if (limit > b) limit = b;
    std::int32_t k = 0;
    bool jumped = false;
    while (k < limit) {
      if (b - k < 8) {
        while (k < limit && word[a - k] == word[b - k]) ++k;
        return k;
      }
      const std::uint64_t diff = groupEnding(a - k) ^ groupEnding(b - k);
      if (diff != 0) {
        k += matchingTopBytes(diff);
        break;
      }
      k += 8;
      if (k >= 16 && !jumped) {
        jumped = true;
        while (k + L <= limit && slot[a - k] == slot[b - k]) k += L;
      }
    }
    return k < limit ? k : limit;
  }

  // The eight cells ending at p, the cell of p in the most significant byte.
  inline std::uint64_t groupEnding(std::int32_t p) const {
    std::uint64_t v;
    std::memcpy(&v, word + p - 7, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = byteSwapped(v);
    return v;
  }
  static std::uint64_t byteSwapped(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r |= ((v >> (8 * i)) & 0xFF) << (8 * (7 - i));
    return r;
  }
  static std::int32_t matchingTopBytes(std::uint64_t diff) {
    return static_cast<std::int32_t>(std::countl_zero(diff) >> 3);
  }

#ifndef NDEBUG
  std::int32_t directCommonSuffix(std::int32_t a, std::int32_t b) const {
    std::int32_t k = 0;
    while (k < a && k < b && word[a - k] == word[b - k]) ++k;
    return k;
  }
#endif
};

}  // namespace words
