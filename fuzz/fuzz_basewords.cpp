// The base word loader. The input is cut at its first three bytes 0xFF into the contents of
// basicword1.txt .. basicword4.txt; a file without its part is missing. Against the model:
// a missing file is run-time error 2; a file whose text (up to a byte 26) does not begin with
// 3215 letters a, b, c is "basicword error"; otherwise the rows hold the letters and
// baseACount the letters a of row 1, and each word ends in a base word by the two-block
// test's own comparison.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "engine/BaseWords.h"
#include "engine/TwoBlocks.h"

using namespace fuzzing;
using namespace words;

namespace {

BaseWordSet set;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  std::vector<std::string_view> parts;
  for (int r = 1; r <= BASE_WORD_COUNT; ++r) {
    const std::size_t cut = r < BASE_WORD_COUNT ? rest.find('\xff') : std::string_view::npos;
    parts.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  for (int r = 1; r <= BASE_WORD_COUNT; ++r) {
    if (r <= static_cast<int>(parts.size()))
      writeWhole(baseWordFileName(r), parts[r - 1]);
    else
      removeFile(baseWordFileName(r));
  }

  std::string want = "normal end";
  for (int r = 1; r <= BASE_WORD_COUNT && want == "normal end"; ++r) {
    if (r > static_cast<int>(parts.size())) {
      want = "run-time error 2";
      break;
    }
    const std::string_view text = textOf(parts[r - 1]);
    if (text.size() < static_cast<std::size_t>(BASE_LENGTH)) want = "halt \"basicword error\"";
    for (std::size_t k = 0; k < text.size() && k < static_cast<std::size_t>(BASE_LENGTH); ++k)
      if (!isLetterChar(text[k])) want = "halt \"basicword error\"";
  }

  const Outcome got = runCatching([] {
    const InScratchDirectory inside;
    loadBaseWords(set);
  });
  require(describe(got) == want, describe(got) + " instead of " + want);
  if (got.stopped) return 0;
  std::int32_t as = 0;
  for (int r = 1; r <= BASE_WORD_COUNT; ++r) {
    for (std::int32_t k = 1; k <= BASE_LENGTH; ++k) {
      const char c = parts[r - 1][static_cast<std::size_t>(k - 1)];
      if (set.row(r)[k] != c - 'a') fail("row " + std::to_string(r) + " cell " + std::to_string(k));
      if (r == 1) as += c == 'a';
    }
  }
  require(set.baseACount == as, "baseACount");
  // each word, as a word buffer holds it, ends in a base word: rows and tails agree
  for (int r = 1; r <= BASE_WORD_COUNT; ++r) {
    Letter word[BASE_LENGTH + 1] = {};
    for (std::int32_t k = 1; k <= BASE_LENGTH; ++k) {
      word[k] = static_cast<Letter>(parts[r - 1][static_cast<std::size_t>(k - 1)] - 'a');
    }
    require(endsInBaseWord(word, set, BASE_LENGTH), "tail of row " + std::to_string(r));
  }
  return 0;
}
