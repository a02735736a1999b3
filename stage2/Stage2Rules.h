// The rules of the second-stage explorer: the table rule (the letters a after the seed stay
// below the bound of the current length) and the seed-return rule (a word whose letters after
// the seed are at least 883/3215 a and that ends in two base words is not extended).
#pragma once

#include <cstdint>
#include <iterator>

#include "BoundTable.h"
#include "engine/Search.h"
#include "engine/TwoBlocks.h"
#include "engine/Words.h"
#include "files/Stops.h"

namespace words {

using Stage2Traits = EngineTraits<200000, 200003, true>;
using Stage2Search = SearchState<Stage2Traits>;

struct Stage2Profile {
  static constexpr std::int32_t errorLength = 199000;
  static constexpr std::int32_t floorLength = TWO_BLOCKS;  // 6430: the seed is never changed
  static constexpr std::int32_t aCountShift = 2 * BOUND_A_PER_BASE;  // 1766
  static constexpr const char *checkpointName = "save1.txt";

  const BaseWordSet &base;   // the four base words
  const BoundTable &bounds;  // the per-length bound, built from "fres.txt"

  // Entry n = (N, D), k = n - 6430: admit when k * N > aCount * D in 64-bit products;
  // equality rejects. The table index is range-tested like every position of this program.
  bool admits(std::int32_t n, std::int32_t aCount) const {
    checkRange<true>(n >= 1 && n <= BOUND_TABLE_SIZE, PLACE_STAGE2_RULES);
    const BoundEntry &entry = bounds.at(n);
    const std::int64_t k = n - TWO_BLOCKS;
    return k * entry.numerator > static_cast<std::int64_t>(aCount) * entry.denominator;
  }

  // The cheap density test comes first (32-bit products: e <= 199000 and aCount <= e keep
  // them in range); the block comparisons run only for a word dense enough in a.
  // Any search state serves (the benchmarks run the rules over other square detectors).
  template <class State> bool cuts(const State &s, std::int32_t n) const {
    const std::int32_t e = n - 1;
    if (e <= TWO_BLOCKS) return false;
    if (s.aCount * BASE_LENGTH < (e - TWO_BLOCKS) * BOUND_A_PER_BASE) return false;
    return endsInTwoBlocks(s.word.letters, base, e);
  }
};

// A seed of the second stage: base word `first`, then base word `second` (1..4), as seedmake
// makes it. It stands when the two can stand next to each other: one of base words 1 and 3 and
// one of 2 and 4, in either order.
struct SeedPair {
  std::int32_t first;
  std::int32_t second;
};

constexpr bool standingSeed(SeedPair seed) {
  const auto valid = [](std::int32_t r) { return r >= 1 && r <= 4; };
  return valid(seed.first) && valid(seed.second) && (seed.first % 2) != (seed.second % 2);
}

// Every standing seed, in the order a whole chain runs them.
constexpr SeedPair STANDING_SEEDS[] = {{1, 2}, {1, 4}, {3, 2}, {3, 4},
                                       {2, 1}, {2, 3}, {4, 1}, {4, 3}};
static_assert([] {
  int standing = 0;
  for (std::int32_t first = 1; first <= 4; ++first)
    for (std::int32_t second = 1; second <= 4; ++second) standing += standingSeed({first, second});
  for (const SeedPair seed : STANDING_SEEDS)
    if (!standingSeed(seed)) return false;
  return standing == static_cast<int>(std::size(STANDING_SEEDS));
}());

}  // namespace words
