#include "BoundTable.h"

#include <cstdint>

#include "files/TextFile.h"

namespace words {

namespace {

constexpr std::int64_t D = BASE_LENGTH;       // 3215
constexpr std::int64_t A = BOUND_A_PER_BASE;  // 883
constexpr std::int64_t NONE = INT64_MIN;      // no pair yet

void resetTable(BoundTable &table) {
  for (BoundEntry &e : table.entries) e = {0, 1};
}

// The candidate numerator of pair (x, y) at k letters after the seed, exactly as the plain
// algorithm forms it: the quotient truncated toward zero.
inline std::int64_t candidate(std::int32_t x, std::int32_t y, std::int64_t k) {
  return A * (k + y) / D - x + 1;
}

inline std::int64_t floorDiv(std::int64_t a, std::int64_t d) {
  const std::int64_t q = a / d;
  return (a % d != 0 && a < 0) ? q - 1 : q;
}

inline std::int64_t ceilDiv(std::int64_t a, std::int64_t d) { return -floorDiv(-a, d); }

// Per k = 1..193570, the largest s = 883 y - 3215 x of the pairs whose candidate at k is still
// rounded up (k + y <= 0: those with -y >= k), filed under their last such k, clamped.
std::int64_t largestSByLastK[BOUND_LAST_K + 1];

// The 201 stop for one pair. Truncating division is monotone in its numerator, so a pair's
// candidates grow with k and the extremes are those at k = 1 and at k = 193570.
void checkPairRange(std::int32_t x, std::int32_t y) {
  if (candidate(x, y, 1) < INT32_MIN || candidate(x, y, BOUND_LAST_K) > INT32_MAX)
    RuntimeErrorStop(ERROR_RANGE, PLACE_BOUND_TABLE);
}

}  // namespace

// Why the table can be built in one pass over the pairs and one over the entries.
//
// For pair p = (x, y) the plain candidate at k is v_p(k) = trunc(883 (k + y) / 3215) - x + 1.
// Let s_p = 883 y - 3215 x (exact in 64 bits). As 3215 x is a multiple of the divisor,
//   v_p(k) = floor((883 k + s_p) / 3215) + 1   where k + y >= 0 (truncation is the floor), and
//   v_p(k) = ceil((883 k + s_p) / 3215) + 1    where k + y <= 0 (truncation is the ceiling);
// at k + y = 0 the division is exact and both agree. Both forms grow with s_p, and the ceiling
// is never below the floor.
// Each entry ends as (N, k) with N = max_p v_p(k) when N >= 1, else (0, 1): every candidate of
// one entry has denominator k, the entry starts at (0, 1), and a candidate v replaces (0, 1)
// when v > 0 and (N, k) when v > N (products in 64 bits, no overflow for 32-bit v and k).
// So, with S the largest s_p of all pairs and E(k) the largest s_p of the pairs with y <= -k,
//   N(k) = max(floor((883 k + S) / 3215), ceil((883 k + E(k)) / 3215)) + 1:
//   every pair is bounded by one of the two terms (by its form at k and monotony in s), the
//   pair of S reaches the first term at least, and the pair of E(k) reaches the second.
// E(k) is a suffix maximum: filing each pair with y <= -1 under its last such k, min(-y,
// 193570), and sweeping k from 193570 down to 1 gives every E(k). A pair costs O(1), an entry
// O(1). (This is the truncation excess of the plain algorithm: one more than the floor form
// exactly where k + y < 0 and 3215 does not divide 883 k + s_p, which, since 883 is prime to
// 3215, is where 3215 does not divide k + y.)
// Range stops are per pair (checkPairRange) and come in file order before the next pair is
// read, as with the plain algorithm. A count above the pairs in the file reads (0, 0) for each
// missing pair; once the text has ended every further pair is (0, 0), so one stands for all.
BoundListFacts buildBoundTableTelling(BoundTable &table, const std::string &name) {
  static TextFile file;
  BoundListFacts facts;
  resetTable(table);
  for (std::int64_t &s : largestSByLastK) s = NONE;

  openRead(file, name);
  const std::int32_t count = readInteger(file);
  facts.count = count;
  std::int64_t largestS = NONE;
  auto addPair = [&](std::int32_t x, std::int32_t y) {
    checkPairRange(x, y);
    const std::int64_t s = A * y - D * x;
    if (s > largestS) largestS = s;
    if (y <= -1) {
      const std::int64_t lastK = -static_cast<std::int64_t>(y);
      std::int64_t &filed = largestSByLastK[lastK < BOUND_LAST_K ? lastK : BOUND_LAST_K];
      if (s > filed) filed = s;
    }
  };
  for (std::int32_t i = 0; i < count; ++i) {
    if (atEnd(file)) {
      addPair(0, 0);
      break;
    }
    const std::int32_t x = readInteger(file);
    const std::int32_t y = readInteger(file);
    addPair(x, y);
    facts.largestS = largestS;  // of the text's pairs: the (0, 0) after its end comes later
    ++facts.pairsInText;
  }
  closeFile(file);
  if (largestS == NONE) return facts;

  std::int64_t roundedUpS = NONE;  // E(k)
  for (std::int32_t k = BOUND_LAST_K; k >= 1; --k) {
    if (largestSByLastK[k] > roundedUpS) roundedUpS = largestSByLastK[k];
    std::int64_t top = floorDiv(A * k + largestS, D);
    if (roundedUpS != NONE) {
      const std::int64_t up = ceilDiv(A * k + roundedUpS, D);
      if (up > top) top = up;
    }
    const std::int64_t n = top + 1;
    if (n >= 1) table.at(BOUND_SEED_LENGTH + k) = {static_cast<std::int32_t>(n), k};
  }
  return facts;
}

void buildBoundTable(BoundTable &table, const std::string &name) {
  buildBoundTableTelling(table, name);
}

void buildBoundTableReference(BoundTable &table, const std::string &name) {
  static TextFile file;
  resetTable(table);
  openRead(file, name);
  const std::int32_t count = readInteger(file);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t x = readInteger(file);
    const std::int32_t y = readInteger(file);
    for (std::int32_t m = BOUND_SEED_LENGTH + 1; m <= BOUND_TABLE_SIZE; ++m) {
      const std::int32_t k = m - BOUND_SEED_LENGTH;
      const std::int64_t v = candidate(x, y, k);
      if (v < INT32_MIN || v > INT32_MAX) RuntimeErrorStop(ERROR_RANGE, PLACE_BOUND_TABLE);
      BoundEntry &e = table.at(m);
      if (v * e.denominator > static_cast<std::int64_t>(k) * e.numerator)
        e = {static_cast<std::int32_t>(v), k};
    }
  }
  closeFile(file);
}

}  // namespace words
