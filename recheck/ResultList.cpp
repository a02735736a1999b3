/*
 * Sorts and prints block-return pairs and reads a bound list back, throwing BadInput when a token
 * is no integer.
 */
#include "ResultList.h"

#include <algorithm>

#include "TextRules.h"

namespace recheck {

std::string resultLine(const ResultPair &pair) {
  return std::to_string(pair.x) + "/" + std::to_string(pair.y);
}

std::vector<ResultPair> sortedDistinct(std::vector<ResultPair> pairs) {
  std::sort(pairs.begin(), pairs.end());
  // std::unique drops only neighbouring equals, so the sort must come first: (3,5), (1,2), (3,5)
  // ends as (1,2), (3,5).
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

// Neither sorts nor drops repeats itself; the count is simply the number of pairs passed in.
std::string boundListText(const std::vector<ResultPair> &sorted) {
  std::string text = std::to_string(sorted.size()) + "\r\n";
  for (const ResultPair &p : sorted)
    text += std::to_string(p.x) + " " + std::to_string(p.y) + "\r\n";
  return text;
}

std::vector<ResultPair> readBoundList(const std::string &bytes, const std::string &name) {
  TextCursor cursor(bytes);
  std::optional<std::int32_t> count = cursor.readInteger();
  if (!count) throw BadInput(name + ": the count is no integer");
  std::vector<ResultPair> pairs;
  // A zero or negative count gives an empty list.
  for (std::int32_t i = 0; i < *count; ++i) {
    std::optional<std::int32_t> x = cursor.readInteger();
    std::optional<std::int32_t> y = cursor.readInteger();
    if (!x || !y) throw BadInput(name + ": pair " + std::to_string(i + 1) + " is not two integers");
    pairs.push_back({*x, *y});
  }
  return pairs;
}

}  // namespace recheck
