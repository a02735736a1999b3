#pragma once
// The results of a set of pieces as a text file, so that separate processes (an array job's
// tasks) can run the pieces of one plan and a last process can join them.
//
//   recheck-pieces SET of COUNT plan DIGEST
//   part SEARCH INDEX STEPS ERROR START_LENGTH START_OPEN START_DIGEST END_LENGTH END_OPEN
//   END_DIGEST LINES x/y                    (LINES result lines)

#include <cstdint>
#include <string>
#include <vector>

#include "SearchPlan.h"

namespace recheck {

// A digest of every search's name and the start of each of its parts: two processes that
// made the same plan agree on it.
std::uint64_t planDigest(const std::vector<SearchPlan> &plans);

struct PieceRecord {
  std::string search;
  std::size_t part = 0;
  PartResult result;
};

void writePieceFile(const std::string &path, int set, int count, std::uint64_t digest,
                    const std::vector<PieceRecord> &records);

// Throws BadInput naming the file when it is not such a file or belongs to another plan.
std::vector<PieceRecord> readPieceFile(const std::string &path, std::uint64_t digest);

}  // namespace recheck
