// The options of the explorers: `--jobs N` runs the search on N worker threads. Without it a
// program runs as it always has, on one thread, except that it refuses to start over the saved
// state of a parallel run, which only the parallel search may resume. `--plain-index` runs the
// same search with the plain square detector (core/engine/PlainSquareIndex.h), as a second opinion.
#pragma once

#include "files/ProgramHelp.h"

namespace words {

constexpr int MAX_JOBS = 512;

struct ExplorerOptions {
  int jobs = 0;             // 0: the search on one thread, as without --jobs
  bool plainIndex = false;  // the plain square detector in place of the fast one
};

// An explorer's help: "usage: PROGRAM [--jobs N] [--plain-index]", `summary`, its options.
ProgramHelp explorerHelp(const char *program, const char *summary);

// "--jobs N" with 1 <= N <= MAX_JOBS and "--plain-index", each at most once, in either order.
// Anything else prints the usage line of `help` and ends the program with exit status 2.
ExplorerOptions explorerOptions(int argc, char **argv, const ProgramHelp &help);

// An MPI program's help: "usage: PROGRAM [--plain-index]", `summary`, its option.
ProgramHelp mpiHelp(const char *program, const char *summary);

// The options of the MPI programs: "--plain-index" at most once, told by the result. Anything
// else ends the program with exit status 2, after the usage line of `help` where `speaks` (the
// one rank that talks for the job).
bool plainIndexOption(int argc, char **argv, const ProgramHelp &help, bool speaks);

// A file (or anything else) of that name exists.
bool stateExists(const char *name);

// Without --jobs: a parallel run's state in the directory prints
// "STATE holds a parallel run: resume it with PROGRAM --jobs N" and ends with exit status 1.
void refuseOverParallelState(const char *stateName, const char *program);

}  // namespace words
