// The options of the explorers: `--jobs N` runs the search on N worker threads. Without it a
// program runs as it always has, on one thread, except that it refuses to start over the saved
// state of a parallel run, which only the parallel search may resume. `--plain-index` runs the
// same search with the plain square detector (core/PlainSquareIndex.h), as a second opinion.
#pragma once

namespace words {

constexpr int MAX_JOBS = 512;

struct ExplorerOptions {
  int jobs = 0;             // 0: the search on one thread, as without --jobs
  bool plainIndex = false;  // the plain square detector in place of the fast one
};

// "--jobs N" with 1 <= N <= MAX_JOBS and "--plain-index", each at most once, in either order.
// Anything else prints "usage: PROGRAM [--jobs N] [--plain-index]" and ends the program with
// exit status 2.
ExplorerOptions explorerOptions(int argc, char **argv, const char *program);

// The options of the MPI programs: "--plain-index" at most once, told by the result. Anything
// else ends the program with exit status 2, after the line "usage: PROGRAM [--plain-index]"
// where `speaks` (the one rank that talks for the job).
bool plainIndexOption(int argc, char **argv, const char *program, bool speaks);

// A file (or anything else) of that name exists.
bool stateExists(const char *name);

// Without --jobs: a parallel run's state in the directory prints
// "STATE holds a parallel run: resume it with PROGRAM --jobs N" and ends with exit status 1.
void refuseOverParallelState(const char *stateName, const char *program);

}  // namespace words
