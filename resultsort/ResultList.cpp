#include "ResultList.h"

#include <string_view>

namespace words {

// The count is raised before anything is stored, so a 200001st line with a '/' meets the range
// test whether or not its numbers are valid. The line buffer is reused, so lines of any length
// are read without an allocation per pair once it has grown.
ReadFault readResultList(TextFile &file, PairList &list) {
  static std::string line;
  ReadFault fault;
  list.count = 0;
  std::int32_t lineNumber = 0;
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
    ++list.count;
    ResultPair &pair = list.at(list.count);
    const std::string_view whole(line);
    const std::string_view xText = whole.substr(0, slash);
    const std::string_view yText = whole.substr(slash + 1);
    // Each side is stored as parsed, then tested, x before y.
    const auto parseSide = [&](std::string_view text, std::int32_t &into, LineFault kind) {
      const ParsedInteger parsed = parseInteger(text);
      into = parsed.value;
      if (parsed.errorPosition == 0) return true;
      fault.kind = kind;
      fault.line = lineNumber;
      fault.text = text;
      return false;
    };
    if (!parseSide(xText, pair.x, LineFault::InvalidX)) return fault;
    if (!parseSide(yText, pair.y, LineFault::InvalidY)) return fault;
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
