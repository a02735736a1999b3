#pragma once
// What a chain directory holds, read and checked for form: the base words, the first stage's
// kept start, the result and bound lists, the seeds, every program's outcome text and the
// record's step counts.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BaseWords.h"
#include "ResultList.h"
#include "SavedWord.h"

namespace recheck {

struct ChainInputs {
  std::string dir;
  std::array<std::string, BASE_COUNT> baseTexts;
  BaseWords bases;
  RawBaseWords raw{};
  SavedWord start;                       // .chain/stage1-start-save.txt
  bool freshStart = false;               // a stored length of 2 empties the result list
  std::vector<std::string> keptLines;    // the result list the start kept (none on a fresh start)
  std::vector<std::string> resultLines;  // first_res.txt
  std::string boundBytes;                // fres.txt
  std::vector<ResultPair> boundPairs;    // fres.txt as the second stage reads it
  std::vector<std::string> seeds;        // "1-2", ...
  std::map<std::string, std::string>
      outcomes;  // "basecheck", "stage1", "resultsort", "seed-1-2", ...
  std::map<std::string, std::optional<std::uint64_t>>
      recordSteps;  // a program's "steps" in chain-record.json
};

// Throws BadInput with a message naming the file for anything missing or malformed.
ChainInputs readChainInputs(const std::string &dir);

// The two base words of a seed "I-J" (0-based indices).
std::pair<int, int> seedBases(const std::string &seed);

}  // namespace recheck
