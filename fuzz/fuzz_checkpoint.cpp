// The checkpoint loader of both engines (stage1's unchecked one of capacity 100000, stage2's
// checked one of capacity 200000) on the input as the checkpoint file, against a plain model:
// line 1 is read by readInteger (n), the rest of that line is skipped, then n characters follow
// directly: 'a', 'b', 'c', or '.' as the very last one; anything else (an early end included)
// is "open error"; a position above the capacity, after its character was read, is run-time
// error 201; the checked engine halts with "error - square found" when a square ends at a
// letter before the last position (found here by direct comparison); then readInteger reads
// the elapsed time. A load that ends normally must hold exactly the modelled word, its count
// of letters a and the elapsed time, and the square index must agree with a direct test at
// the last letter.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "Stage1Rules.h"
#include "Stage2Rules.h"
#include "WordOracle.h"
#include "engine/CheckpointFile.h"

using namespace fuzzing;
using namespace words;

namespace {

constexpr std::size_t SQUARE_MODEL_LIMIT = 7000;  // longer words skip the direct square test

alignas(Stage1Search) unsigned char stage1Storage[sizeof(Stage1Search)];
alignas(Stage2Search) unsigned char stage2Storage[sizeof(Stage2Search)];

bool squareEndsAt(const std::string &word, std::size_t i) {  // word[1..i] holds letters
  return testing_support::squareAtEnd(std::string_view(word).substr(1, i));
}

struct Expected {
  std::string end = "normal end";
  std::string word;  // cells 1..n as characters, word[0] unused
  std::int32_t n = 0;
  std::int32_t elapsed = 0;
  bool squareModelled = true;
};

// readInteger of the text from `at`: the value, or nullopt-like false for a bad token.
bool modelInteger(std::string_view text, std::size_t &at, std::int32_t &value) {
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= 32) ++at;
  const std::size_t from = at;
  while (at < text.size() && at - from < 32 && static_cast<unsigned char>(text[at]) > 32) ++at;
  if (from == at) {
    value = 0;
    return true;
  }
  const ParsedInteger p = parseInteger(text.substr(from, at - from));
  value = p.value;
  return p.errorPosition == 0;
}

Expected model(std::string_view text, std::int32_t capacity, bool checked, std::int32_t floor) {
  Expected e;
  e.word = " ";
  std::size_t at = 0;
  if (!modelInteger(text, at, e.n)) {
    e.end = "run-time error 106";
    return e;
  }
  if (e.n <= floor) {
    e.end = "run-time error 201";
    return e;
  }
  const std::size_t lf = text.find('\n', at);
  at = lf == std::string_view::npos ? text.size() : lf + 1;
  e.squareModelled = e.n < 0 || static_cast<std::size_t>(e.n) <= SQUARE_MODEL_LIMIT;
  for (std::int32_t i = 1; i <= e.n; ++i) {
    const int c = at < text.size() ? static_cast<unsigned char>(text[at++]) : END_MARK;
    if (!isLetterChar(c) && !(c == '.' && i == e.n)) {
      e.end = "halt \"open error\"";
      return e;
    }
    if (i > capacity) {
      e.end = "run-time error 201";
      return e;
    }
    e.word.push_back(static_cast<char>(c));
    if (checked && c != '.' && i >= 2 && i < e.n && e.squareModelled &&
        squareEndsAt(e.word, static_cast<std::size_t>(i))) {
      e.end = "halt \"error - square found\"";
      return e;
    }
  }
  if (!modelInteger(text, at, e.elapsed)) e.end = "run-time error 106";
  return e;
}

template <class Search>
void loadAndCheck(unsigned char *storage, std::string_view text, const char *engine) {
  Search *s = new (storage) Search();
  s->index.prepareSquareIndex(s->word.letters);
  constexpr bool checked = Search::EngineTraits::checked;
  // the programs' floors: none below the first stage's word, the seed below the second's
  const std::int32_t floor = checked ? TWO_BLOCKS : 0;
  const Expected want = model(text, Search::EngineTraits::capacity, checked, floor);
  static const std::string path = scratchPath("save.txt");
  const Outcome got = runCatching([&] { loadCheckpoint(*s, path.c_str(), floor); });
  const std::string what = std::string(engine) + ": ";
  if (!want.squareModelled && checked && got.stopped && got.message == "error - square found")
    return;
  require(describe(got) == want.end, what + describe(got) + " instead of " + want.end);
  if (got.stopped) return;
  require(s->word.length == want.n, what + "length");
  require(s->clock.timeBase == want.elapsed && s->clock.loadedElapsed == want.elapsed,
          what + "elapsed time");
  std::int32_t as = 0;
  for (std::int32_t i = 1; i <= want.n; ++i) {
    const char c = want.word[static_cast<std::size_t>(i)];
    const Letter cell = s->word.letters[i];
    if (c == '.' ? cell != OPEN_SLOT : cell != c - 'a') fail(what + "cell " + std::to_string(i));
    as += c == 'a';
  }
  require(s->aCount == as, what + "aCount");
  // The index at the last letter, the one a resumed search takes out or extends first.
  const std::int32_t last = want.n >= 1 && want.word.back() == '.' ? want.n - 1 : want.n;
  if (checked && last >= 2 && want.squareModelled) {
    s->word.length = last;
    require(s->index.noSquareEndsAt(last) ==
                !squareEndsAt(want.word, static_cast<std::size_t>(last)),
            what + "square test at the last letter");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  writeWhole("save.txt", bytes);
  const std::string_view text = textOf(bytes);
  loadAndCheck<Stage1Search>(stage1Storage, text, "stage1 engine");
  loadAndCheck<Stage2Search>(stage2Storage, text, "stage2 engine");
  return 0;
}
