#pragma once
// The two stages' rules for the explorer: which tentative letter is admitted, and at which
// open position the branch ends.

#include <array>
#include <cstdint>
#include <vector>

#include "Alphabet.h"
#include "BaseWords.h"
#include "Explorer.h"
#include "ResultList.h"

namespace recheck {

// Whether the last 6430 letters of a word are two base words one after the other.
class BlockTest {
public:
  explicit BlockTest(const BaseWords &words);
  // The word is the explorer's positions 1..e, all entered in its square tracker; e >= 6430.
  bool endsInTwoBlocks(const Explorer &explorer, int e) const;

private:
  bool endsInBaseWord(const Explorer &explorer, int end) const;

  BaseWords words_;
  std::array<std::uint64_t, BASE_COUNT>
      lastLetters_{};  // each base word's last 32, packed as the tracker packs
};

// The first stage: a letter stands while the share of a stays strictly below base word 1's;
// a word that ends in two base words is recorded and not extended.
class FirstStageRules {
public:
  FirstStageRules(const BlockTest &blocks, int baseACount, std::vector<ResultPair> *results)
      : blocks_(&blocks), baseACount_(baseACount), results_(results) {}

  bool admits(int n, int a) const {
    return std::int64_t{n} * baseACount_ > std::int64_t{a} * BASE_LENGTH;
  }
  bool cuts(const Explorer &explorer, int n) {
    const int e = n - 1;
    if (e < TWO_BLOCKS || !blocks_->endsInTwoBlocks(explorer, e)) return false;
    results_->push_back({explorer.aCount(), e});
    return true;
  }
  void recordInto(std::vector<ResultPair> *results) { results_ = results; }

private:
  const BlockTest *blocks_;
  int baseACount_;
  std::vector<ResultPair> *results_;
};

// The bound on the letters a after the seed for every length m (the count must stay below it):
// for m above 6430, with k = m - 6430, the largest floor(883 (k + y) / 3215) - x + 1 over the
// bound list's pairs when that is at least 1, else 0. Throws BadInput when a bound leaves the
// 32-bit range.
std::vector<std::int32_t> secondStageBounds(const std::vector<ResultPair> &boundList);

// The second stage: the letters a after the seed stay below the bound of the length; a word
// whose letters after the seed hold at least 883/3215 letters a and that ends in two base words
// is not extended.
class SecondStageRules {
public:
  SecondStageRules(const BlockTest &blocks, const std::vector<std::int32_t> &bounds)
      : blocks_(&blocks), bounds_(&bounds) {}

  bool admits(int n, int a) const { return a < (*bounds_)[static_cast<std::size_t>(n)]; }
  bool cuts(const Explorer &explorer, int n) const {
    const int e = n - 1;
    if (e <= TWO_BLOCKS) return false;
    if (std::int64_t{explorer.aCount()} * BASE_LENGTH <
        std::int64_t{e - TWO_BLOCKS} * SEED_A_PER_BLOCK)
      return false;
    return blocks_->endsInTwoBlocks(explorer, e);
  }
  void recordInto(std::vector<ResultPair> *) {}

private:
  const BlockTest *blocks_;
  const std::vector<std::int32_t> *bounds_;
};

}  // namespace recheck
