#pragma once
// A small reader of JSON texts: enough to find the chain record's programs and their fields.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace recheck {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's value; a number's digits as written
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  const JsonValue *member(const std::string &name) const;
};

// Throws BadInput naming `name` and the byte offset when the text is not one JSON value.
JsonValue parseJson(const std::string &text, const std::string &name);

}  // namespace recheck
