// parseInteger on the whole input, and readInteger token by token over the input as a file,
// both against a plain model of the number forms: leading blanks; a decimal number with an
// optional sign in the 32-bit range; a hexadecimal one after '$', 'x', 'X', "0x" or "0X" with
// at most eight significant digits, taken as a 32-bit pattern. readInteger skips codes up to
// 32, takes at most 32 characters above 32 and stops with run-time error 106 on a bad token.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "files/TextFile.h"

using namespace fuzzing;
using namespace words;

namespace {

struct Model {
  bool valid;
  std::int32_t value;
  std::int32_t errorPosition;  // as the model places it: the first misfit, or size + 1
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Model model(std::string_view t) {
  const auto size = static_cast<std::int32_t>(t.size());
  const Model pastEnd{false, 0, size + 1};
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  std::size_t digitsFrom;
  bool hex = false;
  if (i < t.size() && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
    hex = true;
    digitsFrom = i + 1;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    hex = true;
    digitsFrom = i + 2;
  } else {
    digitsFrom = i + ((i < t.size() && (t[i] == '+' || t[i] == '-')) ? 1 : 0);
  }
  for (std::size_t k = digitsFrom; k < t.size(); ++k) {
    const bool fits = hex ? hexDigit(t[k]) >= 0 : (t[k] >= '0' && t[k] <= '9');
    if (!fits) return {false, 0, static_cast<std::int32_t>(k + 1)};
  }
  if (digitsFrom >= t.size()) return pastEnd;
  const std::string_view digits = t.substr(digitsFrom);
  if (hex) {
    const std::size_t first = digits.find_first_not_of('0');
    const std::size_t significant = first == std::string_view::npos ? 0 : digits.size() - first;
    if (significant > 8) return pastEnd;
    std::uint32_t v = 0;
    for (char c : digits) v = v * 16 + static_cast<std::uint32_t>(hexDigit(c));
    return {true, static_cast<std::int32_t>(v), 0};
  }
  const bool negative = t[i] == '-';
  const std::size_t first = digits.find_first_not_of('0');
  const std::string_view significant = first == std::string_view::npos ? "" : digits.substr(first);
  if (significant.size() > 10) return pastEnd;
  long long v = 0;
  for (char c : significant) v = v * 10 + (c - '0');
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return pastEnd;
  return {true, static_cast<std::int32_t>(v), 0};
}

void checkParse(std::string_view text) {
  const ParsedInteger got = parseInteger(text);
  const Model want = model(text);
  const std::string shown = "parseInteger(\"" + std::string(text.substr(0, 60)) + "\")";
  require((got.errorPosition == 0) == want.valid, shown + ": validity");
  if (want.valid) {
    require(got.value == want.value, shown + ": value " + std::to_string(got.value) +
                                         " instead of " + std::to_string(want.value));
  } else {
    require(got.errorPosition == want.errorPosition,
            shown + ": error position " + std::to_string(got.errorPosition) + " instead of " +
                std::to_string(want.errorPosition));
  }
}

TextFile file;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  checkParse(bytes);

  // readInteger over the input as a file, every second token followed by a readChar of the
  // character that ended it.
  writeWhole("numbers.txt", bytes);
  const std::string_view text = textOf(bytes);
  std::size_t at = 0;
  bool expectStop = false;
  const Outcome outcome = runCatching([&] {
    openRead(file, scratchPath("numbers.txt"));
    for (int token = 0; token < 2000; ++token) {
      while (at < text.size() && static_cast<unsigned char>(text[at]) <= 32) ++at;
      const std::size_t from = at;
      while (at < text.size() && at - from < 32 && static_cast<unsigned char>(text[at]) > 32) ++at;
      const Model want = from == at ? Model{true, 0, 0} : model(text.substr(from, at - from));
      expectStop = !want.valid;
      const std::int32_t got = readInteger(file);
      require(want.valid, "readInteger returned on the invalid token \"" +
                              std::string(text.substr(from, at - from)) + "\"");
      require(got == want.value,
              "readInteger: " + std::to_string(got) + " instead of " + std::to_string(want.value));
      if (token % 2 == 1) {
        const int c = readChar(file);
        const int expected = at < text.size() ? static_cast<unsigned char>(text[at]) : END_MARK;
        require(c == expected, "readChar after a number");
        if (at < text.size()) ++at;
      }
      if (from == at && at >= text.size()) {
        require(atEnd(file), "atEnd at the end of the text");
        break;
      }
    }
    closeFile(file);
  });
  if (outcome.stopped) {
    require(outcome.code == ERROR_INVALID_NUMBER, "readInteger stopped with " + describe(outcome));
    require(expectStop, "readInteger stopped on a valid token");
    closeFile(file);
  }
  return 0;
}
