// The cross-check's walk of a chain's result list against a rerun's (tools/chainfacts/
// ListWalk.h), on lists read by resultsort's reader, against plain models. The input is the
// chain's list, a NUL, the rerun's list, and after a second NUL the driver's note of where the
// chain's runs began (without one, or where it is no such note, any line may begin a run).
// Each list read through readResultLines must be the lines of resultsort's model
// (resultLinesOf); for small lists the walk must agree with the plain search over every
// sequence of runs (ListWalkOracle.h) on whether the lists agree and on the first line that
// cannot stand, and a walk that differs names a line of the chain's list, or the one after it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "ListWalk.h"
#include "ListWalkOracle.h"
#include "files/TextFile.h"

using namespace fuzzing;
using namespace words;

namespace {

TextFile file;

// The part of `bytes` before the next NUL from `at` on (the rest when there is none).
std::string_view nextPart(std::string_view bytes, std::size_t &at) {
  const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
  const std::string_view part =
      bytes.substr(std::min(at, bytes.size()), end - std::min(at, bytes.size()));
  at = end + 1;
  return part;
}

std::vector<std::string> readList(const char *name, std::string_view bytes) {
  writeWhole(name, bytes);
  std::vector<std::string> lines;
  const Outcome read = runCatching([&] {
    openRead(file, scratchPath(name));
    readResultLines(file, lines);
    closeFile(file);
  });
  require(!read.stopped, std::string("reading ") + name + " stopped: " + describe(read));
  require(lines == resultLinesOf(textOf(bytes)), std::string(name) + ": lines");
  return lines;
}

// Equal lines as equal numbers, for the oracle.
std::vector<int> numbered(const std::vector<std::string> &lines, std::map<std::string, int> &of) {
  std::vector<int> numbers;
  for (const std::string &line : lines)
    numbers.push_back(of.emplace(line, static_cast<int>(of.size())).first->second);
  return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::size_t at = 0;
  const std::string_view chainText = nextPart(bytes, at);
  const std::string_view rerunText = nextPart(bytes, at);
  const bool noted = at <= bytes.size();
  const std::string_view startsText = nextPart(bytes, at);

  const std::vector<std::string> chain = readList("chain.txt", chainText);
  const std::vector<std::string> rerun = readList("rerun.txt", rerunText);
  RunStarts starts;
  if (noted) {
    writeWhole("stage1.starts", startsText);
    if (!readRunStarts(scratchPath("stage1.starts"), starts)) starts = {};
  }

  const ListWalk walk = walkResultList(chain, rerun, starts);
  if (!walk.agrees) {
    require(walk.line >= 1 && walk.line <= static_cast<std::int64_t>(chain.size()) + 1,
            "the line named is no line of the chain's list, nor the one after it");
    require(walk.problem.find("first_res.txt") != std::string::npos, "the problem names no list");
  } else {
    require(walk.problem.empty(), "a problem told where the lists agree");
  }
  if (chain.size() > 24 || rerun.size() > 24) return 0;
  std::map<std::string, int> of;
  const std::vector<int> chainNumbers = numbered(chain, of);
  const std::int64_t bad = testing_support::firstBadLine(chainNumbers, numbered(rerun, of), starts);
  require(walk.agrees == (bad == 0), "the walk and the oracle disagree on whether the lists agree");
  if (bad != 0)
    require(walk.line == bad, "first line that cannot stand: " + std::to_string(walk.line) +
                                  ", the oracle's " + std::to_string(bad));
  return 0;
}
