/*
 * Builds search start words in two ways: from checkpoint text, where a bad field throws BadInput,
 * and from two base word texts, where a bad byte only clears a flag.
 */
#include "SavedWord.h"

#include "BaseWords.h"
#include "TextRules.h"

namespace recheck {

SavedWord parseSavedWord(const std::string &bytes, const std::string &name) {
  TextCursor cursor(bytes);
  std::optional<std::int32_t> length = cursor.readInteger();
  if (!length) throw BadInput(name + ": line 1 is no integer length");
  // Checked before the reserve and the letter loop, so both work with a length in
  // 1..SECOND_CAPACITY.
  if (*length <= 0 || *length > SECOND_CAPACITY)
    throw BadInput(name + ": length " + std::to_string(*length) + " is outside 1.." +
                   std::to_string(SECOND_CAPACITY));
  cursor.skipLine();
  SavedWord word;
  word.letters.reserve(static_cast<std::size_t>(*length));
  for (int i = 1; i <= *length; ++i) {
    int c = cursor.readChar();
    int code = letterCode(static_cast<unsigned char>(c));
    // The open mark counts as one of the length's positions: length 3 with "ab." gives two letters
    // and OPEN_SLOT.
    if (c == '.' && i == *length) {
      word.letters.push_back(OPEN_SLOT);
    } else if (code >= 0) {
      word.letters.push_back(static_cast<Letter>(code));
    } else {
      throw BadInput(name + ": character " + std::to_string(i) + " of line 2 is not a, b, c" +
                     (i == *length ? " or ." : ""));
    }
  }
  std::optional<std::int32_t> elapsed = cursor.readInteger();
  if (!elapsed) throw BadInput(name + ": the elapsed time is no integer");
  word.elapsedMs = *elapsed;
  return word;
}

Seed makeSeed(const std::string &firstText, const std::string &secondText) {
  Seed seed;
  for (const std::string *text : {&firstText, &secondText}) {
    for (unsigned char b : firstBaseBytes(*text)) {
      int code = letterCode(b);
      if (code < 0) seed.valid = false;
      // A byte that is no letter is stored as letter 0, which keeps the later positions in place;
      // callers must look at `valid`.
      seed.word.letters.push_back(static_cast<Letter>(code < 0 ? 0 : code));
    }
  }
  seed.word.letters.push_back(OPEN_SLOT);
  return seed;
}

}  // namespace recheck
