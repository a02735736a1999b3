// stage2: the second-stage explorer. Enumerates every square-free continuation of the seed in
// "save1.txt" whose letters a after the seed stay below the bound built from "fres.txt", and
// prunes the continuations that return to two base words dense enough in a. "first_res.txt"
// is held open, unwritten, for the whole run, so no other program of the search can change it
// meanwhile.
//
// With --jobs N the same search runs on N threads (core/parallel/ThreadSearch.h), with the same
// start-up and messages; its state is "save1.txt.jobs".
//
// With --plain-index (alone or with --jobs N) the same search runs with the plain square
// detector (core/engine/PlainSquareIndex.h): the same files, messages and checkpoints, step for
// step, only slower. It is the second opinion of "run-chain --cross-check".
#include "BoundTable.h"
#include "Stage2Rules.h"
#include "Stage2Start.h"
#include "engine/BaseWords.h"
#include "engine/CheckpointSave.h"
#include "engine/Explorer.h"
#include "engine/ExplorerOptions.h"
#include "engine/PlainSquareIndex.h"
#include "files/EndReport.h"
#include "files/TextFile.h"

using namespace words;
using namespace words::stage2;

namespace {
Stage2Search search;                                // word, square index and checkpoint clock
SearchState<Stage2Traits, PlainIndex> plainSearch;  // the same with --plain-index

const ProgramHelp HELP = explorerHelp(
    "stage2", "The second-stage explorer: the seed in save1.txt under the bounds of fres.txt.");

template <class Search> int runSequential(Search &s) {
  refuseOverParallelState(STATE_NAME, "stage2");
  startUp();
  loadSequential(s);
  resumeClock(s.clock);
  Stage2Profile profile{base, bounds};
  explore(profile, s);
  endRun(searchSteps(s));
  return 0;
}
}  // namespace

int main(int argc, char **argv) {
  if (answersHelpOrVersion(argc, argv, HELP)) return 0;
  const ExplorerOptions options = explorerOptions(argc, argv, HELP);
  clearEndReport("stage2");
  if (options.jobs > 0) {
    return options.plainIndex ? runThreads<PlainIndex>(options.jobs)
                              : runThreads<FastIndex>(options.jobs);
  }
  return options.plainIndex ? runSequential(plainSearch) : runSequential(search);
}
