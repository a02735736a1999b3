/*
 * Moves the search from one word to the next while keeping the letters, the count of a and the
 * square tracker in step. The tracker holds the letter positions but not the open one, so
 * positions are popped from the last backwards, each before its letter is replaced.
 */
#include "Explorer.h"

#include <algorithm>

namespace recheck {

namespace {

std::uint64_t mix(std::uint64_t digest, int value) {
  return (digest ^ static_cast<std::uint64_t>(value + 2)) * 0x100000001b3ULL;
}

}  // namespace

StateKey keyOf(const std::vector<Letter> &word) {
  StateKey key;
  key.length = static_cast<int>(word.size());
  key.open = !word.empty() && word.back() == OPEN_SLOT;
  key.digest = 0xcbf29ce484222325ULL;
  for (Letter l : word) key.digest = mix(key.digest, l);
  return key;
}

Explorer::Explorer(int capacity)
    : w_(static_cast<std::size_t>(capacity) + 2, 0), tracker_(capacity + 1) {}

std::vector<Letter> Explorer::word() const {
  return std::vector<Letter>(w_.begin() + 1, w_.begin() + 1 + n_);
}

StateKey Explorer::key() const { return keyOf(word()); }

void Explorer::load(const std::vector<Letter> &word, int aShift) {
  // An open last position was not entered in the tracker and must not be popped.
  const int entered = (n_ > 0 && w_[static_cast<std::size_t>(n_)] == OPEN_SLOT) ? n_ - 1 : n_;
  const int length = static_cast<int>(word.size());
  assert(length + 1 < static_cast<int>(w_.size()));
  const int letters = (length > 0 && word.back() == OPEN_SLOT) ? length - 1 : length;
  assert(std::find(word.begin(), word.begin() + letters, OPEN_SLOT) == word.begin() + letters);
  int same = 0;
  const int common = std::min(entered, letters);
  while (same < common &&
         w_[static_cast<std::size_t>(same) + 1] == word[static_cast<std::size_t>(same)])
    ++same;
  // With abcab entered and abcba to load, same is 3: positions 5 and 4 are popped, then 4 and 5
  // entered anew.
  for (int p = entered; p > same; --p) tracker_.pop(p);
  for (int p = same + 1; p <= letters; ++p) {
    w_[static_cast<std::size_t>(p)] = word[static_cast<std::size_t>(p) - 1];
    tracker_.pushUnchecked(p, word[static_cast<std::size_t>(p) - 1]);
  }
  n_ = length;
  if (letters < length) w_[static_cast<std::size_t>(length)] = OPEN_SLOT;
  a_ = -aShift;
  for (int p = 1; p <= letters; ++p) a_ += w_[static_cast<std::size_t>(p)] == 0;
}

void Explorer::skipPiece() {
  assert(w_[static_cast<std::size_t>(n_)] == OPEN_SLOT);
  --n_;
}

void Explorer::advance() {
  const std::size_t at = static_cast<std::size_t>(n_);
  const int letter = w_[at];
  assert(letter >= 0 && letter <= 2);
  tracker_.pop(n_);
  if (letter == 2) {
    --n_;
    return;
  }
  // A letter that makes a square stays entered, and the next step advances it again: after b, the
  // step from a to b gives bb, and the one after that tries c.
  w_[at] = static_cast<Letter>(letter + 1);
  if (letter == 0) --a_;
  if (tracker_.push(n_, letter + 1)) {
    ++n_;
    w_[at + 1] = OPEN_SLOT;
  }
}

}  // namespace recheck
