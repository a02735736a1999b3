#pragma once
// Whether a result list that restarts may have lengthened is the recomputed list with repeat
// blocks: a concatenation of runs R[k+1..e] of the recomputed list R, the first beginning at
// R's start, each later one at a k between the previous run's start and end, the last ending at
// R's end (a restarted run repeats the lines since its last save, which lies in that stretch).

#include <string>
#include <vector>

namespace recheck {

struct RunParse {
  bool accepted = false;
  std::size_t runs = 0;  // runs in one parse, when accepted
  std::size_t failLine =
      0;  // 1-based line of `file` where no parse goes on; file.size()+1: it ends too early
  std::size_t expectedAt = 0;  // the furthest line of R reached before the failure (0-based count)
};

RunParse parseRuns(const std::vector<std::string> &recomputed,
                   const std::vector<std::string> &file);

}  // namespace recheck
