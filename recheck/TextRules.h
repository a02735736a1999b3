#pragma once
// How the system's text files read: a byte 26 or the end of the bytes ends the text, integers
// are tokens of characters above code 32, lines end before CR LF or LF.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace recheck {

inline constexpr int END_MARK = 26;

// A file of the chain that cannot be used as it is: the message names the file.
class BadInput : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The whole content of a file, or BadInput naming it.
std::string readWholeFile(const std::string &path);
bool fileExists(const std::string &path);

// A whole text as an integer by the system's rules (decimal with sign, or $/x/0x hexadecimal
// of at most eight significant digits, leading blanks allowed); nothing when it is not one.
std::optional<std::int32_t> parseInteger(std::string_view text);

// Reads a text the way the programs read their files. The bytes must outlive the cursor.
class TextCursor {
public:
  explicit TextCursor(std::string_view bytes);

  // The next character, or END_MARK at the end of the text (without moving).
  int readChar();
  // Skips characters of code 32 or less, then reads one token; 0 at the end of the text;
  // nothing when the token is no integer.
  std::optional<std::int32_t> readInteger();
  void skipLine();
  std::string readLine();
  bool atEnd() const { return place_ >= text_.size(); }

private:
  std::string_view text_;
  std::size_t place_ = 0;
};

// The lines of a text with their ends (CR LF or LF) removed; a last line without an end counts.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace recheck
