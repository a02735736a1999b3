/*
 * Parses a text by recursive descent into a tree of JsonValue. One offset moves forward through
 * the text: value() looks at the next character and hands over to the reader for that kind, and
 * objects and arrays call value() again for what they contain. Each reader leaves the offset just
 * behind what it took, and a mismatch ends the whole parse with BadInput at the current offset.
 */
#include "JsonReader.h"

#include <cstdlib>

#include "TextRules.h"

namespace recheck {

// Null stands for an absent name and also for a value that is no object. The pointer leads into
// this value and is good only as long as it lives.
const JsonValue *JsonValue::member(const std::string &name) const {
  auto it = members.find(name);
  return it == members.end() ? nullptr : &it->second;
}

namespace {

class JsonParser {
public:
  JsonParser(const std::string &text, const std::string &name) : text_(text), name_(name) {}

  JsonValue document() {
    JsonValue v = value();
    blanks();
    // Blanks may follow the value, but a second value or stray text may not.
    if (at_ != text_.size()) fail("text after the value");
    return v;
  }

private:
  [[noreturn]] void fail(const std::string &what) const {
    throw BadInput(name_ + ": not JSON at byte " + std::to_string(at_) + " (" + what + ")");
  }
  void blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  // The end of the text reads as '\0', which starts no value and matches no expected character, so
  // a text cut short ends in fail instead of a read past the end.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++at_;
  }
  void word(const char *w) {
    for (const char *p = w; *p; ++p) expect(*p);
  }

  JsonValue value() {
    blanks();
    JsonValue v;
    switch (peek()) {
    case '{':
      object(v);
      break;
    case '[':
      array(v);
      break;
    case '"':
      v.kind = JsonValue::Kind::String;
      v.text = string();
      break;
    case 't':
      word("true");
      v.kind = JsonValue::Kind::Bool;
      v.boolean = true;
      break;
    case 'f':
      word("false");
      v.kind = JsonValue::Kind::Bool;
      break;
    // The kind needs no setting, as a new JsonValue is already Null.
    case 'n':
      word("null");
      break;
    // Unknown characters and the end of the text land here too and fail as "expected a value".
    default:
      number(v);
    }
    return v;
  }

  void object(JsonValue &v) {
    v.kind = JsonValue::Kind::Object;
    expect('{');
    blanks();
    if (peek() == '}') {
      ++at_;
      return;
    }
    for (;;) {
      blanks();
      std::string key = string();
      blanks();
      expect(':');
      // A repeated key keeps its last value.
      v.members[key] = value();
      blanks();
      // After a comma the loop asks for another key, so a comma right before the closing brace
      // fails.
      if (peek() == ',') {
        ++at_;
        continue;
      }
      expect('}');
      return;
    }
  }

  void array(JsonValue &v) {
    v.kind = JsonValue::Kind::Array;
    expect('[');
    blanks();
    if (peek() == ']') {
      ++at_;
      return;
    }
    for (;;) {
      // A comma right before the closing bracket fails here, since ']' begins no value.
      v.items.push_back(value());
      blanks();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      expect(']');
      return;
    }
  }

  std::string string() {
    expect('"');
    std::string s;
    for (;;) {
      if (at_ >= text_.size()) fail("unterminated string");
      char c = text_[at_++];
      if (c == '"') return s;
      // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
      // taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c != '\\') {
        s.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) fail("unterminated escape");
      char e = text_[at_++];
      switch (e) {
      case '"':
      case '\\':
      case '/':
        s.push_back(e);
        break;
      case 'b':
        s.push_back('\b');
        break;
      case 'f':
        s.push_back('\f');
        break;
      case 'n':
        s.push_back('\n');
        break;
      case 'r':
        s.push_back('\r');
        break;
      case 't':
        s.push_back('\t');
        break;
      case 'u':
        unicode(s);
        break;
      default:
        fail("unknown escape");
      }
    }
  }

  // Reads four hex digits and writes the code as one to three bytes. For 00e9 the code is 233:
  // 0xC0 | 3 gives C3, and 0x80 | 0x29 gives A9.
  void unicode(std::string &s) {
    if (at_ + 4 > text_.size()) fail("short \\u escape");
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[at_++];
      unsigned d = (c >= '0' && c <= '9')   ? unsigned(c - '0')
                   : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10)
                   : (c >= 'A' && c <= 'F') ? unsigned(c - 'A' + 10)
                                            : 99u;
      // 99 cannot be a hex digit's value, so it marks any other character.
      if (d == 99u) fail("bad \\u escape");
      code = code * 16 + d;
    }
    if (code < 0x80) {
      s.push_back(static_cast<char>(code));
      return;
    }
    if (code < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (code >> 6)));
    } else {
      s.push_back(static_cast<char>(0xE0 | (code >> 12)));
      s.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    }
    s.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }

  void number(JsonValue &v) {
    const std::size_t begin = at_;
    if (peek() == '-') ++at_;
    auto digits = [&] {
      std::size_t from = at_;
      while (peek() >= '0' && peek() <= '9') ++at_;
      // False when no digit was read, which refuses "-", "1." and "1e".
      return at_ > from;
    };
    if (!digits()) fail("expected a value");
    if (peek() == '.') {
      ++at_;
      if (!digits()) fail("bad fraction");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) fail("bad exponent");
    }
    v.kind = JsonValue::Kind::Number;
    // The digits are kept beside the double so that a caller can read a large count without
    // rounding.
    v.text = text_.substr(begin, at_ - begin);
    v.number = std::strtod(v.text.c_str(), nullptr);
  }

  const std::string &text_;
  const std::string &name_;
  std::size_t at_ = 0;
};

}  // namespace

JsonValue parseJson(const std::string &text, const std::string &name) {
  return JsonParser(text, name).document();
}

}  // namespace recheck
