#include "BoundTable.h"

#include <cstdint>

#include "TextFile.h"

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

// The pairs that may lift an entry by the truncation bonus (see buildBoundTable): the largest
// s among them with the residue of its y, and the largest s among those of another residue.
// All pairs of one residue lose the bonus at the same k, so these two are all that matters.
struct BonusLeaders {
  std::int64_t bestS;
  std::int64_t otherS;
  std::int32_t bestResidue;
  std::int32_t otherResidue;

  void clear() {
    bestS = NONE;
    otherS = NONE;
    bestResidue = -1;
    otherResidue = -1;
  }
  // A new leader of another residue hands the lead down: the old leader beats every earlier
  // pair, and its residue differs from the new one's, so it is the best of the others. A
  // pair of the leader's residue below the leader never matters.
  void add(std::int64_t s, std::int32_t residue) {
    if (s == NONE) return;
    if (s > bestS) {
      if (residue != bestResidue) {
        otherS = bestS;
        otherResidue = bestResidue;
      }
      bestS = s;
      bestResidue = residue;
    } else if (residue != bestResidue && s > otherS) {
      otherS = s;
      otherResidue = residue;
    }
  }
  // Every pair a leader set leaves out is matched, for any excluded residue, by one of its two
  // leaders: one of the leader's residue by the leader; one of another residue r by the best
  // of the others, unless that one has the excluded residue, and then by the leader (whose
  // residue differs from it). So merging the two leaders is merging the sets.
  void merge(const BonusLeaders &o) {
    add(o.bestS, o.bestResidue);
    add(o.otherS, o.otherResidue);
  }
};

// Bucket t holds the bonus pairs whose last bonus entry is k = t (clamped to the table).
BonusLeaders bonusByLastK[BOUND_LAST_K + 1];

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
// With s_p = 883 y - 3215 x (exact in 64 bits) and F_p(k) = floor((883 k + s_p) / 3215):
//   floor(883 (k + y) / 3215) - x = F_p(k), since 3215 x is a multiple of the divisor, and
//   trunc differs from floor exactly when 883 (k + y) is negative and not a multiple of 3215.
//   883 is prime and does not divide 3215 = 5 * 643, so that is when k + y < 0 and 3215 does
//   not divide k + y. Hence
//     v_p(k) = F_p(k) + 1 + b_p(k),  b_p(k) = [k <= -y - 1 and k mod 3215 != (-y) mod 3215].
//   b_p is 0 for every k >= 1 unless y <= -2: those are the bonus pairs.
// Each entry ends as (N, k) with N = max_p v_p(k) when N >= 1, else (0, 1): every candidate of
// one entry has denominator k, the entry starts at (0, 1), and a candidate v replaces (0, 1)
// when v > 0 and (N, k) when v > N.
// Let S = max_p s_p. F_p(k) <= F_S(k) for every p, as floor is monotone, so
//     N(k) = F_S(k) + 1 + [some p with b_p(k) = 1 has F_p(k) = F_S(k)],
//   because a bonus candidate F_p + 2 beats F_S + 1 only when F_p = F_S. Among the pairs with
//   b_p(k) = 1 the one with the largest s_p has the largest F_p, so it alone decides.
// The pairs with b_p(k) = 1 are those with last bonus entry -y - 1 >= k whose residue
//   (-y) mod 3215 is not k mod 3215. Sweeping k from 193570 down to 1 and adding each bonus
//   pair when k reaches its last bonus entry keeps the set of pairs with -y - 1 >= k; its
//   BonusLeaders give the largest s of that set outside the residue k mod 3215: the leader
//   unless the leader has that residue, and then the best of the other residues.
// So a pair costs O(1) and an entry O(1). Range stops are per pair (checkPairRange) and come
// in file order before the next pair is read, as with the plain algorithm. A count above the
// pairs in the file reads (0, 0) for each missing pair; once the text has ended every further
// pair is (0, 0), so one of them stands for all.
void buildBoundTable(BoundTable &table, const std::string &name) {
  static TextFile file;
  resetTable(table);
  for (BonusLeaders &b : bonusByLastK) b.clear();

  openRead(file, name);
  const std::int32_t count = readInteger(file);
  std::int64_t largestS = NONE;
  auto addPair = [&](std::int32_t x, std::int32_t y) {
    checkPairRange(x, y);
    const std::int64_t s = A * y - D * x;
    if (s > largestS) largestS = s;
    if (y <= -2) {
      const std::int64_t lastK = -static_cast<std::int64_t>(y) - 1;
      const auto residue = static_cast<std::int32_t>((-static_cast<std::int64_t>(y)) % D);
      bonusByLastK[lastK < BOUND_LAST_K ? lastK : BOUND_LAST_K].add(s, residue);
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
  }
  closeFile(file);
  if (largestS == NONE) return;

  BonusLeaders active;
  active.clear();
  for (std::int32_t k = BOUND_LAST_K; k >= 1; --k) {
    active.merge(bonusByLastK[k]);
    const std::int64_t top = floorDiv(A * k + largestS, D);
    const std::int64_t bonusS =
        active.bestResidue != k % D ? active.bestS : active.otherS;
    const bool bonus = bonusS != NONE && floorDiv(A * k + bonusS, D) == top;
    const std::int64_t n = top + 1 + (bonus ? 1 : 0);
    if (n >= 1) table.at(BOUND_SEED_LENGTH + k) = {static_cast<std::int32_t>(n), k};
  }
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
