// The per-length bound of the second stage: for every word length m, how many letters a the
// letters after the seed may hold, as a ratio numerator / denominator so that the admission
// rule compares products and never divides. It is built once at start-up from the bound list
// "fres.txt" (a count, then that many pairs x y: letters a and length of a recorded word).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Words.h"

namespace words {

constexpr std::int32_t BOUND_TABLE_SIZE = 200000;       // lengths 1..200000
constexpr std::int32_t BOUND_SEED_LENGTH = TWO_BLOCKS;  // 6430: entries up to it stay (0, 1)
constexpr std::int32_t BOUND_LAST_K = BOUND_TABLE_SIZE - BOUND_SEED_LENGTH;  // 193570
constexpr std::int32_t BOUND_A_PER_BASE = 883;  // letters a of one base word

struct BoundEntry {
  std::int32_t numerator;
  std::int32_t denominator;
};

// Entry m is at(m). After a build, entries 1..6430 are (0, 1); entry m above 6430, with
// k = m - 6430, is (N, k) for the largest candidate N of the list when N >= 1, else (0, 1).
struct BoundTable {
  BoundEntry entries[BOUND_TABLE_SIZE];

  BoundEntry &at(std::int32_t m) { return entries[m - 1]; }
  const BoundEntry &at(std::int32_t m) const { return entries[m - 1]; }
};

// Reads the bound list `name` and fills the table, in time linear in pairs plus table. The
// stops are run-time errors: 2 for a missing file, 106 for a token that is not an integer,
// 201 for a candidate numerator outside the 32-bit range (made before any later pair is read).
void buildBoundTable(BoundTable &table, const std::string &name = "fres.txt");

// What the bound list held, as the build read it: its count; the pairs read before the end of
// the text was seen (a line end after the last pair leaves one more, read past it as (0, 0));
// the (0, 0) that stands for the pairs a count above them lacks is not one of them; and the
// largest s = 883 y - 3215 x among those pairs (the seed-return margin), meaningful when there
// is one.
struct BoundListFacts {
  std::int32_t count = 0;
  std::int32_t pairsInText = 0;
  std::int64_t largestS = 0;
};

// buildBoundTable, telling what the list held: the same reading, the same stops.
BoundListFacts buildBoundTableTelling(BoundTable &table, const std::string &name = "fres.txt");

// The same table by the plain algorithm: every pair updates every entry above the seed with
// its own candidate (a 64-bit division each). Pairs x 193570 steps; kept as the oracle of the
// fast build in tests and benchmarks.
void buildBoundTableReference(BoundTable &table, const std::string &name = "fres.txt");

}  // namespace words
