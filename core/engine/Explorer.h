// The depth-first search that both explorers run: square-free words in lexicographic order of
// the letters (a before b before c at every position), extended as far as the program's rules
// allow, then backtracked down to the floor length.
//
// A profile supplies the sizes and limits and binds the two rules at compile time:
//   bool admits(std::int32_t n, std::int32_t aCount) const;  // the letter at n may stand
//   bool cuts(const State &s, std::int32_t n);               // position n is given up
// together with the constants errorLength, aCountShift and checkpointName. The floor is the
// state's: `s.floor`, set when the word was loaded, so that a piece of a search (a task) can
// run the same loop down to a floor of its own.
//
// A profile may also declare the periodic call,
//   void checkIn(State &s);                                   // every 1000th step
// which then stands in for saveCheckpoint: the parallel search pauses, saves or splits its task
// there, and may raise s.floor, which the loop reads again after the call.
//
// A profile may also declare a step limit,
//   static constexpr std::int64_t stepLimit;                  // steps to run, then return
// after which explore stores the state and returns as if the floor had been reached (the
// benchmarks run a fixed share of a real search this way). Without it no step is counted.
#pragma once

#include <cassert>
#include <cstdint>

#include "engine/CheckpointSave.h"
#include "engine/Search.h"
#include "files/Stops.h"

namespace words {

// One loop of steps. A step either works at the open position n (cut rule first, then the
// letters a, b, c, skipping the previous letter: admission rule, registration, square test) or
// advances the letter at n. An open position that accepts no letter is given up, and the same
// step goes straight on with the advance of the position below it, unless that position is the
// floor: the floor's letter is never advanced, so the search never changes the fixed prefix.
// The word length, aCount, the floor and the length extremes live in locals between the calls
// that need them in the state (the cut rule and the periodic call).
//
// Returns true when the last step gave up its open position and stopped at the floor before
// advancing the letter there: the step is then only half done, and whoever runs the search
// below the floor (the rest of a task that was split) does its other half.
template <class Profile, class Traits, class Index>
bool explore(Profile &profile, SearchState<Traits, Index> &s) {
  constexpr bool CHECKED = Traits::checked;
  constexpr std::int32_t ERROR_LENGTH = Profile::errorLength;
  static_assert(ERROR_LENGTH + 1 <= Traits::capacity, "a step may open position errorLength + 1");

  auto &index = s.index;
  auto &word = s.word;
  Letter *const W = word.letters;
  std::int32_t n = word.length;
  std::int32_t aCount = s.aCount - Profile::aCountShift;
  std::int32_t floor = s.floor;
  std::int32_t maxLength = n;
  std::int32_t minLength = n;
  bool halfStep = false;
  // The write-back of the locals: storeWord for the cut rule, which reads the word and its
  // count of letters a; storeLocals, with the extremes, for the periodic call and the caller.
  // The cut rule is asked at every open position, where storing the extremes too measured
  // 1-2 % slower.
  const auto storeWord = [&] {
    word.length = n;
    s.aCount = aCount;
  };
  const auto storeLocals = [&] {
    storeWord();
    word.maxLength = maxLength;
    word.minLength = minLength;
  };
  assert(floor >= 0 && "position 0 is the letter before the word");
  storeLocals();
  if (n <= floor) return false;

  [[maybe_unused]] std::int64_t stepsLeft = 0;
  if constexpr (requires { Profile::stepLimit; }) stepsLeft = Profile::stepLimit;

  for (;;) {
    if constexpr (requires { Profile::stepLimit; }) {
      if (stepsLeft == 0) break;
      --stepsLeft;
    }
    if (n > ERROR_LENGTH) [[unlikely]]
      HaltAndWait(HALT_LENGTH);
    if (n > maxLength) maxLength = n;
    if (n < minLength) minLength = n;
    assert(floor < n && n <= Traits::capacity);
    assert(aCount + Profile::aCountShift >= 0 && aCount + Profile::aCountShift <= n);
    assert((W[n] == OPEN_SLOT || (W[n] >= LETTER_A && W[n] <= LETTER_C)) &&
           "a cell is a letter or open");
    if (++s.stepCounter == STEPS_PER_SAVE_CALL) {
      storeLocals();
      if constexpr (requires { profile.checkIn(s); }) {
        profile.checkIn(s);
      } else {
        saveCheckpoint(s, Profile::checkpointName);
      }
      maxLength = word.maxLength;
      minLength = word.minLength;
      floor = s.floor;
      assert(floor < n && "a raised floor stays below the word");
      s.stepCounter = 0;
    }
    checkRange<CHECKED>(n >= 1 && n + 1 <= Traits::capacity, PLACE_EXPLORER);

    if (W[n] == OPEN_SLOT) {
      storeWord();
      if (profile.cuts(s, n)) {
        --n;
        if (n <= floor) break;
        continue;
      }
      bool accepted = false;
      for (Letter c = LETTER_A; c <= LETTER_C; ++c) {
        if (c == W[n - 1]) continue;
        W[n] = c;
        aCount += c == LETTER_A;
        if (!profile.admits(n, aCount)) {
          aCount -= c == LETTER_A;
          continue;
        }
        index.registerPosition(n);
        if (index.noSquareEndsAt(n)) {
          accepted = true;
          break;
        }
        index.unregisterPosition(n);
        aCount -= c == LETTER_A;
      }
      if (accepted) {
        ++n;
        W[n] = OPEN_SLOT;
        continue;
      }
      --n;
      if (n <= floor) {
        halfStep = true;
        break;
      }
    }

    // Advance the letter at n: a to b, b to c, c given up. A new letter that makes a square
    // stays written and registered; the next step advances it again or gives it up.
    assert(W[n] >= LETTER_A && W[n] <= LETTER_C && "only a letter is advanced");
    index.unregisterPosition(n);
    if (W[n] == LETTER_C) {
      --n;
      if (n <= floor) break;
      continue;
    }
    ++W[n];
    index.registerPosition(n);
    aCount -= W[n] == LETTER_B;
    if (index.noSquareEndsAt(n)) {
      ++n;
      W[n] = OPEN_SLOT;
    }
  }
  storeLocals();
  return halfStep;
}

}  // namespace words
