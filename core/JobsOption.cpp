#include "JobsOption.h"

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

}  // namespace

ExplorerOptions explorerOptions(int argc, char **argv, const char *program) {
  ExplorerOptions options;
  bool jobsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plain-index" && !options.plainIndex) {
      options.plainIndex = true;
    } else if (arg == "--jobs" && !jobsGiven && i + 1 < argc) {
      const ParsedInteger jobs = parseInteger(argv[++i]);
      if (jobs.errorPosition != 0 || jobs.value < 1 || jobs.value > MAX_JOBS) usage(program);
      options.jobs = jobs.value;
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
