/*
 * Recognizes words that end in two base words and tabulates how many letters a the second stage
 * allows at each length. BlockTest packs each base word's ending once, so an integer comparison
 * can turn a candidate down before its letters are compared. The bounds are computed ahead for
 * every length, leaving the search one table lookup.
 */
#include "StageRules.h"

#include <cstring>
#include <limits>

#include "TextRules.h"

namespace recheck {

BlockTest::BlockTest(const BaseWords &words) : words_(words) {
  for (int j = 0; j < BASE_COUNT; ++j) {
    std::uint64_t packed = 0;
    for (int k = BASE_LENGTH - 32; k < BASE_LENGTH; ++k)
      packed = (packed << 2) |
               static_cast<std::uint64_t>(
                   words_.words[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
    lastLetters_[static_cast<std::size_t>(j)] = packed;
  }
}

bool BlockTest::endsInBaseWord(const Explorer &explorer, int end) const {
  const std::uint64_t last = explorer.tracker().tail(end);
  const Letter *first = explorer.letters() + (end - BASE_LENGTH + 1);
  for (int j = 0; j < BASE_COUNT; ++j) {
    // memcmp counts bytes, so BASE_LENGTH spans the whole word only while a Letter takes one byte.
    if (last == lastLetters_[static_cast<std::size_t>(j)] &&
        std::memcmp(first, words_.words[static_cast<std::size_t>(j)].data(), BASE_LENGTH) == 0)
      return true;
  }
  return false;
}

bool BlockTest::endsInTwoBlocks(const Explorer &explorer, int e) const {
  return endsInBaseWord(explorer, e) && endsInBaseWord(explorer, e - BASE_LENGTH);
}

std::vector<std::int32_t> secondStageBounds(const std::vector<ResultPair> &boundList) {
  std::vector<std::int32_t> bounds(static_cast<std::size_t>(SECOND_CAPACITY) + 1, 0);
  for (int m = TWO_BLOCKS + 1; m <= SECOND_CAPACITY; ++m) {
    const std::int64_t k = m - TWO_BLOCKS;
    // Starting at 0 keeps negative values out; a bound of 0 admits no count at all.
    std::int64_t best = 0;
    for (const ResultPair &p : boundList) {
      // With k = 1, x = 1766 and y = 6430: 883 * 6431 / 3215 gives 1766, so v = 1.
      const std::int64_t v = SEED_A_PER_BLOCK * (k + p.y) / BASE_LENGTH - p.x + 1;
      if (v > std::numeric_limits<std::int32_t>::max() ||
          v < std::numeric_limits<std::int32_t>::min())
        throw BadInput("fres.txt: the bound for length " + std::to_string(m) +
                       " leaves the 32-bit range");
      best = std::max(best, v);
    }
    bounds[static_cast<std::size_t>(m)] = static_cast<std::int32_t>(best);
  }
  return bounds;
}

}  // namespace recheck
