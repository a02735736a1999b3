// The explorer loop checked from outside: the words it reaches are counted and listed against
// an independent enumeration, aCount is recounted at every hook, the floor stays fixed, and
// the periodic save writes what the loop held and prints the length extremes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "SearchStart.h"
#include "TestSupport.h"
#include "WordOracle.h"
#include "engine/Explorer.h"
#include "engine/Search.h"
#include "files/Platform.h"

using namespace words;
using namespace testing_support;

namespace {

using SmallTraits = EngineTraits<100, 101, true>;  // window 14: the chain is used from 28 on
using SmallState = SearchState<SmallTraits>;

std::string lettersOf(const Letter *W, std::int32_t from, std::int32_t to) {
  std::string text;
  for (std::int32_t i = from; i <= to; ++i) text.push_back(cellChar(W[i]));
  return text;
}

std::int32_t countA(const Letter *W, std::int32_t from, std::int32_t to) {
  std::int32_t a = 0;
  for (std::int32_t i = from; i <= to; ++i) a += W[i] == LETTER_A;
  return a;
}

// The admission rule of the tests: at most `limit` letters a per `per` letters (a product test
// like the programs'), or always true when limit is 0. Fewer letters a never hurt, as the
// explorer requires of its rules.
struct Density {
  std::int32_t limit = 0, per = 1;
  bool operator()(std::int32_t n, std::int32_t a) const {
    return limit == 0 || static_cast<std::int64_t>(a) * per <= static_cast<std::int64_t>(n) * limit;
  }
};

// The words the explorer must reach, in its order: square-free extensions of `prefix` to
// `length` letters, letter by letter a before b before c, position 1 never a, every prefix
// beyond the fixed one admitted by the rule.
void enumerate(std::string &w, std::size_t length, const Density &rule, std::int32_t shift,
               std::vector<std::string> &out, std::size_t limitOut) {
  if (w.size() == length) {
    if (out.size() < limitOut)
      out.push_back(w);
    else
      out.emplace_back();
    return;
  }
  for (char c = 'a'; c <= 'c'; ++c) {
    if (w.empty() && c == 'a') continue;
    w.push_back(c);
    std::int32_t a = 0;
    for (const char x : w) a += x == 'a';
    if (rule(static_cast<std::int32_t>(w.size()), a - shift) && !squareAtEnd(w)) {
      enumerate(w, length, rule, shift, out, limitOut);
    }
    w.pop_back();
  }
}

// Cuts every word that has reached `target` letters, counting and (up to a limit) listing
// them; checks aCount against a recount and the fixed prefix at every hook.
template <std::int32_t Floor, std::int32_t Shift> struct CountingProfile {
  static constexpr std::int32_t errorLength = 90;
  static constexpr std::int32_t floorLength = Floor;
  static constexpr std::int32_t aCountShift = Shift;
  static constexpr const char *checkpointName = "explorer_test_unused.txt";

  std::int32_t target = 10;
  Density rule;
  std::string prefix;  // letters 1..Floor, which must never change
  std::int64_t count = 0;
  std::int64_t hookCalls = 0;
  std::size_t listLimit = 0;
  std::vector<std::string> listed;
  bool bad = false;

  void checkState(const Letter *W, std::int32_t top, std::int32_t aCount, const char *where) {
    ++hookCalls;
    const std::int32_t expected = countA(W, 1, top) - Shift;
    if (aCount != expected && !bad) {
      bad = true;
      ADD_FAILURE() << where << ": aCount " << aCount << " but the word " << lettersOf(W, 1, top)
                    << " gives " << expected;
    }
    if (lettersOf(W, 1, Floor) != prefix && !bad) {
      bad = true;
      ADD_FAILURE() << where << ": the fixed prefix changed to " << lettersOf(W, 1, Floor);
    }
  }
  bool admits(std::int32_t n, std::int32_t aCount) { return rule(n, aCount); }
  template <class State> bool cuts(const State &s, std::int32_t n) {
    checkState(s.word.letters, n - 1, s.aCount, "cuts");
    EXPECT_EQ(s.word.letters[n], OPEN_SLOT);
    if (n - 1 != target) return false;
    ++count;
    if (listed.size() < listLimit) listed.push_back(lettersOf(s.word.letters, 1, n - 1));
    return true;
  }
};

// A wrapper that also recounts at every admission question (W[n] is the tentative letter).
template <class Base> struct AdmitChecking : Base {
  const Letter *W = nullptr;
  bool admits(std::int32_t n, std::int32_t aCount) {
    this->checkState(W, n, aCount, "admits");
    return Base::admits(n, aCount);
  }
};

}  // namespace

// Started from position 1 open, the leaves are the square-free words of length N over a, b, c
// that begin with b or c.
TEST(Explorer, CountsSquareFreeWords) {
  const std::pair<std::int32_t, std::int64_t> cases[] = {
      {10, 96}, {20, 1592}, {30, 22948}, {40, 322964}};
  for (const auto &[length, expected] : cases) {
    const TickSourceGuard clock;
    auto s = startFrom<SmallState>("1\r\n.\r\n0\r\n");
    AdmitChecking<CountingProfile<0, 0>> profile;
    profile.W = s->word.letters;
    profile.target = length;
    explore(profile, *s);
    EXPECT_EQ(profile.count, expected) << "length " << length;
    EXPECT_EQ(s->word.length, 0);
    EXPECT_FALSE(profile.bad);
  }
}

// With a density rule and a shift the reached words and their order equal the enumeration.
TEST(Explorer, ReachesTheWordsOfTheRulesInOrder) {
  const TickSourceGuard clock;
  auto s = startFrom<SmallState>("1\r\n.\r\n0\r\n");
  AdmitChecking<CountingProfile<0, 3>> profile;
  profile.W = s->word.letters;
  profile.target = 33;
  profile.rule = Density{2, 7};
  profile.listLimit = 1u << 30;
  explore(profile, *s);
  std::string w;
  std::vector<std::string> expected;
  enumerate(w, 33, profile.rule, 3, expected, 1u << 30);
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(profile.listed, expected);
  EXPECT_FALSE(profile.bad);
}

// A worker's state comes from the heap as a zero block; the index's records must still lie on
// their own alignment (calloc's blocks of this size start 16 bytes into a page), and the block
// must be all zero for every size a program uses.
TEST(Explorer, HeapStatesAreZeroAndAlignedForTheIndex) {
  using BigState = SearchState<EngineTraits<200000, 200003, true>>;
  static_assert(alignof(BigState) >= 16, "the run rows are read as 16-byte vectors");
  std::vector<HeapState<SmallState>> small;
  std::vector<HeapState<BigState>> big;
  for (int i = 0; i < 3; ++i) {
    small.push_back(makeZeroState<SmallState>());
    big.push_back(makeZeroState<BigState>());
  }
  const auto allZero = [](const void *p, std::size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  };
  for (const auto &s : small) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.get()) % STATE_ALIGNMENT, 0u);
    EXPECT_TRUE(allZero(s.get(), sizeof(SmallState)));
  }
  for (const auto &s : big) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.get()) % STATE_ALIGNMENT, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&s->index.chain[1]) % alignof(BigState), 0u);
    EXPECT_TRUE(allZero(s.get(), sizeof(BigState)));
  }
}

// Behind a fixed prefix the letters up to the floor never change and the loop ends when the
// first position after it is given up: also when that position admits no letter at all, and
// at once when the loop is entered at the floor.
TEST(Explorer, FloorStaysFixedAndEndsTheLoop) {
  constexpr std::int32_t FLOOR = 20;
  const std::string prefix = exampleBaseWord(1).substr(0, FLOOR);
  const TickSourceGuard clock;
  {
    auto s =
        startFrom<SmallState>(std::to_string(FLOOR + 1) + "\r\n" + prefix + ".\r\n0\r\n", FLOOR);
    AdmitChecking<CountingProfile<FLOOR, 0>> profile;
    profile.W = s->word.letters;
    profile.prefix = prefix;
    profile.target = 45;
    explore(profile, *s);
    std::string w = prefix;
    std::vector<std::string> all;
    struct {
      void operator()(std::string &w, std::vector<std::string> &out) const {
        if (w.size() == 45) return out.push_back(w);
        for (char c = 'a'; c <= 'c'; ++c) {
          w.push_back(c);
          if (!squareAtEnd(w)) (*this)(w, out);
          w.pop_back();
        }
      }
    } extend;
    extend(w, all);
    EXPECT_GT(profile.count, 0);
    EXPECT_EQ(profile.count, static_cast<std::int64_t>(all.size()));
    EXPECT_EQ(s->word.length, FLOOR);
    EXPECT_EQ(lettersOf(s->word.letters, 1, FLOOR), prefix);
    EXPECT_FALSE(profile.bad);
  }
  {
    // no letter is admitted at the first open position: the floor letter is not advanced
    auto s =
        startFrom<SmallState>(std::to_string(FLOOR + 1) + "\r\n" + prefix + ".\r\n0\r\n", FLOOR);
    CountingProfile<FLOOR, 0> profile;
    profile.prefix = prefix;
    profile.rule = Density{-1, 1};
    EXPECT_TRUE(explore(profile, *s)) << "the step stopped before the floor's letter";
    EXPECT_EQ(profile.hookCalls, 1);
    EXPECT_EQ(s->word.length, FLOOR);
    EXPECT_EQ(lettersOf(s->word.letters, 1, FLOOR), prefix);
  }
  {
    // the loader refuses a word at the floor; a state put there by hand runs no step
    auto s = startFrom<SmallState>(std::to_string(FLOOR) + "\r\n" + prefix + "\r\n0\r\n");
    s->floor = FLOOR;
    CountingProfile<FLOOR, 0> profile;
    profile.prefix = prefix;
    EXPECT_FALSE(explore(profile, *s));
    EXPECT_EQ(profile.hookCalls, 0);
    EXPECT_EQ(s->word.length, FLOOR);
    EXPECT_EQ(lettersOf(s->word.letters, 1, FLOOR), prefix);
  }
}

namespace {

// A clock that moves 30000 ms at every read, so that every save call writes.
std::uint32_t steppingNow = 0;
std::uint32_t steppingClock() { return steppingNow += 30000; }

}  // namespace

// Every 1000th step calls the save; with the clock moving on, each call writes the state the
// previous step left and prints "max min" of the lengths since the last line. A plain
// step-by-step model of the search gives the length at the start of every step.
TEST(Explorer, SaveCallEveryThousandStepsWithProgressLine) {
  TempDir dir;
  const std::string outPath = dir.file("stdout.txt");
  const std::string savePath = std::string(CountingProfile<0, 0>::checkpointName);

  auto s = startFrom<SmallState>("1\r\n.\r\n0\r\n");
  CountingProfile<0, 0> profile;
  profile.target = 24;
  steppingNow = 0;
  s->clock.lastSaveTick = 0;
  s->clock.timeBase = 0;
  const TickSourceGuard stepping(steppingClock);
  std::fflush(stdout);
  const int saved = dup(1);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  dup2(out, 1);
  close(out);
  explore(profile, *s);
  dup2(saved, 1);
  close(saved);
  const std::string progress = readFile(outPath);
  const std::string checkpoint = fileExists(savePath) ? readFile(savePath) : "";
  std::remove(savePath.c_str());

  // The reference: the same search step by step, with the length at the start of each step.
  std::vector<std::int32_t> startLength;
  std::vector<std::string> startWord;
  {
    std::string w = ".";  // positions 1..n; the last may be '.'
    for (;;) {
      const std::int32_t n = static_cast<std::int32_t>(w.size());
      startLength.push_back(n);
      startWord.push_back(w);
      auto advance = [&]() {  // a to b, b to c, c given up; a square keeps the letter
        if (w.back() == 'c') {
          w.pop_back();
          return;
        }
        ++w.back();
        if (!squareAtEnd(w)) w.push_back('.');
      };
      if (w.back() == '.') {
        if (n - 1 == 24) {
          w.pop_back();
        } else {
          bool accepted = false;
          for (char c = 'a'; c <= 'c' && !accepted; ++c) {
            const char before = n >= 2 ? w[n - 2] : 'a';
            if (c == before) continue;
            w.back() = c;
            if (!squareAtEnd(w)) accepted = true;
          }
          if (accepted) {
            w.push_back('.');
          } else {
            w.pop_back();
            if (w.empty()) break;
            advance();
          }
        }
      } else {
        advance();
      }
      if (w.empty()) break;
    }
  }
  ASSERT_GT(startLength.size(), 3000u);

  std::string expectedProgress;
  std::int32_t lo = startLength[0], hi = startLength[0];
  std::size_t lastSaveStep = 0;
  for (std::size_t step = 1; step <= startLength.size(); ++step) {
    const std::int32_t n = startLength[step - 1];
    hi = std::max(hi, n);
    lo = std::min(lo, n);
    if (step % STEPS_PER_SAVE_CALL == 0) {
      expectedProgress += std::to_string(hi) + " " + std::to_string(lo) + "\r\n";
      hi = lo = n;
      lastSaveStep = step;
    }
  }
  EXPECT_EQ(progress, expectedProgress);
  // The last write: the word at the start of that step, and the elapsed time of its read.
  ASSERT_GT(lastSaveStep, 0u);
  const std::string word = startWord[lastSaveStep - 1];
  const std::uint32_t saves = static_cast<std::uint32_t>(lastSaveStep / STEPS_PER_SAVE_CALL);
  EXPECT_EQ(checkpoint, std::to_string(word.size()) + "\r\n" + word + "\r\n" +
                            std::to_string(30000u * (3 * saves - 1)) + "\r\n");
}
