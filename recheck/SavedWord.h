#pragma once
// A search state as a checkpoint file holds it: the word's letters and whether its last
// position is still open.

#include <cstdint>
#include <string>
#include <vector>

#include "Alphabet.h"

namespace recheck {

struct SavedWord {
  std::vector<Letter>
      letters;  // positions 1..length at indices 0..length-1; the last may be OPEN_SLOT
  std::int32_t elapsedMs = 0;

  int length() const { return static_cast<int>(letters.size()); }
  bool lastOpen() const { return !letters.empty() && letters.back() == OPEN_SLOT; }
};

// Reads the checkpoint format: a length line, the letters (a '.' only last), the elapsed time.
// Throws BadInput naming `name` for anything the explorers would not start from.
SavedWord parseSavedWord(const std::string &bytes, const std::string &name);

// The seed as the seed maker writes it from two base word texts, then read back: 6430 copied
// bytes and the open position. `valid` is false when a copied byte is no letter.
struct Seed {
  SavedWord word;
  bool valid = true;
};
Seed makeSeed(const std::string &firstText, const std::string &secondText);

}  // namespace recheck
