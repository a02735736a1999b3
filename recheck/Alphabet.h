#pragma once
// The fixed sizes and letter code that every rule of the recheck reads.

#include <cstdint>

namespace recheck {

using Letter = std::int8_t;

inline constexpr Letter OPEN_SLOT = -1;   // the open last position of a word
inline constexpr int BASE_LENGTH = 3215;  // letters per base word
inline constexpr int TWO_BLOCKS = 2 * BASE_LENGTH;
inline constexpr int BASE_COUNT = 4;
inline constexpr int SEED_A_PER_BLOCK = 883;  // the second stage's letters a per base word
inline constexpr int SEED_SHIFT = 2 * SEED_A_PER_BLOCK;

inline constexpr int FIRST_CAPACITY = 100000;
inline constexpr int FIRST_ERROR_LENGTH = 99000;
inline constexpr int SECOND_CAPACITY = 200000;
inline constexpr int SECOND_ERROR_LENGTH = 199000;

inline constexpr char letterChar(int code) { return static_cast<char>('a' + code); }

// The code of a letter character, or -1 for anything else.
inline constexpr int letterCode(unsigned char c) { return (c >= 'a' && c <= 'c') ? c - 'a' : -1; }

}  // namespace recheck
