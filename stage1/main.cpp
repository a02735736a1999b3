// stage1: the first-stage explorer. Enumerates the square-free words below the base density
// from the word in "save.txt" on, and records every block return in "first_res.txt".
//
// With --jobs N the same search runs on N threads (core/parallel/ThreadSearch.h): the same
// start-up and messages, the same "first_res.txt" byte for byte; its state is "save.txt.jobs", and
// each task's result lines wait in "first_res.parts" until they can be appended in order.
//
// With --plain-index (alone or with --jobs N) the same search runs with the plain square
// detector (core/engine/PlainSquareIndex.h): the same files, messages and checkpoints, step for
// step, only slower. It is the second opinion of "run-chain --cross-check".
#include "Stage1Rules.h"
#include "Stage1Start.h"
#include "engine/BaseWords.h"
#include "engine/CheckpointSave.h"
#include "engine/Explorer.h"
#include "engine/ExplorerOptions.h"
#include "engine/PlainSquareIndex.h"
#include "files/EndReport.h"
#include "files/TextFile.h"

using namespace words;
using namespace words::stage1;

namespace {

Stage1Search search;                                // word, square index and checkpoint clock
SearchState<Stage1Traits, PlainIndex> plainSearch;  // the same with --plain-index

const ProgramHelp HELP = explorerHelp(
    "stage1", "The first-stage explorer: from save.txt on, block returns into first_res.txt.");

template <class Search> int runSequential(Search &s) {
  refuseOverParallelState(STATE_NAME, "stage1");
  loadBaseWords(base);
  loadSequential(s);
  openResults(s);
  resumeClock(s.clock);
  Stage1Profile profile{base, results};
  explore(profile, s);
  endRun(searchSteps(s));
  return 0;
}
}  // namespace

int main(int argc, char **argv) {
  if (answersHelpOrVersion(argc, argv, HELP)) return 0;
  const ExplorerOptions options = explorerOptions(argc, argv, HELP);
  clearEndReport("stage1");
  if (options.jobs > 0) {
    return options.plainIndex ? runThreads<PlainIndex>(options.jobs)
                              : runThreads<FastIndex>(options.jobs);
  }
  return options.plainIndex ? runSequential(plainSearch) : runSequential(search);
}
