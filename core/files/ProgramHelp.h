// What every program answers about itself without touching a file: `--help` (its usage line,
// a line on what it does, one line per option, where its manual page is) and `--version` (the
// version of the build, the one the chain driver records), and the usage line of a wrong call.
#pragma once

#include <string>
#include <vector>

namespace words {

// The version of this build as "git describe" gave it, or "unknown": defined in the source
// that the build step writing build-info.txt generates with it, so the two never differ.
extern const char *const BUILD_VERSION;

struct OptionHelp {
  const char *option;   // "--jobs N"
  const char *meaning;  // one line
};

struct ProgramHelp {
  const char *name;                 // "stage1"
  const char *arguments;            // what the usage line names after the program ("" for none)
  const char *summary;              // what the program does, one line
  std::vector<OptionHelp> options;  // its own options; --help and --version are added
};

// "usage: NAME ARGUMENTS" ("usage: NAME" for a program without arguments).
std::string usageLine(const ProgramHelp &help);

// Prints the usage line where `speaks` (the one rank that talks for an MPI job) and ends the
// program with exit status 2.
[[noreturn]] void refuseCall(const ProgramHelp &help, bool speaks = true);

// "--help" or "--version" as the only argument: prints the help or the line "NAME VERSION"
// where `speaks` and tells true, and the program ends with exit status 0 having read and
// written no file. Any other call tells false.
bool answersHelpOrVersion(int argc, char **argv, const ProgramHelp &help, bool speaks = true);

// For a program that takes no argument: "--help" or "--version" answered as above (true), any
// other argument refused with the usage line (exit status 2); false with no argument.
bool answersWithoutArguments(int argc, char **argv, const ProgramHelp &help);

}  // namespace words
