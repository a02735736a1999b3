// Shared by the fuzz targets: a private scratch directory that becomes the working directory
// (the readers open their files by name), whole-file writes, and the outcome of one reader
// call: ended normally, or stopped with a run-time error code or a halt message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/TextFile.h"

namespace fuzzing {

// The private scratch directory, made on first use; the target's files live there.
const std::string &scratchDirectory();
// The absolute path of `name` in it.
std::string scratchPath(const char *name);

// Makes the scratch directory the working directory for the readers that open their files by
// a bare name, and goes back to the old one afterwards (libFuzzer names its corpus relatively).
class InScratchDirectory {
public:
  InScratchDirectory();
  ~InScratchDirectory();
  InScratchDirectory(const InScratchDirectory &) = delete;
  InScratchDirectory &operator=(const InScratchDirectory &) = delete;

private:
  int previous_;
};

// Replaces `name` in the scratch directory with exactly these bytes.
void writeWhole(const char *name, std::string_view bytes);
void removeFile(const char *name);

struct Outcome {
  bool stopped = false;
  std::int32_t code = 0;  // run-time error code, or -1 for a halt
  std::string message;    // the halt's message
  std::uint32_t place = 0;
};

inline Outcome runCatching(const std::function<void()> &body) {
  Outcome outcome;
  try {
    body();
  } catch (const words::FuzzStop &stop) {
    outcome.stopped = true;
    outcome.code = stop.code;
    outcome.message = stop.message;
    outcome.place = stop.place;
  }
  return outcome;
}

inline std::string describe(const Outcome &o) {
  if (!o.stopped) return "normal end";
  if (o.code < 0) return "halt \"" + o.message + "\"";
  return "run-time error " + std::to_string(o.code);
}

// A broken property: prints it and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string &what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
  std::abort();
}

inline void require(bool holds, const std::string &what) {
  if (!holds) fail(what);
}

// The text of a file as the readers see it: everything before the first byte 26.
inline std::string_view textOf(std::string_view bytes) {
  const std::size_t end = bytes.find('\x1a');
  return end == std::string_view::npos ? bytes : bytes.substr(0, end);
}

// The lines of a result list's text (textOf) as resultsort reads them, the plain model: a line
// ends before CR LF, before a lone LF or at the end of the text; a lone CR is dropped.
inline std::vector<std::string> resultLinesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      ++i;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.push_back(line);
      line.clear();
      i += 2;
    } else {
      if (c != '\r') line.push_back(c);
      ++i;
    }
  }
  if (i > 0 && (text.back() != '\n')) lines.push_back(line);
  return lines;
}

}  // namespace fuzzing
