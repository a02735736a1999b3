#include "ResultList.h"

#include <cassert>
#include <cstdint>
#include <string_view>

#include "PairTree.h"

namespace words {

namespace {

PairTree seen;  // the distinct pairs of the list being read

}  // namespace

bool nextResultLine(TextFile &file, std::string &line) {
  if (atEnd(file)) return false;
  readLine(file, line);
  skipLine(file);
  return true;
}

// A valid line whose pair was read before is dropped there, and only its line is counted; the
// tree of the pairs so far tells in a few steps, whatever the pairs are.
// Every other line with a '/' raises the count before anything is stored, so a line that would
// become the 200001st pair meets the range test whether or not its numbers are valid. The line
// buffer is reused, so lines of any length are read without an allocation per line once it
// has grown.
ReadFault readResultList(TextFile &file, PairList &list) {
  static std::string line;
  ReadFault fault;
  list.count = 0;
  clearPairs(seen);
  // Repeats do not fill the list, so only the file's size bounds the number of lines.
  std::int64_t lineNumber = 0;
  while (nextResultLine(file, line)) {
    ++lineNumber;
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) {
      fault.kind = LineFault::NoSlash;
      fault.line = lineNumber;
      return fault;
    }
    const std::string_view whole(line);
    const std::string_view xText = whole.substr(0, slash);
    const std::string_view yText = whole.substr(slash + 1);
    const ParsedInteger x = parseInteger(xText);
    const ParsedInteger y = parseInteger(yText);
    const bool valid = x.errorPosition == 0 && y.errorPosition == 0;
    if (valid && containsPair(seen, {x.value, y.value})) continue;
    ++list.count;
    ResultPair &pair = list.at(list.count);
    // Each side is stored as parsed, then tested, x before y.
    const auto storeSide = [&](const ParsedInteger &parsed, std::string_view text,
                               std::int32_t &into, LineFault kind) {
      into = parsed.value;
      if (parsed.errorPosition == 0) return true;
      fault.kind = kind;
      fault.line = lineNumber;
      fault.text = text;
      return false;
    };
    if (!storeSide(x, xText, pair.x, LineFault::InvalidX)) return fault;
    if (!storeSide(y, yText, pair.y, LineFault::InvalidY)) return fault;
    addPair(seen, pair);
    assert(seen.count == list.count);
  }
  return fault;
}

std::string faultMessage(const std::string &fileName, const ReadFault &fault) {
  std::string message = fileName + ": line " + std::to_string(fault.line) + ": ";
  switch (fault.kind) {
  case LineFault::NoSlash:
    return message + "no '/' in the line";
  case LineFault::InvalidX:
    return message + "invalid number \"" + fault.text + "\" before '/'";
  case LineFault::InvalidY:
    return message + "invalid number \"" + fault.text + "\" after '/'";
  case LineFault::None:
    break;
  }
  return message + "no fault";
}

void writeBoundList(TextFile &file, const PairList &list) {
  writeInteger(file, list.count);
  writeLineEnd(file);
  for (std::int32_t i = 1; i <= list.count; ++i) {
    const ResultPair &pair = list.at(i);
    writeInteger(file, pair.x);
    writeChar(file, ' ');
    writeInteger(file, pair.y);
    writeLineEnd(file);
  }
}

}  // namespace words
