// The brute-force square test that the square index, the explorers and the readers are
// checked against: every half-length h from 1 up, the last h letters compared with the h
// before them from the end backwards. Nothing is cached, so nothing can go stale. Beside it
// the block-return test written as plainly: the word's end compared with each base word.
//
// A word is any random-access range of letters (codes or characters); the square must end at
// its last letter. The engine's words keep their letters in cells 1..n: lettersUpTo gives them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <span>
#include <vector>

#include "engine/Words.h"

namespace testing_support {

// Cells 1..n of an engine word.
inline std::span<const words::Letter> lettersUpTo(const words::Letter *cells, std::int32_t n) {
  return {cells + 1, static_cast<std::size_t>(n)};
}

// Does the word end in a square of half-length h (2 h letters at most the word's length)?
template <std::ranges::random_access_range Word>
bool endsInSquareOf(const Word &word, std::int32_t h) {
  const auto end = std::ranges::rbegin(word);
  return std::equal(end, end + h, end + h);
}

// The half-lengths of the squares that end at the last letter, shortest first.
template <std::ranges::random_access_range Word>
std::vector<std::int32_t> squareHalvesAtEnd(const Word &word) {
  std::vector<std::int32_t> halves;
  const auto n = static_cast<std::int32_t>(std::ranges::size(word));
  for (std::int32_t h = 1; h <= n / 2; ++h) {
    if (endsInSquareOf(word, h)) halves.push_back(h);
  }
  return halves;
}

// The shortest half-length of a square that ends at the last letter, or 0.
template <std::ranges::random_access_range Word>
std::int32_t shortestSquareAtEnd(const Word &word) {
  const auto n = static_cast<std::int32_t>(std::ranges::size(word));
  for (std::int32_t h = 1; h <= n / 2; ++h) {
    if (endsInSquareOf(word, h)) return h;
  }
  return 0;
}

template <std::ranges::random_access_range Word> bool squareAtEnd(const Word &word) {
  return shortestSquareAtEnd(word) != 0;
}

// Does the word end in one of the base words (each a range of letters of the word's kind)?
template <std::ranges::random_access_range Word, std::ranges::random_access_range Bases>
bool endsInOneOf(const Word &word, const Bases &bases) {
  const auto n = std::ranges::size(word);
  for (const auto &base : bases) {
    const auto length = std::ranges::size(base);
    if (length <= n &&
        std::equal(std::ranges::rbegin(base), std::ranges::rend(base), std::ranges::rbegin(word)))
      return true;
  }
  return false;
}

// Does the word end in two base words, one after the other (a block return)? Every base word
// has BASE_LENGTH letters, both compared letter by letter.
template <std::ranges::random_access_range Word, std::ranges::random_access_range Bases>
bool endsInTwoOf(const Word &word, const Bases &bases) {
  const auto n = std::ranges::size(word);
  const auto length = static_cast<std::size_t>(words::BASE_LENGTH);
  if (n < 2 * length) return false;
  return endsInOneOf(word, bases) &&
         endsInOneOf(std::ranges::subrange(std::ranges::begin(word),
                                           std::ranges::begin(word) + (n - length)),
                     bases);
}

}  // namespace testing_support
