#pragma once
// The four base words as the explorers load them (3215 letters each, nothing else accepted)
// and as the base word checker reads them (any 3215 bytes, the end of the text as code 26).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Alphabet.h"

namespace recheck {

struct BaseWords {
  std::array<std::array<Letter, BASE_LENGTH>, BASE_COUNT> words{};
  int firstACount = 0;  // letters a in base word 1: the first stage's density numerator
};

// The raw values of the checker: the byte read minus 97, END_MARK giving -71.
using RawBaseWords = std::array<std::array<int, BASE_LENGTH>, BASE_COUNT>;

std::string baseWordPath(const std::string &dir, int index);  // index 1..4

// Throws BadInput naming the file when its first 3215 bytes are not letters.
BaseWords loadBaseWords(const std::string &dir);
RawBaseWords loadRawBaseWords(const std::string &dir);

// The first 3215 bytes of a text as the seed maker copies them (code 26 past the end).
std::vector<unsigned char> firstBaseBytes(const std::string &text);

}  // namespace recheck
