#include "SquareTracker.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace recheck {

namespace {

constexpr std::array<std::uint64_t, 33> makeMasks() {
  std::array<std::uint64_t, 33> masks{};
  for (int h = 1; h < 32; ++h)
    masks[static_cast<std::size_t>(h)] = (std::uint64_t{1} << (2 * h)) - 1;
  masks[32] = ~std::uint64_t{0};
  return masks;
}

constexpr std::array<std::uint64_t, 33> MASK = makeMasks();
constexpr int SHORT = WindowTrie::DEPTH;

}  // namespace

SquareTracker::SquareTracker(int capacity)
    : tail_(static_cast<std::size_t>(capacity) + 1, 0),
      window_(static_cast<std::size_t>(capacity) + 1, WindowTrie::root()),
      previous_(static_cast<std::size_t>(capacity) + 1, 0),
      kept_(static_cast<std::size_t>(capacity) + 1, 0) {}

bool SquareTracker::suffixesEqual(int a, int b, int length) const {
  while (length >= SHORT) {
    if (tail_[static_cast<std::size_t>(a)] != tail_[static_cast<std::size_t>(b)]) return false;
    a -= SHORT;
    b -= SHORT;
    length -= SHORT;
  }
  if (length == 0) return true;
  return ((tail_[static_cast<std::size_t>(a)] ^ tail_[static_cast<std::size_t>(b)]) &
          MASK[static_cast<std::size_t>(length)]) == 0;
}

// Why from both ends: the words of the search are made of long repeated blocks, so two
// stretches that end alike often agree for thousands of letters back from their ends while
// differing near their starts, and the reverse. Comparing 32 letters from the end, then 32 from
// the start, and so on inwards finds a difference after about the shorter of the two agreeing
// runs; every letter of the halves is still compared before a square is reported.
bool SquareTracker::halvesEqual(int m, int h) const {
  // The halves are W[m-h+1..m] and W[m+1..m+h]; their last 32 letters are known equal (the
  // window). Offsets 1..lo and hi+1..h-32 of the halves have been found equal.
  const std::uint64_t *second = tail_.data() + m;
  const std::uint64_t *first = second - h;
  int lo = 0;
  int hi = h - SHORT;
  while (hi - lo >= SHORT) {
    if (second[hi] != first[hi]) return false;
    hi -= SHORT;
    if (hi - lo < SHORT) break;
    lo += SHORT;
    if (second[lo] != first[lo]) return false;
  }
  const int rest = hi - lo;
  return rest == 0 || ((second[hi] ^ first[hi]) & MASK[static_cast<std::size_t>(rest)]) == 0;
}

bool SquareTracker::noShortSquare(int n, std::uint64_t t) const {
  const int limit = std::min(n / 2, SHORT);
  const std::uint64_t *before = tail_.data() + n;
  for (int h = 1; h <= limit; ++h) {
    if (((t ^ before[-h]) & MASK[static_cast<std::size_t>(h)]) == 0) return false;
  }
  return true;
}

bool SquareTracker::noLongSquare(int n, std::int32_t window) const {
  const int lowest = n - n / 2;
  for (int m = trie_.latest(window); m >= lowest; m = previous_[static_cast<std::size_t>(m)]) {
    const int h = n - m;
    // The last 32 letters of both halves are the window itself: compare what lies before them.
    if (h > SHORT && halvesEqual(m, h)) return false;
  }
  return true;
}

void SquareTracker::keep(int n, std::int32_t window) {
  const std::size_t at = static_cast<std::size_t>(n);
  window_[at] = window;
  previous_[at] = trie_.latest(window);
  trie_.latest(window) = n;
  kept_[at] = 1;
}

bool SquareTracker::push(int n, int c) {
  assert(n >= 1 && static_cast<std::size_t>(n) < tail_.size() && c >= 0 && c <= 2);
  const std::size_t at = static_cast<std::size_t>(n);
  const std::uint64_t t = (tail_[at - 1] << 2) | static_cast<std::uint64_t>(c);
  tail_[at] = t;
  kept_[at] = 0;
  if (!noShortSquare(n, t)) return false;
  const std::int32_t window = trie_.next(window_[at - 1], c);
  assert(trie_.depth(window) == std::min(n, SHORT));
  if (n > 2 * SHORT && !noLongSquare(n, window)) return false;
  keep(n, window);
  return true;
}

void SquareTracker::pushUnchecked(int n, int c) {
  const std::size_t at = static_cast<std::size_t>(n);
  tail_[at] = (tail_[at - 1] << 2) | static_cast<std::uint64_t>(c);
  keep(n, trie_.next(window_[at - 1], c));
}

void SquareTracker::pop(int n) {
  const std::size_t at = static_cast<std::size_t>(n);
  if (!kept_[at]) return;
  trie_.latest(window_[at]) = previous_[at];
  kept_[at] = 0;
}

}  // namespace recheck
