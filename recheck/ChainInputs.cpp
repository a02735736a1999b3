/*
 * Gathers the files of a chain directory into one ChainInputs. The order matters in two places:
 * the saved start decides whether a kept result list is read at all, and the seed list decides
 * which outcome files are expected.
 */
#include "ChainInputs.h"

#include <regex>
#include <sys/stat.h>

#include "JsonReader.h"
#include "TextRules.h"

namespace recheck {

namespace {

// Works on the end only, so an outcome file holding "normal end" and a line end compares equal to
// the bare text.
std::string trimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> readSeeds(const std::string &dir) {
  const std::string path = dir + "/.chain/seeds";
  // Without a seeds file the list is every ordered pair of base words whose numbers differ in
  // parity.
  if (!fileExists(path)) return {"1-2", "1-4", "3-2", "3-4", "2-1", "2-3", "4-1", "4-3"};
  std::vector<std::string> seeds;
  std::size_t number = 0;
  for (std::string line : splitLines(readWholeFile(path))) {
    ++number;
    line = trimEnd(line);
    if (line.empty()) continue;
    // "seed-1-2" and "1-2" mean the same seed; the prefix is dropped because names are later built
    // by adding it again.
    if (line.rfind("seed-", 0) == 0) line = line.substr(5);
    // seedBases reads characters 0 and 2 without a test of its own and relies on this check.
    if (line.size() != 3 || line[0] < '1' || line[0] > '4' || line[1] != '-' || line[2] < '1' ||
        line[2] > '4')
      throw BadInput(path + ": line " + std::to_string(number) + " is no seed I-J");
    seeds.push_back(line);
  }
  return seeds;
}

std::map<std::string, std::optional<std::uint64_t>> readRecordSteps(const std::string &path) {
  JsonValue record = parseJson(readWholeFile(path), path);
  // Asking before the kind is tested does no harm: a value that is no object has no members and
  // gives null.
  const JsonValue *programs = record.member("programs");
  if (record.kind != JsonValue::Kind::Object || !programs ||
      programs->kind != JsonValue::Kind::Array)
    throw BadInput(path + ": no list \"programs\"");
  std::map<std::string, std::optional<std::uint64_t>> steps;
  for (const JsonValue &entry : programs->items) {
    const JsonValue *name = entry.member("name");
    if (!name || name->kind != JsonValue::Kind::String)
      throw BadInput(path + ": a program without a name");
    const JsonValue *count = entry.member("steps");
    std::optional<std::uint64_t> value;
    if (count && count->kind == JsonValue::Kind::Number) {
      // The count is taken from the digits as written, not from the double, which is exact only up
      // to 2^53. A sign, a fraction or an exponent such as 1e6 is refused.
      if (!std::regex_match(count->text, std::regex("[0-9]+")))
        throw BadInput(path + ": the steps of " + name->text + " are no count");
      value = std::stoull(count->text);
    }
    // A program without a numeric count stays in the map with an empty value; a repeated name
    // keeps its last entry.
    steps[name->text] = value;
  }
  return steps;
}

}  // namespace

// "3-2" gives {2, 1}.
std::pair<int, int> seedBases(const std::string &seed) { return {seed[0] - '1', seed[2] - '1'}; }

ChainInputs readChainInputs(const std::string &dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw BadInput(dir + ": no directory");
  ChainInputs in;
  in.dir = dir;
  for (int r = 0; r < BASE_COUNT; ++r)
    in.baseTexts[static_cast<std::size_t>(r)] = readWholeFile(baseWordPath(dir, r + 1));
  in.bases = loadBaseWords(dir);
  in.raw = loadRawBaseWords(dir);
  const std::string startPath = dir + "/.chain/stage1-start-save.txt";
  in.start = parseSavedWord(readWholeFile(startPath), startPath);
  in.freshStart = in.start.length() == 2;
  if (!in.freshStart)
    in.keptLines = splitLines(readWholeFile(dir + "/.chain/stage1-start-first_res.txt"));
  in.resultLines = splitLines(readWholeFile(dir + "/first_res.txt"));
  in.boundBytes = readWholeFile(dir + "/fres.txt");
  in.boundPairs = readBoundList(in.boundBytes, dir + "/fres.txt");
  in.seeds = readSeeds(dir);
  std::vector<std::string> names{"basecheck", "stage1", "resultsort"};
  for (const std::string &s : in.seeds) names.push_back("seed-" + s);
  for (const std::string &name : names)
    in.outcomes[name] = trimEnd(readWholeFile(dir + "/.chain/" + name + ".outcome"));
  in.recordSteps = readRecordSteps(dir + "/chain-record.json");
  return in;
}

}  // namespace recheck
