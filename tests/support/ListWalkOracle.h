// The oracle of the cross-check's walk of a result list (tools/chainfacts/ListWalk.h): a plain
// search over every sequence of runs, for small lists, shared by its table test and its fuzz
// target. Lines are small integers, equal lines equal integers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "ListWalk.h"

namespace testing_support {

// The first line of the chain's list that no sequence of runs can have written (one past its
// end when it stops early), 0 when the lists agree: the longest prefix of the chain's list
// that can follow each way the list so far can have been written (the rerun's line reached,
// and the save the last run began at), tried whole.
inline std::int64_t firstBadLine(const std::vector<int> &chain, const std::vector<int> &reference,
                                 const words::RunStarts &starts) {
  const auto n = static_cast<std::int64_t>(reference.size());
  std::map<std::tuple<std::size_t, std::int64_t, std::int64_t>, std::int64_t> memo;
  constexpr std::int64_t WHOLE = 1000000;
  std::function<std::int64_t(std::size_t, std::int64_t, std::int64_t)> longest =
      [&](std::size_t i, std::int64_t reached, std::int64_t save) -> std::int64_t {
    if (i == chain.size()) return reached == n ? WHOLE : 0;
    const auto key = std::make_tuple(i, reached, save);
    if (auto found = memo.find(key); found != memo.end()) return found->second;
    std::int64_t best = 0;
    if (reached < n && reference[static_cast<std::size_t>(reached)] == chain[i])
      best = std::max(best, 1 + longest(i + 1, reached + 1, save));
    const bool mayBegin =
        !starts.known || std::find(starts.before.begin(), starts.before.end(),
                                   static_cast<std::int64_t>(i)) != starts.before.end();
    if (mayBegin)
      for (std::int64_t k = save; k <= reached && k < n; ++k)
        if (reference[static_cast<std::size_t>(k)] == chain[i])
          best = std::max(best, 1 + longest(i + 1, k + 1, k));
    return memo[key] = best;
  };
  const std::int64_t good = longest(0, 0, 0);
  return good >= WHOLE ? 0 : good + 1;
}

}  // namespace testing_support
