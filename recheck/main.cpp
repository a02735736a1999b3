// recheck: recomputes a chain directory's verdicts by the search's rules and tells, item by
// item, whether the chain agrees.

#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "Recheck.h"

namespace {

const char *USAGE = "usage: recheck [--jobs N] [--split-depth A,B] DIR | --piece K/M [--jobs N] "
                    "DIR | --join [--jobs N] DIR\n";

// Returns the same status as bad input, so main can pass it straight on.
int usage() {
  std::cerr << USAGE;
  return 2;
}

// At most six digits are accepted, so stoi can neither overflow nor throw. A sign, a blank or an
// empty text fails the match, and value is then left as it was.
bool number(const std::string &text, int &value) {
  if (!std::regex_match(text, std::regex("[0-9]{1,6}"))) return false;
  value = std::stoi(text);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  recheck::RecheckOptions options;
  // hardware_concurrency may return 0 when the number is not known; one thread is then used.
  options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::smatch m;
    if (arg == "--help") {
      std::cout
          << USAGE
          << "Recomputes basecheck's verdicts, stage1's result list, the bound list and every "
             "seed's outcome\n"
             "and steps from the chain directory DIR, and prints one line per item: agrees, or the "
             "first\n"
             "difference. Exit 0: everything agrees; 1: something differs; 2: bad input.\n"
             "  --jobs N           threads (default: every core)\n"
             "  --piece K/M        run piece set K of M, writing DIR/.recheck/piece-K-of-M.txt\n"
             "  --join             check that the piece sets cover every search, join them and "
             "compare\n"
             "  --split-depth A,B  first-stage words of A letters, second-stage words of B letters "
             "after\n"
             "                     the seed become pieces (default 6144,8192)\n"
             "  --timings          the phases' times and the threads' idle share on stderr\n"
             "The manual: man recheck (man/recheck.1 in the source tree).\n";
      return 0;
    }
    // An option that needs a value but comes last fails its i + 1 test, falls through to the
    // branch for unknown options and ends in the usage message.
    if (arg == "--jobs" && i + 1 < argc) {
      if (!number(argv[++i], options.jobs) || options.jobs < 1) return usage();
    } else if (arg == "--piece" && i + 1 < argc) {
      // Needs a named string: m holds iterators into it, which must stay valid until both numbers
      // are taken out.
      const std::string value = argv[++i];
      if (!std::regex_match(value, m, std::regex("([0-9]{1,6})/([0-9]{1,6})"))) return usage();
      options.mode = recheck::RecheckOptions::Mode::Piece;
      options.pieceSet = std::stoi(m[1]);
      options.pieceCount = std::stoi(m[2]);
      // Sets are numbered from 1, so 1/4 to 4/4 pass while 0/4 and 5/4 do not. A count of 0 fails
      // too, as no set from 1 up fits in it.
      if (options.pieceSet < 1 || options.pieceSet > options.pieceCount) return usage();
    } else if (arg == "--timings") {
      options.timings = true;
    } else if (arg == "--join") {
      // The mode is a single setting: when --piece and --join are both given, the later one
      // decides.
      options.mode = recheck::RecheckOptions::Mode::Join;
    } else if (arg == "--split-depth" && i + 1 < argc) {
      const std::string value = argv[++i];
      if (!std::regex_match(value, m, std::regex("([0-9]{1,6}),([0-9]{1,6})"))) return usage();
      options.splitFirst = std::stoi(m[1]);
      options.splitSecond = std::stoi(m[2]);
    } else if (!arg.empty() && arg[0] == '-') {
      // A directory whose name begins with a dash is taken for an option; written as ./-name it is
      // accepted.
      return usage();
    } else if (options.dir.empty()) {
      options.dir = arg;
    } else {
      // Only one directory is allowed, and options may stand before or after it.
      return usage();
    }
  }
  if (options.dir.empty()) return usage();
  return recheck::runRecheck(options, std::cout, std::cerr);
}
