#pragma once
// The depth-first search over square-free words that both stages run: letters a, b, c in turn
// at an open position (never the letter before it), the program's admission rule for each, the
// square test, the cut rule asked at every open position, and advancing a -> b -> c before a
// position is given up. One call of `run` carries on from the current state until the word has
// shrunk to a floor length, counting every step.

#include <cassert>
#include <cstdint>
#include <vector>

#include "Alphabet.h"
#include "SquareTracker.h"

namespace recheck {

// A search state in short: the word's length, whether its last position is open, and a
// digest of its letters. Two states of one search with equal keys are taken to be equal.
struct StateKey {
  int length = 0;
  bool open = false;
  std::uint64_t digest = 0;
  bool operator==(const StateKey &) const = default;
};

StateKey keyOf(const std::vector<Letter> &word);  // word: positions 1..n at indices 0..n-1

enum class RunEnd { Floor, Error, Piece, Budget };

// For a search run whole: no position is handed on as a piece.
struct NoFrontier {
  bool operator()(int) const { return false; }
};

class Explorer {
public:
  explicit Explorer(int capacity);

  // Takes the state of a stored word (the last position open or holding a letter to advance),
  // entering its letters in the square tracker without a test; letters it shares at the start
  // with the word entered before stay entered. `aShift` is subtracted from the count of a.
  void load(const std::vector<Letter> &word, int aShift);

  int length() const { return n_; }
  int aCount() const { return a_; }
  Letter at(int p) const { return w_[static_cast<std::size_t>(p)]; }
  const Letter *letters() const { return w_.data(); }
  const SquareTracker &tracker() const { return tracker_; }
  std::vector<Letter> word() const;  // positions 1..length
  StateKey key() const;

  // Runs steps while the word is longer than `floor`. A step that begins above `errorLength`
  // ends the run with Error (it is not counted). With a frontier, an open position whose word
  // W[1..d] the frontier names and that would accept a letter is not explored: the run stops
  // with Piece, the state being that open position, and the step is not counted. Once `steps`
  // has reached `limit` the run stops with Budget between two steps.
  template <class Rules, class Frontier>
  RunEnd run(Rules &rules, const Frontier &frontier, int floor, int errorLength,
             std::uint64_t &steps, std::uint64_t limit = UINT64_MAX);

  // Leaves an open position handed on as a piece: the state becomes the one the piece ends in
  // (its word without the open position, the last letter to be advanced next).
  void skipPiece();

private:
  enum class Step { Done, Piece };

  template <class Rules, class Frontier>
  Step openStep(Rules &rules, const Frontier &frontier, int floor);
  void advance();

  std::vector<Letter> w_;  // w_[0] is 0, the letter before position 1
  int n_ = 0;
  int a_ = 0;
  SquareTracker tracker_;
};

template <class Rules, class Frontier>
RunEnd Explorer::run(Rules &rules, const Frontier &frontier, int floor, int errorLength,
                     std::uint64_t &steps, std::uint64_t limit) {
  for (;;) {
    if (n_ > errorLength) return RunEnd::Error;
    if (w_[static_cast<std::size_t>(n_)] == OPEN_SLOT) {
      if (openStep(rules, frontier, floor) == Step::Piece) return RunEnd::Piece;
    } else {
      advance();
    }
    ++steps;
    if (n_ <= floor) return RunEnd::Floor;
    if (steps >= limit) return RunEnd::Budget;
  }
}

template <class Rules, class Frontier>
Explorer::Step Explorer::openStep(Rules &rules, const Frontier &frontier, int floor) {
  const std::size_t at = static_cast<std::size_t>(n_);
  if (rules.cuts(*this, n_)) {
    --n_;
    return Step::Done;
  }
  const Letter before = w_[at - 1];
  for (int c = 0; c < 3; ++c) {
    if (c == before) continue;
    w_[at] = static_cast<Letter>(c);
    const int a = a_ + (c == 0);
    if (!rules.admits(n_, a)) continue;
    if (tracker_.push(n_, c)) {
      if (frontier(n_ - 1)) {
        tracker_.pop(n_);
        w_[at] = OPEN_SLOT;
        return Step::Piece;
      }
      a_ = a;
      ++n_;
      w_[at + 1] = OPEN_SLOT;
      return Step::Done;
    }
    tracker_.pop(n_);
  }
  w_[at] = OPEN_SLOT;
  --n_;
  // Giving up the first position above the floor ends the search: the floor's letter is not
  // advanced.
  if (n_ > floor) advance();
  return Step::Done;
}

}  // namespace recheck
