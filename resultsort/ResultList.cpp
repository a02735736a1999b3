#include "ResultList.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace words {

namespace {

PairSet seen;  // the pairs of the list being read, by hash

// The murmur3 finaliser over both numbers: neighbouring pairs, which is what the first stage
// writes, spread over the whole table.
std::int32_t slotOf(std::int32_t x, std::int32_t y) {
  const std::uint64_t high = static_cast<std::uint32_t>(x);
  std::uint64_t key = high << 32 | static_cast<std::uint32_t>(y);
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return static_cast<std::int32_t>(key & (PAIR_SET_SLOTS - 1));
}

// The slot that holds the pair, or the empty slot where it goes when it has not been read yet.
std::int32_t findSlot(const PairList &list, std::int32_t x, std::int32_t y) {
  std::int32_t slot = slotOf(x, y);
  for (std::int32_t q = seen.at(slot); q != 0; q = seen.at(slot)) {
    const ResultPair &pair = list.at(q);
    if (pair.x == x && pair.y == y) return slot;
    slot = (slot + 1) & (PAIR_SET_SLOTS - 1);
  }
  return slot;
}

}  // namespace

// A valid line whose pair was read before is dropped there, and only its line is counted.
// Every other line with a '/' raises the count before anything is stored, so a line that would
// become the 200001st pair meets the range test whether or not its numbers are valid. The line
// buffer is reused, so lines of any length are read without an allocation per line once it
// has grown.
ReadFault readResultList(TextFile &file, PairList &list) {
  static std::string line;
  ReadFault fault;
  list.count = 0;
  std::fill(std::begin(seen.slots), std::end(seen.slots), 0);
  // Repeats do not fill the list, so only the file's size bounds the number of lines.
  std::int64_t lineNumber = 0;
  while (!atEnd(file)) {
    readLine(file, line);
    skipLine(file);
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
    const std::int32_t slot = valid ? findSlot(list, x.value, y.value) : 0;
    if (valid && seen.at(slot) != 0) continue;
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
    seen.at(slot) = list.count;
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
