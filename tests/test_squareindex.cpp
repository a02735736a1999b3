// The square index against a plain square test: long random walks that register and
// unregister at the top, small tables where hashes collide and probes wrap, and the fixed
// values and edge cases of the window and the chain.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "TestSupport.h"
#include "WordOracle.h"
#include "engine/SquareIndex.h"
#include "engine/Words.h"

using namespace words;
using namespace testing_support;

namespace {

// The word and its index, both on the heap (the real sizes are megabytes).
template <class Traits> struct Fixture {
  std::vector<Letter> word = std::vector<Letter>(Traits::capacity + 1, 0);
  std::unique_ptr<SquareIndex<Traits>> index = std::make_unique<SquareIndex<Traits>>();
  std::int32_t n = 0;

  Fixture() { index->prepareSquareIndex(word.data()); }
  void push(Letter c) {
    word[++n] = c;
    index->registerPosition(n);
  }
  void pop() { index->unregisterPosition(n--); }
  void pushText(const std::string &text) {
    for (const char c : text) push(static_cast<Letter>(c - 'a'));
  }
  std::int32_t L() const { return SquareIndex<Traits>::WINDOW; }
  auto letters() const { return lettersUpTo(word.data(), n); }
};

bool directMatch(const std::vector<Letter> &w, std::int32_t a, std::int32_t b, std::int32_t len) {
  for (std::int32_t i = 0; i < len; ++i) {
    if (w[a - i] != w[b - i]) return false;
  }
  return true;
}

// Slots stand for windows and the chain lists earlier occurrences, checked from the letters
// for the positions in [from, n].
template <class Traits> void expectRecordsRight(const Fixture<Traits> &f, std::int32_t from) {
  const auto &x = *f.index;
  const std::int32_t L = f.L();
  for (std::int32_t p = std::max(from, L); p <= f.n; ++p) {
    std::int32_t expectedPrevious = 0;
    for (std::int32_t q = p - 1; q >= L; --q) {
      if (directMatch(f.word, p, q, L)) {
        expectedPrevious = q;
        break;
      }
    }
    ASSERT_EQ(x.previous[p], expectedPrevious) << "position " << p;
    if (expectedPrevious != 0) {
      ASSERT_EQ(x.slot[p], x.slot[expectedPrevious]) << "position " << p;
    }
  }
}

// A walk that grows the word to about `target` letters and shrinks it in bursts. New letters
// are random, or copies of the letter `period` places back so that long squares and repeated
// windows form; each new position is compared with the direct test, and so is suffixesMatch
// on random stretches. `longest` gets the largest length reached.
template <class Traits> void randomWalk(Fixture<Traits> &f, std::mt19937 &rng, std::int32_t steps,
                                        std::int32_t target, std::int32_t &longest) {
  std::int32_t period = 0;
  longest = 0;
  std::int64_t squaresSeen = 0, longSquaresSeen = 0;
  const std::int32_t L = f.L();
  for (std::int32_t step = 0; step < steps; ++step) {
    const std::uint32_t r = rng() % 100;
    const bool grow = f.n < 2 || (f.n < target && r < 80) || (f.n >= target && r < 30);
    if (!grow) {
      const std::int32_t burst = rng() % 100 == 0 ? static_cast<std::int32_t>(rng() % 100) : 1;
      for (std::int32_t k = 0; k < burst && f.n > 0; ++k) f.pop();
      continue;
    }
    if (f.n + 1 > Traits::capacity) continue;
    if (rng() % 64 == 0)
      period = rng() % 3 == 0 ? 0 : 1 + static_cast<std::int32_t>(rng() % (4 * L));
    Letter c = static_cast<Letter>(rng() % 3);
    if (period > 0 && f.n + 1 > period && rng() % 50 != 0) c = f.word[f.n + 1 - period];
    f.push(c);
    longest = std::max(longest, f.n);
    const bool expected = !squareAtEnd(f.letters());
    ASSERT_EQ(f.index->noSquareEndsAt(f.n), expected) << "n " << f.n << " step " << step;
    if (!expected) {
      ++squaresSeen;
      if (shortestSquareAtEnd(f.letters()) > L) ++longSquaresSeen;
    }
    if (step % 16 == 0 && f.n > 1) {
      const std::int32_t a = 1 + static_cast<std::int32_t>(rng() % f.n);
      const std::int32_t b =
          period > 0 && a > period ? a - period : 1 + static_cast<std::int32_t>(rng() % a);
      const std::int32_t len = static_cast<std::int32_t>(rng() % (std::min(a, b) + 1));
      ASSERT_EQ(f.index->suffixesMatch(a, b, len), directMatch(f.word, a, b, len))
          << a << " " << b << " " << len;
    }
  }
  EXPECT_GT(squaresSeen, 0);
  EXPECT_GT(longSquaresSeen, 0) << "no square above the window length was met";
}

template <class Traits> void expectSlotTableEmpty(const SquareIndex<Traits> &index) {
  std::int32_t occupied = 0;
  for (std::int32_t i = 0; i < Traits::modulus; ++i) occupied += index.slotTable[i] != 0;
  EXPECT_EQ(occupied, 0);
}

template <class Traits>
void walkThenEmpty(std::uint32_t seed, std::int32_t steps, std::int32_t target) {
  Fixture<Traits> f;
  std::mt19937 rng(seed);
  std::int32_t longest = 0;
  randomWalk(f, rng, steps, target, longest);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_GE(longest, target);
  expectRecordsRight(f, f.n - 300);
  while (f.n > 0) f.pop();
  expectSlotTableEmpty(*f.index);
}

}  // namespace

TEST(SquareIndexPrepare, WindowLengthAndDropFactor) {
  struct Case {
    std::int32_t capacity, modulus, windowLength, dropFactor;
  };
  const Case cases[] = {{100000, 100003, 45, 51031}, {200000, 200003, 60, 190417}};
  for (const Case &c : cases) {
    EXPECT_EQ(windowLengthFor(c.capacity), c.windowLength);
    EXPECT_EQ(dropFactorFor(c.windowLength, c.modulus), c.dropFactor);
  }
  for (const std::int32_t small : {1, 100, 1000, 5000})
    EXPECT_EQ(windowLengthFor(small), 14) << small;
  EXPECT_EQ(windowLengthFor(6200), 15);  // (6200 / 7) ^ 0.4 = 15.06

  auto stage1 = std::make_unique<SquareIndex<EngineTraits<100000, 100003, false>>>();
  std::vector<Letter> word(100001, 0);
  stage1->prepareSquareIndex(word.data());
  EXPECT_EQ(stage1->WINDOW, 45);
  EXPECT_EQ(stage1->dropFactor, 51031);
  auto stage2 = std::make_unique<SquareIndex<EngineTraits<200000, 200003, true>>>();
  stage2->prepareSquareIndex(word.data());
  EXPECT_EQ(stage2->WINDOW, 60);
  EXPECT_EQ(stage2->dropFactor, 190417);
}

TEST(SquareIndexWalk, MatchesDirectTestAtFirstStageSize) {
  walkThenEmpty<EngineTraits<100000, 100003, false>>(1, 60000, 25000);
}

TEST(SquareIndexWalk, MatchesDirectTestAtSecondStageSize) {
  walkThenEmpty<EngineTraits<200000, 200003, true>>(2, 60000, 25000);
}

// Nearly full tables: many different windows share a hash, probes run far and wrap from the
// last entry to the first. All of it must really happen, and the records must stay right.
template <class Traits> void smallTableWalk(std::uint32_t seed) {
  Fixture<Traits> f;
  std::mt19937 rng(seed);
  std::int32_t collisions = 0, wraps = 0, shortPassed = 0;
  const std::int32_t L = f.L();
  for (int round = 0; round < 6; ++round) {
    std::int32_t longest = 0;
    randomWalk(f, rng, 4000, Traits::capacity - 5, longest);
    if (::testing::Test::HasFatalFailure()) return;
    expectRecordsRight(f, 1);
    const auto &x = *f.index;
    for (std::int32_t p = L; p <= f.n; ++p) {
      if (x.slot[p] < x.windowHash[p]) ++wraps;
      for (std::int32_t q = L; q < p; ++q) {
        if (x.windowHash[q] == x.windowHash[p] && !directMatch(f.word, p, q, L)) {
          ++collisions;
          ASSERT_NE(x.slot[p], x.slot[q]);
        }
      }
      // entries of positions without a full window on the probe path are passed over
      for (std::int32_t i = x.windowHash[p]; i != x.slot[p]; i = (i + 1) % Traits::modulus) {
        if (x.slotTable[i] > 0 && x.slotTable[i] < L) ++shortPassed;
      }
    }
    while (f.n > static_cast<std::int32_t>(rng() % 20)) f.pop();
  }
  while (f.n > 0) f.pop();
  expectSlotTableEmpty(*f.index);
  EXPECT_GT(collisions, 0);
  EXPECT_GT(wraps, 0);
  EXPECT_GT(shortPassed, 0);
}

TEST(SquareIndexWalk, CollisionsAndWrapAroundInSmallTables) {
  smallTableWalk<EngineTraits<1000, 1009, true>>(3);
  smallTableWalk<EngineTraits<200, 211, true>>(4);
  smallTableWalk<EngineTraits<60, 61, false>>(5);
}

TEST(SquareIndexEdges, FirstTwoPositions) {
  for (Letter first = 0; first < 3; ++first) {
    for (Letter second = 0; second < 3; ++second) {
      Fixture<EngineTraits<1000, 1009, true>> f;
      f.push(first);
      EXPECT_TRUE(f.index->noSquareEndsAt(1));
      f.push(second);
      EXPECT_EQ(f.index->noSquareEndsAt(2), first != second);
    }
  }
}

// A square of half-length L is found with the chain cut off; one of half-length L + 1 is found
// only through the chain. The base word gives square-free stretches.
TEST(SquareIndexEdges, HalfLengthLDirectAndLPlusOneThroughTheChain) {
  const std::string base = exampleBaseWord(1);
  for (const std::int32_t extra : {0, 1, 7}) {
    Fixture<EngineTraits<100000, 100003, false>> f;
    const std::int32_t L = f.L();
    const std::int32_t h = L + (extra == 0 ? 0 : 1);
    const std::string u = base.substr(100, static_cast<std::size_t>(h));
    f.pushText(base.substr(0, static_cast<std::size_t>(extra)) + u + u);
    ASSERT_EQ(squareHalvesAtEnd(f.letters()), std::vector<std::int32_t>{h});
    EXPECT_FALSE(f.index->noSquareEndsAt(f.n));
    ASSERT_EQ(f.index->previous[f.n], f.n - h);
    // half-length L is the run rows' longest, L + 1 the chain walk's shortest
    using Index = std::remove_reference_t<decltype(*f.index)>;
    EXPECT_EQ(f.index->heads[f.n].length, h > L ? Index::LONG_SQUARE : Index::SHORT_SQUARE)
        << "half-length " << h;
  }
}

TEST(SquareIndexEdges, PositionLOwnsItsSlotAndALaterEqualWindowJoinsIt) {
  const std::string base = exampleBaseWord(2);
  Fixture<EngineTraits<1000, 1009, true>> f;
  const std::int32_t L = f.L();
  const std::string u = base.substr(0, static_cast<std::size_t>(L));
  std::size_t from = 500;
  auto repeatsU = [&](std::size_t at) {  // does a window of u v u before the end equal u?
    const std::string uv = u + base.substr(at, 3 * static_cast<std::size_t>(L)) + u;
    for (std::size_t end = u.size() + 1; end < uv.size(); ++end) {
      if (uv.compare(end - u.size(), u.size(), u) == 0) return true;
    }
    return false;
  };
  while (repeatsU(from)) ++from;
  const std::string v = base.substr(from, 3 * static_cast<std::size_t>(L));
  f.pushText(u);
  const auto &x = *f.index;
  const std::int32_t slotOfL = x.slot[L];
  EXPECT_EQ(x.previous[L], 0);
  EXPECT_EQ(x.slotTable[slotOfL], L);
  for (std::int32_t p = 1; p < L; ++p) EXPECT_NE(x.slot[p], slotOfL);
  f.pushText(v + u);  // u v u: the last window repeats the one at L
  EXPECT_EQ(x.slot[f.n], slotOfL);
  EXPECT_EQ(x.previous[f.n], L);
  EXPECT_EQ(x.slotTable[slotOfL], f.n);
  EXPECT_EQ(f.index->noSquareEndsAt(f.n), !squareAtEnd(f.letters()));
  f.pop();
  EXPECT_EQ(x.slotTable[slotOfL], L);  // the earlier occurrence is back
  f.pushText("a");
  const std::int32_t fresh = x.slot[f.n];
  f.pop();
  if (x.previous[f.n + 1] == 0) {
    EXPECT_EQ(x.slotTable[fresh], 0);  // a new window leaves its entry empty
  }
  while (f.n > 0) f.pop();
  expectSlotTableEmpty(x);
}

// With len a multiple of L the slot comparison ends on the windows ending at a - len + L and
// b - len + L; one letter more is decided by the window that ends one letter further on.
TEST(SquareIndexEdges, SuffixesMatchAtMultiplesOfTheWindow) {
  const std::string base = exampleBaseWord(3);
  Fixture<EngineTraits<1000, 1009, true>> f;
  const std::int32_t L = f.L();
  const std::string u = base.substr(0, 3 * static_cast<std::size_t>(L));
  f.pushText("a" + u + "b" + u);
  const std::int32_t a = f.n, b = 3 * L + 1;
  EXPECT_TRUE(f.index->suffixesMatch(a, b, 0));
  for (std::int32_t k = 1; k <= 3; ++k) EXPECT_TRUE(f.index->suffixesMatch(a, b, k * L)) << k;
  EXPECT_FALSE(f.index->suffixesMatch(a, b, 3 * L + 1));
  EXPECT_TRUE(f.index->suffixesMatch(a - 1, b - 1, 3 * L - 1));
}
