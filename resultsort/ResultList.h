// The result list of the first stage as a list of pairs, and its normal form, the bound list:
// the pairs sorted in ascending order with every repeated pair removed. Repeats are dropped
// as the list is read (a restarted first stage writes the lines of its repeated steps again),
// so the 200000 positions hold distinct pairs and any number of repeated lines fits.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "files/TextFile.h"

namespace words {

// One block return of the first stage: x letters a in a word of length y.
struct ResultPair {
  std::int32_t x;
  std::int32_t y;
};

constexpr std::int32_t PAIR_LIST_CAPACITY = 200000;

// Positions 1..count of 1..200000 are in use; every access is range-tested (run-time error 201).
struct PairList {
  ResultPair pairs[PAIR_LIST_CAPACITY];  // position q is pairs[q - 1]
  std::int32_t count;

  ResultPair &at(std::int32_t q) {
    checkRange<true>(q >= 1 && q <= PAIR_LIST_CAPACITY, PLACE_RESULT_LIST);
    return pairs[q - 1];
  }
  const ResultPair &at(std::int32_t q) const {
    checkRange<true>(q >= 1 && q <= PAIR_LIST_CAPACITY, PLACE_RESULT_LIST);
    return pairs[q - 1];
  }
};

// By x, then by y, both signed and strict.
inline bool pairLess(const ResultPair &p, const ResultPair &q) {
  return p.x < q.x || (p.x == q.x && p.y < q.y);
}

inline bool pairLess(const PairList &list, std::int32_t a, std::int32_t b) {
  return pairLess(list.at(a), list.at(b));
}

// Moves the pair at v down the heap of positions 1..size until neither child is larger. On a
// tie the parent stays, and the left child wins over an equal right one.
inline void siftDown(PairList &list, std::int32_t v, std::int32_t size) {
  while (2 * v <= size) {
    std::int32_t m = v;
    if (pairLess(list, v, 2 * v)) m = 2 * v;
    if (2 * v + 1 <= size && pairLess(list, m, 2 * v + 1)) m = 2 * v + 1;
    if (m == v) return;
    std::swap(list.at(v), list.at(m));
    v = m;
  }
}

// An in-place heap sort with the largest pair at the root: no second array, nothing allocated.
// The build sifts every position, from count down to 1, not only those with children.
inline void sortPairs(PairList &list) {
  for (std::int32_t v = list.count; v >= 1; --v) siftDown(list, v, list.count);
  for (std::int32_t size = list.count; size > 1;) {
    std::swap(list.at(1), list.at(size));
    --size;
    siftDown(list, 1, size);
  }
}

// Keeps the first of every run of equal pairs of the sorted list. A copy only goes to a
// position at or below the one compared, so position i - 1 still holds its sorted value.
inline void removeDuplicates(PairList &list) {
  if (list.count == 0) return;
  std::int32_t k = 1;
  for (std::int32_t i = 2; i <= list.count; ++i) {
    const ResultPair &here = list.at(i);
    const ResultPair &before = list.at(i - 1);
    if (here.x != before.x || here.y != before.y) {
      ++k;
      list.at(k) = here;
    }
  }
  list.count = k;
}

// What makes a line of the result list unusable.
enum class LineFault : std::uint8_t { None, NoSlash, InvalidX, InvalidY };

struct ReadFault {
  LineFault kind = LineFault::None;
  std::int64_t line = 0;  // the 1-based line of the file, repeated lines counted too
  std::string text;       // the text that is not a number
};

// The next line of the open result list into `line`, without its line end: a line ends before
// CR LF, before a lone LF or at the end of the text (a byte 26 ends it). False at the end of
// the text. The one splitting of the list into lines: readResultList below and the
// cross-check's walk of a chain's list (tools/chainfacts/ListWalk.h) both read through it.
bool nextResultLine(TextFile &file, std::string &line);

// Parses the open result list into `list` up to the end of its text, each distinct pair once
// in the order of its first line; stops at the first unusable line and tells which. A line
// with a '/' that would become the 200001st distinct pair is run-time error 201; so is any
// unusable line with a '/' once the list is full.
ReadFault readResultList(TextFile &file, PairList &list);

// The console line for a fault, e.g. `first_res.txt: line 7: no '/' in the line`.
std::string faultMessage(const std::string &fileName, const ReadFault &fault);

// "N", then one "x y" line per pair, every line ending in CR LF.
void writeBoundList(TextFile &file, const PairList &list);

}  // namespace words
