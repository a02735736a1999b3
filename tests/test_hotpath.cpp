// The fast square index against the plain one and a direct square test: walks that keep the
// word square-free as the explorer does (so the chain lists are built from the list below),
// walks that build on squares and backtrack deep (so they are rebuilt from the chain), small
// tables whose list ring is reached round over lists and whose lists are not kept; the slots and
// chains must be the plain index's, position by position. Then both detectors under the explorer
// with a step limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "SearchSetUp.h"
#include "Stage1Rules.h"
#include "TestSupport.h"
#include "WordOracle.h"
#include "engine/BaseWords.h"
#include "engine/Explorer.h"
#include "engine/PlainSquareIndex.h"
#include "engine/SquareIndex.h"
#include "engine/TwoBlocks.h"
#include "engine/Words.h"
#include "files/Platform.h"
#include "parallel/TaskWord.h"

using namespace words;
using namespace testing_support;

namespace {

struct WalkCase {
  const char *name;
  std::uint32_t seed;
  std::int32_t steps;
  std::int32_t target;  // length around which the walk turns back
  int keepSquareIn;     // one in this many squares stays and is built on (0: never)
  int deepBacktrackIn;  // one in this many steps pops a long stretch (0: never)
};

// The fixed point of a -> abc, b -> ac, c -> b: square-free, and every factor recurs within
// a bounded gap, so walks that follow it meet long chains and long near-squares.
const std::vector<Letter> &recurrentWord() {
  static const std::vector<Letter> word = [] {
    std::vector<Letter> w{LETTER_A};
    while (w.size() < 300000) {
      std::vector<Letter> next;
      for (const Letter c : w) {
        if (c == LETTER_A) next.insert(next.end(), {LETTER_A, LETTER_B, LETTER_C});
        if (c == LETTER_B) next.insert(next.end(), {LETTER_A, LETTER_C});
        if (c == LETTER_C) next.push_back(LETTER_B);
      }
      w = std::move(next);
    }
    return w;
  }();
  return word;
}

// One word on the heap with both detectors registering it, compared at every push.
template <class Traits> struct Pair {
  std::vector<Letter> word = std::vector<Letter>(Traits::capacity + 1, 0);
  std::unique_ptr<SquareIndex<Traits>> fast = std::make_unique<SquareIndex<Traits>>();
  std::unique_ptr<PlainSquareIndex<Traits>> plain = std::make_unique<PlainSquareIndex<Traits>>();
  std::int32_t n = 0;
  std::int64_t longSquares = 0, shortSquares = 0, deepBacktracks = 0;
  std::int64_t listsBuilt = 0;    // lists of one entry or more
  std::int64_t listsDropped = 0;  // square-free positions with an upper-half chain but no list
  std::int64_t listsLost = 0;     // kept lists reached round over before they were read

  Pair() {
    fast->prepareSquareIndex(word.data());
    plain->prepareSquareIndex(word.data());
  }
  // Registers c at n + 1 in both and compares everything; returns the verdict.
  bool push(Letter c) {
    if (n >= 1 && fast->listKept(n) && !fast->listMergeable(n)) ++listsLost;
    word[++n] = c;
    fast->registerPosition(n);
    plain->registerPosition(n);
    EXPECT_EQ(fast->slot[n], plain->records[n].slot) << "n " << n;
    EXPECT_EQ(fast->previous[n], plain->records[n].previous) << "n " << n;
    EXPECT_EQ(fast->windowHash[n], plain->records[n].windowHash) << "n " << n;
    const auto letters = lettersUpTo(word.data(), n);
    const bool expected = !squareAtEnd(letters);
    const bool got = fast->noSquareEndsAt(n);
    EXPECT_EQ(got, expected) << "n " << n;
    EXPECT_EQ(plain->noSquareEndsAt(n), expected) << "n " << n;
    EXPECT_EQ(fast->listTop(n - 1), fast->heads[n].start) << "n " << n;
    if (fast->heads[n].length > 0) ++listsBuilt;
    if (expected && fast->previous[n] >= (n + 1) / 2 && !fast->listKept(n)) ++listsDropped;
    if (!expected) {
      (shortestSquareAtEnd(letters) > fast->WINDOW ? longSquares : shortSquares) += 1;
    }
    return got;
  }
  void pop() {
    fast->unregisterPosition(n);
    plain->unregisterPosition(n--);
  }
};

// A depth-first-like walk: each new letter is tried until one leaves the word square-free
// (or, now and then, a square is kept). The first letter tried mostly follows the recurrent
// word at an offset that jumps now and then, or copies the letter a period back, so that
// windows recur and long near-squares form; the walk backtracks in bursts and sometimes far.
template <class Traits> void walk(const WalkCase &c, Pair<Traits> &p) {
  std::mt19937 rng(c.seed);
  const std::vector<Letter> &source = recurrentWord();
  std::size_t offset = 0;  // the walk follows source[offset + position]
  std::int32_t period = 0;
  for (std::int32_t step = 0; step < c.steps && !::testing::Test::HasFailure(); ++step) {
    if (c.deepBacktrackIn != 0 && rng() % c.deepBacktrackIn == 0 && p.n > 10) {
      const std::int32_t to =
          p.n / 2 + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(p.n / 2));
      while (p.n > to) p.pop();
      ++p.deepBacktracks;
      continue;
    }
    const bool grow = p.n < 2 || (p.n < c.target ? rng() % 100 < 85 : rng() % 100 < 20);
    if (!grow) {
      const std::int32_t burst = 1 + static_cast<std::int32_t>(rng() % 4);
      for (std::int32_t k = 0; k < burst && p.n > 0; ++k) p.pop();
      continue;
    }
    if (p.n + 1 > Traits::capacity) continue;
    if (rng() % 150 == 0) {
      // jump, half the time d letters back: the word starts to repeat its last d letters
      const std::size_t d =
          1 + p.fast->WINDOW + rng() % (8 * static_cast<std::uint32_t>(p.fast->WINDOW));
      offset = rng() % 2 == 0 || offset < d ? rng() % (source.size() / 2) : offset - d;
    }
    if (rng() % 97 == 0) {
      const std::uint32_t r = rng() % 4;
      const std::uint32_t window = static_cast<std::uint32_t>(p.fast->WINDOW);
      period = r <= 1 ? 0 : 1 + static_cast<std::int32_t>(rng() % (r == 2 ? p.n + 1 : 4 * window));
    }
    Letter first = source[(offset + static_cast<std::size_t>(p.n)) % source.size()];
    if (period > 0 && p.n + 1 > period && rng() % 64 != 0) first = p.word[p.n + 1 - period];
    if (rng() % 1000 == 0) first = static_cast<Letter>(rng() % 3);
    bool placed = false;
    for (int k = 0; k < 3 && !placed; ++k) {
      const Letter letter = static_cast<Letter>((first + k) % 3);
      if (p.push(letter)) {
        placed = true;
      } else if (c.keepSquareIn != 0 && rng() % c.keepSquareIn == 0) {
        placed = true;  // build on the square
      } else {
        p.pop();
      }
    }
  }
}

// Walks one case and empties the index again; returns the long squares met.
template <class Traits> std::int64_t runWalk(const WalkCase &c) {
  SCOPED_TRACE(c.name);
  Pair<Traits> p;
  walk(c, p);
  if (::testing::Test::HasFailure()) return 0;
  EXPECT_GT(p.shortSquares, 0);
  EXPECT_GT(p.listsBuilt, 0) << "no chain list was built";
  if (c.deepBacktrackIn != 0) {
    EXPECT_GT(p.deepBacktracks, 0);
  }
  while (p.n > 0) p.pop();
  for (std::int32_t i = 0; i < Traits::modulus; ++i) EXPECT_EQ(p.fast->slotTable[i], 0) << i;
  return p.longSquares;
}

}  // namespace

TEST(HotPathWalk, MatchesThePlainIndexAndTheDirectTest) {
  const WalkCase cases[] = {
      {"square-free, first-stage size", 11, 80000, 6000, 0, 0},
      {"square-free with deep backtracks", 12, 80000, 6000, 0, 2000},
      {"squares built on", 13, 80000, 4000, 60, 0},
      {"squares built on, deep backtracks", 14, 80000, 4000, 30, 1000},
  };
  std::int64_t longSquares = 0;
  for (const WalkCase &c : cases) longSquares += runWalk<EngineTraits<100000, 100003, false>>(c);
  EXPECT_GT(longSquares, 0) << "no square above the window length was met";
  EXPECT_GT((runWalk<EngineTraits<200000, 200003, true>>(
                {"second-stage size", 15, 80000, 6000, 100, 2000})),
            0);
}

// Capacity 1000: window 14; with a list ring of only 64 entries (lists of at most 8) the
// lists of a long stretch reach round over those below it and long lists are not kept, and
// with a reach of 100 letters lists run out of reach (as a second-stage list does beyond 65535
// letters). Either way the positions above take the chain path.
struct SmallRing : EngineTraits<1000, 1009, true> {
  static constexpr std::int32_t listRing = 64;
};
struct ShortReach : EngineTraits<1000, 1009, true> {
  static constexpr std::int32_t listReach = 100;
};

TEST(HotPathWalk, SmallTablesLoseListsToTheRingAndOutreachIt) {
  using Small = EngineTraits<1000, 1009, true>;
  const WalkCase cases[] = {
      {"square-free", 21, 60000, 950, 0, 2000},
      {"squares built on", 22, 60000, 950, 40, 500},
  };
  for (const WalkCase &c : cases) {
    SCOPED_TRACE(c.name);
    Pair<Small> p;
    walk(c, p);
    EXPECT_GT(p.listsBuilt, 0);
    EXPECT_GT(p.longSquares, 0);
    Pair<SmallRing> q;
    walk(c, q);
    EXPECT_GT(q.listsDropped, 0) << "no list was too long for the small ring";
    EXPECT_GT(q.listsLost, 0) << "no list was reached round over";
    EXPECT_GT(q.longSquares, 0);
    Pair<ShortReach> r;
    walk(c, r);
    EXPECT_GT(r.listsDropped, 0) << "no list ran out of reach";
    EXPECT_GT(r.longSquares, 0);
  }
  // a periodic word: every window recurs every three letters, the chains are long
  Pair<Small> p;
  for (std::int32_t i = 0; i < 900 && !::testing::Test::HasFailure(); ++i)
    p.push(static_cast<Letter>(i % 3));
}

namespace {

template <std::int64_t Limit> struct LimitedStage1 : Stage1Profile {
  static constexpr std::int64_t stepLimit = Limit;
};

struct EndState {
  std::int32_t length, aCount, stepCounter;
  std::string letters;
  bool operator==(const EndState &) const = default;
};

// Runs the first-stage rules on the example base words from the fresh start for Limit steps.
template <class Index, std::int64_t Limit>
EndState runStage1(const TempDir &dir, BaseWordSet &base) {
  using State = SearchState<Stage1Traits, Index>;
  auto s = std::make_unique<State>();
  TickSourceGuard clock;
  startSearch(*s, dir.file("save.txt").c_str(), Stage1Profile::floorLength);
  TextFile results;
  openWrite(results, dir.file("first_res.txt").c_str());
  LimitedStage1<Limit> profile{{base, results}};
  explore(profile, *s);
  closeFile(results);
  return {s->word.length, s->aCount, s->stepCounter, taskWordText(*s)};
}

}  // namespace

TEST(HotPathExplorer, StepLimitAndBothDetectorsReachTheSameState) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), FRESH_START);
  BaseWordSet base = exampleBaseWordSet();

  // no step at all leaves the loaded state; one step opens position 3
  EXPECT_EQ((runStage1<SquareIndex<Stage1Traits>, 0>(dir, base)), (EndState{2, 0, 0, "b."}));
  const EndState one = runStage1<SquareIndex<Stage1Traits>, 1>(dir, base);
  EXPECT_EQ(one.stepCounter, 1);
  EXPECT_EQ(one.length, 3);
  const EndState fast = runStage1<SquareIndex<Stage1Traits>, 300000>(dir, base);
  const EndState plain = runStage1<PlainSquareIndex<Stage1Traits>, 300000>(dir, base);
  EXPECT_EQ(fast, plain);
  EXPECT_EQ(fast.stepCounter, 0) << "300000 steps leave the counter at a multiple of 1000";
  EXPECT_GT(fast.length, 2 * SquareIndex<Stage1Traits>::WINDOW) << "the chain was in use";
}

// Words made of two base words and a random stretch before them, each changed at one letter
// chosen near the ends of the blocks, where the tails decide, or anywhere; base words 2 and 4
// are rewritten to share their tails with base word 1, so that a word agreeing on a tail can
// still differ further back and the next base word must still be tried.
TEST(HotPathTwoBlocks, TailsFirstAgreeWithTheLetterByLetterTest) {
  BaseWordSet base = exampleBaseWordSet();
  for (const int r : {2, 4}) {
    for (std::int32_t k = BASE_LENGTH - BASE_TAIL + 1; k <= BASE_LENGTH; ++k)
      base.cells[r - 1][k] = base.cells[0][k];
  }
  completeBaseWordSet(base);
  ASSERT_EQ(base.tails[1], base.tails[0]);
  std::vector<std::span<const std::int32_t>> rows;  // letters 1..3215 of each row
  for (int r = 1; r <= BASE_WORD_COUNT; ++r) rows.emplace_back(base.row(r) + 1, BASE_LENGTH);

  std::mt19937 random(20261225);
  const auto pick = [&](std::int32_t below) {
    return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(below));
  };
  constexpr std::int32_t BEFORE = 40;
  const std::int32_t e = BEFORE + TWO_BLOCKS;
  int found = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<Letter> w(static_cast<std::size_t>(e + 1), 0);
    for (std::int32_t p = 1; p <= BEFORE; ++p) w[static_cast<std::size_t>(p)] = pick(3);
    const int first = 1 + pick(BASE_WORD_COUNT), second = 1 + pick(BASE_WORD_COUNT);
    for (std::int32_t k = 1; k <= BASE_LENGTH; ++k) {
      w[static_cast<std::size_t>(BEFORE + k)] = static_cast<Letter>(base.row(first)[k]);
      w[static_cast<std::size_t>(BEFORE + BASE_LENGTH + k)] =
          static_cast<Letter>(base.row(second)[k]);
    }
    if (trial % 8 != 0) {  // one in eight stays two base words
      const std::int32_t back = trial % 2 ? pick(2 * BASE_TAIL + 2) : pick(TWO_BLOCKS);
      const std::int32_t block = trial % 3 ? 0 : BASE_LENGTH;  // the last block or the first
      const std::int32_t at = e - block - back;
      if (at > BEFORE) w[static_cast<std::size_t>(at)] = (w[static_cast<std::size_t>(at)] + 1) % 3;
    }
    const bool want = endsInTwoOf(lettersUpTo(w.data(), e), rows);
    found += want;
    ASSERT_EQ(endsInTwoBlocks(w.data(), base, e), want) << "trial " << trial;
  }
  EXPECT_GT(found, 400);  // both answers were seen often
  EXPECT_LT(found, 3600);
}
