// The bound table build on the input as "fres.txt". Every input: the table's invariants (entries
// up to the seed are (0, 1); above it (0, 1) or (N, k) with N >= 1 and k = m - 6430; the (0, 1)
// entries come first and N never falls). Inputs whose count is at most MODEL_PAIRS: the linear
// build against the plain algorithm, which updates every entry from every pair; both must end
// alike (the same run-time error code) and give the same table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "BoundTable.h"
#include "FuzzSupport.h"
#include "files/TextFile.h"

using namespace fuzzing;
using namespace words;

namespace {

constexpr std::int32_t MODEL_PAIRS = 4;  // the plain algorithm costs 193570 steps per pair

BoundTable fast;
BoundTable plain;
TextFile file;

void checkInvariants(const BoundTable &t) {
  for (std::int32_t m = 1; m <= BOUND_SEED_LENGTH; ++m)
    if (t.at(m).numerator != 0 || t.at(m).denominator != 1) fail("entry up to the seed changed");
  std::int32_t lastN = 0;
  for (std::int32_t m = BOUND_SEED_LENGTH + 1; m <= BOUND_TABLE_SIZE; ++m) {
    const BoundEntry &e = t.at(m);
    if (e.numerator == 0) {
      if (e.denominator != 1 || lastN != 0)
        fail("(0, 1) after an entry (N, k) at " + std::to_string(m));
    } else {
      if (e.numerator < 1 || e.denominator != m - BOUND_SEED_LENGTH)
        fail("entry form at " + std::to_string(m));
      if (e.numerator < lastN) fail("bound falls at " + std::to_string(m));
      lastN = e.numerator;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  writeWhole("fres.txt", bytes);

  const Outcome fastEnd = runCatching([] { buildBoundTable(fast, scratchPath("fres.txt")); });
  if (fastEnd.stopped) {
    require(fastEnd.code == ERROR_INVALID_NUMBER || fastEnd.code == ERROR_RANGE,
            "build stopped with " + describe(fastEnd));
  } else {
    checkInvariants(fast);
  }

  std::int32_t count = 0;
  const Outcome counted = runCatching([&] {
    openRead(file, scratchPath("fres.txt"));
    count = readInteger(file);
    closeFile(file);
  });
  if (counted.stopped || count > MODEL_PAIRS) return 0;

  const Outcome plainEnd =
      runCatching([] { buildBoundTableReference(plain, scratchPath("fres.txt")); });
  require(fastEnd.stopped == plainEnd.stopped && fastEnd.code == plainEnd.code,
          "linear build: " + describe(fastEnd) + ", plain algorithm: " + describe(plainEnd));
  if (!fastEnd.stopped) {
    for (std::int32_t m = 1; m <= BOUND_TABLE_SIZE; ++m) {
      if (fast.at(m).numerator != plain.at(m).numerator ||
          fast.at(m).denominator != plain.at(m).denominator)
        fail("entry " + std::to_string(m) + ": (" + std::to_string(fast.at(m).numerator) + ", " +
             std::to_string(fast.at(m).denominator) + ") instead of (" +
             std::to_string(plain.at(m).numerator) + ", " +
             std::to_string(plain.at(m).denominator) + ")");
    }
  }
  return 0;
}
