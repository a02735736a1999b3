// stage2: the second-stage explorer. Enumerates every square-free continuation of the seed in
// "save1.txt" whose letters a after the seed stay below the bound built from "fres.txt", and
// prunes the continuations that return to two base words dense enough in a. "first_res.txt"
// is held open, unwritten, for the whole run, so no other program of the search can change it
// meanwhile.
//
// With --jobs N the same search runs on N threads (core/ParallelSearch.h), with the same
// start-up and messages; its state is "save1.txt.jobs".
#include "BaseWords.h"
#include "BoundTable.h"
#include "Checkpoint.h"
#include "Explorer.h"
#include "JobsOption.h"
#include "ParallelSearch.h"
#include "Stage2Rules.h"
#include "TextFile.h"

using namespace words;

namespace {
constexpr const char *STATE_NAME = "save1.txt.jobs";

BaseWordSet base;     // the four base words
BoundTable bounds;    // per-length bound of the letters a after the seed
Stage2Search search;  // word, square index and checkpoint clock
TextFile results;     // "first_res.txt", open and unwritten for the whole run

int runParallel(int jobs) {
  loadBaseWords(base);
  buildBoundTable(bounds);
  openAppend(results, "first_res.txt");
  ParallelSearch<Stage2Profile, Stage2Traits> parallel(
      jobs, {STATE_NAME, nullptr}, Stage2Profile::floorLength,
      [](TextFile &) { return Stage2Profile{base, bounds}; });
  if (stateExists(STATE_NAME)) {
    parallel.resumeFromState(nullptr);
  } else {
    loadCheckpoint(parallel.firstState(), Stage2Profile::checkpointName, Stage2Profile::floorLength);
    parallel.startFromCheckpoint(nullptr);
  }
  parallel.run();
  closeFile(results);
  return 0;
}
}  // namespace

int main(int argc, char **argv) {
  const int jobs = jobsOption(argc, argv, "stage2");
  if (jobs > 0) return runParallel(jobs);
  refuseOverParallelState(STATE_NAME, "stage2");
  loadBaseWords(base);
  buildBoundTable(bounds);
  openAppend(results, "first_res.txt");
  search.index.prepareSquareIndex(search.word.letters);
  loadCheckpoint(search, Stage2Profile::checkpointName, Stage2Profile::floorLength);
  resumeClock(search.clock);
  Stage2Profile profile{base, bounds};
  explore(profile, search);
  closeFile(results);
  return 0;
}
