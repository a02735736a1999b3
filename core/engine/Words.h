// The words of the search: the letter code, the word buffer, the base word set, the fixed
// sizes that every program of the search agrees on, and the sizes of one engine.
#pragma once

#include <cstdint>

namespace words {

// A letter of the alphabet {a, b, c}: the codes 0, 1, 2. Cells of a word are signed bytes so
// that the open mark below is their only negative value.
using Letter = std::int8_t;

constexpr Letter LETTER_A = 0;
constexpr Letter LETTER_B = 1;
constexpr Letter LETTER_C = 2;

// The cell value of a position whose letter is still to be chosen (written '.').
constexpr Letter OPEN_SLOT = -1;

constexpr std::int32_t BASE_LENGTH = 3215;     // letters of one base word
constexpr std::int32_t BASE_ROW_CELLS = 4001;  // cells 0..4000 of one base word row
constexpr std::int32_t BASE_WORD_COUNT = 4;
constexpr std::int32_t BASE_TAIL = 8;  // last letters of a base word compared at once
constexpr std::int32_t TWO_BLOCKS = 2 * BASE_LENGTH;  // 6430: two base words, the seed

inline constexpr char letterChar(int code) { return static_cast<char>('a' + code); }
inline constexpr bool isLetterChar(int c) { return c == 'a' || c == 'b' || c == 'c'; }
// A cell as a checkpoint writes it: its letter, or '.' for the open slot.
inline constexpr char cellChar(Letter cell) { return cell < 0 ? '.' : letterChar(cell); }

// The current word. Position 0 is never written and reads 0 (the letter before position 1).
template <std::int32_t Capacity> struct WordBuffer {
  static constexpr std::int32_t capacity = Capacity;
  std::int32_t length;           // n: positions 1..n form the word
  std::int32_t maxLength;        // largest n since the last progress line
  std::int32_t minLength;        // smallest n since the last progress line
  Letter letters[Capacity + 1];  // cells 0..capacity
};

// The four base words, rows 1..4 one after the other; cell k of row r is letter k of word r.
// baseACount and the tails follow from the rows (completeBaseWordSet).
struct BaseWordSet {
  std::int32_t cells[BASE_WORD_COUNT][BASE_ROW_CELLS];  // row r is cells[r - 1]
  std::int32_t baseACount;               // letters a in base word 1 (numerator of the base density)
  std::uint64_t tails[BASE_WORD_COUNT];  // the last BASE_TAIL letters of each word, as bytes

  const std::int32_t *row(int r) const { return cells[r - 1]; }
};

// The sizes of one search engine and whether it runs with range tests: the word buffer holds
// positions 0..capacity, the square index has `modulus` slots (a prime above capacity). The
// checked engine also tests the stored word for squares while loading a checkpoint.
template <std::int32_t Capacity, std::int32_t Modulus, bool Checked> struct EngineTraits {
  static_assert(Modulus > Capacity, "the slot table needs an empty entry for every probe");
  static constexpr std::int32_t capacity = Capacity;
  static constexpr std::int32_t modulus = Modulus;
  static constexpr bool checked = Checked;
};

}  // namespace words
