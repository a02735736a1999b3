/*
 * Turns the command line into search options and guards the saved state of a parallel run. Parsing
 * goes through the arguments once and refuses the call at the first that is unknown, repeated or
 * lacks its value. The check for existing state is a separate call, meant for a run without
 * --jobs.
 */
#include "engine/ExplorerOptions.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "files/TextFile.h"

namespace words {

namespace {

static_assert(MAX_JOBS == 512, "the help of --jobs names the limit");

constexpr OptionHelp PLAIN_INDEX_HELP = {"--plain-index",
                                         "the same search with the plain square detector (slower)"};

// A worker count: plain decimal digits, 1 to MAX_JOBS (no sign, blank, prefix or other base).
int jobsCount(const std::string &text, const ProgramHelp &help) {
  // At most three digits and no leading zero keep stoi from overflowing: 999 passes here and fails
  // the MAX_JOBS test below, while 0 and 007 are refused here.
  const bool digits =
      !text.empty() && text.size() <= 3 && text[0] != '0' &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) refuseCall(help);
  const int jobs = std::stoi(text);
  if (jobs > MAX_JOBS) refuseCall(help);
  return jobs;
}

}  // namespace

ProgramHelp explorerHelp(const char *program, const char *summary) {
  return {program,
          "[--jobs N] [--plain-index]",
          summary,
          {{"--jobs N", "the same search on N worker threads (1 to 512)"}, PLAIN_INDEX_HELP}};
}

ProgramHelp mpiHelp(const char *program, const char *summary) {
  return {program, "[--plain-index]", summary, {PLAIN_INDEX_HELP}};
}

ExplorerOptions explorerOptions(int argc, char **argv, const ProgramHelp &help) {
  ExplorerOptions options;
  bool jobsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plain-index" && !options.plainIndex) {
      options.plainIndex = true;
    } else if (arg == "--jobs" && !jobsGiven && i + 1 < argc) {
      // The increment consumes the number, so the loop does not take it for an option.
      options.jobs = jobsCount(argv[++i], help);
      jobsGiven = true;
    } else {
      refuseCall(help);
    }
  }
  return options;
}

bool plainIndexOption(int argc, char **argv, const ProgramHelp &help, bool speaks) {
  if (argc == 1) return false;
  if (argc == 2 && std::string(argv[1]) == "--plain-index") return true;
  refuseCall(help, speaks);
}

bool stateExists(const char *name) {
  // lstat does not follow links, so even a dangling link counts as existing.
  struct stat info {};
  return ::lstat(name, &info) == 0;
}

void refuseOverParallelState(const char *stateName, const char *program) {
  if (!stateExists(stateName)) return;
  TextFile &out = consoleOut();
  writeText(out, std::string(stateName) + " holds a parallel run: resume it with " + program +
                     " --jobs N");
  // The line end hands the text to the console before the exit.
  writeLineEnd(out);
  std::exit(1);
}

}  // namespace words
