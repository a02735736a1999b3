#pragma once
// Block-return pairs (letters a, length) and the lists made of them: the result list's lines
// "x/y", the bound list (a count line, then the distinct pairs "x y" in ascending order), and
// the bound list read back the way the second stage reads it.

#include <cstdint>
#include <string>
#include <vector>

namespace recheck {

struct ResultPair {
  std::int32_t x = 0;  // letters a
  std::int32_t y = 0;  // length
  auto operator<=>(const ResultPair &) const = default;
};

std::string resultLine(const ResultPair &pair);  // "x/y", no line end

// Sorted ascending by x, then y, each distinct pair once.
std::vector<ResultPair> sortedDistinct(std::vector<ResultPair> pairs);

// The bound list's bytes: count, then one "x y" a line, every line ended by CR LF.
std::string boundListText(const std::vector<ResultPair> &sorted);

// The pairs of a bound list as integers separated by any blanks and line ends: the count,
// then that many pairs, a missing pair reading as (0, 0). Throws BadInput naming `name` for a
// token that is no integer.
std::vector<ResultPair> readBoundList(const std::string &bytes, const std::string &name);

}  // namespace recheck
