/*
 * Turns the bytes of a file into integers, characters and lines. A file is read whole into a
 * string, and TextCursor then walks a view of it, moving one place forward through whichever mix
 * of reads the caller makes. Its integers go through parseInteger, which picks hexadecimal or
 * decimal by the prefix. splitLines works apart from the cursor and does not stop at END_MARK.
 */
#include "TextRules.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace recheck {

std::string readWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BadInput(path + ": cannot be read");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw BadInput(path + ": read failed");
  return bytes.str();
}

// A directory gives false; a symbolic link is followed, so it counts when its target is a regular
// file.
bool fileExists(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::int32_t> parseHex(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  int significant = 0;
  for (char c : digits) {
    int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    // Leading zeros are not counted, so 000000001F passes with two significant digits while
    // 100000000 fails with nine.
    if (significant > 0 || d != 0) ++significant;
    if (significant > 8) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(d);
  }
  // The 32 bits are taken as two's complement: FFFFFFFF becomes -1 and 80000000 becomes
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so value cannot overflow 64 bits however long the text. 2147483648
    // itself must pass here because it is valid after a minus sign; the test after negation
    // rejects it when positive.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int32_t> parseInteger(std::string_view text) {
  while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') return parseHex(text.substr(1));
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return parseHex(text.substr(2));
  return parseDecimal(text);
}

TextCursor::TextCursor(std::string_view bytes) : text_(bytes) {
  std::size_t mark = text_.find(static_cast<char>(END_MARK));
  if (mark != std::string_view::npos) text_ = text_.substr(0, mark);
}

int TextCursor::readChar() {
  if (atEnd()) return END_MARK;
  return static_cast<unsigned char>(text_[place_++]);
}

std::optional<std::int32_t> TextCursor::readInteger() {
  while (!atEnd() && static_cast<unsigned char>(text_[place_]) <= 32) ++place_;
  if (atEnd()) return 0;
  std::size_t begin = place_;
  // A token is cut after 32 characters, and the next read starts with what is left of it.
  while (!atEnd() && place_ - begin < 32 && static_cast<unsigned char>(text_[place_]) > 32)
    ++place_;
  return parseInteger(text_.substr(begin, place_ - begin));
}

void TextCursor::skipLine() {
  while (!atEnd()) {
    if (text_[place_++] == '\n') return;
  }
}

// Stops in front of the line end without consuming it, so a second call returns an empty line
// unless skipLine comes between. A CR not followed by LF is dropped from the result.
std::string TextCursor::readLine() {
  std::string line;
  while (!atEnd()) {
    char c = text_[place_];
    if (c == '\n') break;
    if (c == '\r' && place_ + 1 < text_.size() && text_[place_ + 1] == '\n') break;
    ++place_;
    if (c != '\r') line.push_back(c);
  }
  return line;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // A final LF opens no further line: "a\n" gives one line, "a\n\n" gives two, and an empty text
  // none.
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::size_t cut = (stop > begin && text[stop - 1] == '\r') ? stop - 1 : stop;
    lines.emplace_back(text.substr(begin, cut - begin));
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return lines;
}

}  // namespace recheck
