/*
 * Reads the base word files in two forms, as letter codes for the searches and as plain integers
 * for the base word checker. Both loaders go through firstBaseBytes, so they see the same bytes,
 * but only loadBaseWords refuses a byte that is no letter.
 */
#include "BaseWords.h"

#include "TextRules.h"

namespace recheck {

std::string baseWordPath(const std::string &dir, int index) {
  return dir + "/basicword" + std::to_string(index) + ".txt";
}

std::vector<unsigned char> firstBaseBytes(const std::string &text) {
  TextCursor cursor(text);
  std::vector<unsigned char> bytes(BASE_LENGTH);
  for (auto &b : bytes) b = static_cast<unsigned char>(cursor.readChar());
  return bytes;
}

BaseWords loadBaseWords(const std::string &dir) {
  BaseWords set;
  for (int r = 0; r < BASE_COUNT; ++r) {
    std::string path = baseWordPath(dir, r + 1);
    std::vector<unsigned char> bytes = firstBaseBytes(readWholeFile(path));
    for (int k = 0; k < BASE_LENGTH; ++k) {
      int code = letterCode(bytes[static_cast<std::size_t>(k)]);
      if (code < 0)
        throw BadInput(path + ": byte " + std::to_string(k + 1) + " is not a letter a, b or c");
      set.words[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] =
          static_cast<Letter>(code);
    }
  }
  // Runs after all four words have passed the letter check, and counts in the first word only.
  for (Letter l : set.words[0]) set.firstACount += l == 0;
  return set;
}

RawBaseWords loadRawBaseWords(const std::string &dir) {
  RawBaseWords raw{};
  for (int r = 0; r < BASE_COUNT; ++r) {
    std::vector<unsigned char> bytes = firstBaseBytes(readWholeFile(baseWordPath(dir, r + 1)));
    // 97 is the byte 'a', so a, b, c become 0, 1, 2; other bytes are kept as values outside that
    // range.
    for (int k = 0; k < BASE_LENGTH; ++k)
      raw[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] =
          bytes[static_cast<std::size_t>(k)] - 97;
  }
  return raw;
}

}  // namespace recheck
