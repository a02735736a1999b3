/*
 * Turns command-line arguments into option values and ends the process with status 2 at the first
 * argument that does not fit, so a caller that gets a result back holds checked values. A separate
 * check ends with status 1 when a saved state of the given name is there.
 */
#include "JobsOption.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "TextFile.h"

namespace words {

namespace {

[[noreturn]] void usage(const char *program) {
  TextFile &out = consoleOut();
  writeText(out, std::string("usage: ") + program + " [--jobs N] [--plain-index]");
  writeLineEnd(out);
  std::exit(2);
}

// A worker count: plain decimal digits, 1 to MAX_JOBS (no sign, blank, prefix or other base).
int jobsCount(const std::string &text, const char *program) {
  // Three digits at most keep std::stoi from overflowing, and refusing a leading 0 rules out both
  // "0" and "08". "513" passes here and is turned down by the MAX_JOBS test.
  const bool digits =
      !text.empty() && text.size() <= 3 && text[0] != '0' &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) usage(program);
  const int jobs = std::stoi(text);
  if (jobs > MAX_JOBS) usage(program);
  return jobs;
}

}  // namespace

ExplorerOptions explorerOptions(int argc, char **argv, const char *program) {
  ExplorerOptions options;
  bool jobsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plain-index" && !options.plainIndex) {
      options.plainIndex = true;
    } else if (arg == "--jobs" && !jobsGiven && i + 1 < argc) {
      // The increment consumes the number as well, so the loop does not see it as an option. In
      // "--jobs --plain-index" the second word is taken as the number and refused.
      options.jobs = jobsCount(argv[++i], program);
      jobsGiven = true;
    } else {
      usage(program);
    }
  }
  return options;
}

bool plainIndexOption(int argc, char **argv, const char *program, bool speaks) {
  if (argc == 1) return false;
  if (argc == 2 && std::string(argv[1]) == "--plain-index") return true;
  if (speaks) {
    TextFile &out = consoleOut();
    writeText(out, std::string("usage: ") + program + " [--plain-index]");
    writeLineEnd(out);
  }
  std::exit(2);
}

bool stateExists(const char *name) {
  struct stat info {};
  return ::lstat(name, &info) == 0;
}

void refuseOverParallelState(const char *stateName, const char *program) {
  if (!stateExists(stateName)) return;
  TextFile &out = consoleOut();
  writeText(out, std::string(stateName) + " holds a parallel run: resume it with " + program +
                     " --jobs N");
  writeLineEnd(out);
  std::exit(1);
}

}  // namespace words
