#include "JobsOption.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "TextFile.h"

namespace words {

namespace {

[[noreturn]] void usage(const char *program) {
  TextFile &out = consoleOut();
  writeText(out, std::string("usage: ") + program + " [--jobs N]");
  writeLineEnd(out);
  std::exit(2);
}

}  // namespace

int jobsOption(int argc, char **argv, const char *program) {
  if (argc == 1) return 0;
  if (argc != 3 || std::string(argv[1]) != "--jobs") usage(program);
  const ParsedInteger jobs = parseInteger(argv[2]);
  if (jobs.errorPosition != 0 || jobs.value < 1 || jobs.value > MAX_JOBS) usage(program);
  return jobs.value;
}

bool stateExists(const char *name) {
  struct stat info {};
  return ::lstat(name, &info) == 0;
}

void refuseOverParallelState(const char *stateName, const char *program) {
  if (!stateExists(stateName)) return;
  TextFile &out = consoleOut();
  writeText(out, std::string(stateName) + " holds a parallel run: resume it with " + program + " --jobs N");
  writeLineEnd(out);
  std::exit(1);
}

}  // namespace words
