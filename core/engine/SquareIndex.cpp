/*
 * Derives the hash window length and the factor that cancels a departing letter, for
 * prepareSquareIndex.
 */
#include "engine/SquareIndex.h"

#include <cmath>

namespace words {

// Capacity 7000 gives 1000^0.4, about 15.8, cut to 15.
std::int32_t windowLengthFor(std::int32_t capacity) {
  const long double root = std::exp(std::log(static_cast<long double>(capacity) / 7.0L) / 2.5L);
  const auto length = static_cast<std::int32_t>(root);
  return length < 14 ? 14 : length;
}

// Reducing at each step keeps the product within 64 bits; length 2, modulus 7 leaves v = 4 and
// returns 3.
std::int32_t dropFactorFor(std::int32_t windowLength, std::int32_t modulus) {
  std::int64_t v = 1;
  for (std::int32_t k = 0; k < windowLength; ++k) v = (v * 5) % modulus;
  return static_cast<std::int32_t>(modulus - v);
}

}  // namespace words
