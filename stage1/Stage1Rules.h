// The rules of the first-stage explorer: the density rule (the share of letters a stays
// strictly below that of base word 1) and the block-return rule (a word that ends in two base
// words is recorded in the result list and not extended).
#pragma once

#include <cstdint>

#include "engine/Search.h"
#include "engine/TwoBlocks.h"
#include "engine/Words.h"
#include "files/TextFile.h"

namespace words {

using Stage1Traits = EngineTraits<100000, 100003, false>;
using Stage1Search = SearchState<Stage1Traits>;

struct Stage1Profile {
  static constexpr std::int32_t errorLength = 99000;
  static constexpr std::int32_t floorLength = 0;
  static constexpr std::int32_t aCountShift = 0;
  static constexpr const char *checkpointName = "save.txt";

  const BaseWordSet &base;  // the four base words and the a-count of base word 1
  TextFile &results;        // "first_res.txt", open for appending

  // n * baseACount > aCount * 3215, in 64-bit products; equality rejects.
  bool admits(std::int32_t n, std::int32_t aCount) const {
    return static_cast<std::int64_t>(n) * base.baseACount >
           static_cast<std::int64_t>(aCount) * BASE_LENGTH;
  }

  // A block return appends "x/y" and hands the line to the file before the search goes on.
  // Any search state serves (the benchmarks run the rules over other square detectors).
  template <class State> bool cuts(const State &s, std::int32_t n) {
    const std::int32_t e = n - 1;
    if (e < TWO_BLOCKS) return false;
    if (!endsInTwoBlocks(s.word.letters, base, e)) return false;
    writeInteger(results, s.aCount);
    writeChar(results, '/');
    writeInteger(results, e);
    writeLineEnd(results);
    flushFile(results);
    return true;
  }
};

}  // namespace words
