// stage1: the first-stage explorer. Enumerates the square-free words below the base density
// from the word in "save.txt" on, and records every block return in "first_res.txt".
//
// With --jobs N the same search runs on N threads (core/ParallelSearch.h): the same start-up
// and messages, the same "first_res.txt" byte for byte; its state is "save.txt.jobs", and each
// task's result lines wait in "first_res.parts" until they can be appended in order.
//
// With --plain-index (alone or with --jobs N) the same search runs with the plain square
// detector (core/PlainSquareIndex.h): the same files, messages and checkpoints, step for step,
// only slower. It is the second opinion of "run-chain --cross-check".
#include "BaseWords.h"
#include "Checkpoint.h"
#include "Explorer.h"
#include "JobsOption.h"
#include "ParallelSearch.h"
#include "PlainSquareIndex.h"
#include "Stage1Rules.h"
#include "TextFile.h"

using namespace words;

namespace {
constexpr const char *STATE_NAME = "save.txt.jobs";
constexpr const char *PARTS_NAME = "first_res.parts";

using FastIndex = SquareIndex<Stage1Traits>;
using PlainIndex = PlainSquareIndex<Stage1Traits>;

BaseWordSet base;                                   // the four base words
Stage1Search search;                                // word, square index and checkpoint clock
SearchState<Stage1Traits, PlainIndex> plainSearch;  // the same with --plain-index
TextFile results;                                   // "first_res.txt", open for the whole run

// Only a genuine fresh start empties the result list: length 2 and no elapsed time. A
// periodic save always stores at least 30000 ms, so a restart from one keeps the lines.
template <class Search> void openResults(const Search &loaded) {
  if (loaded.word.length == 2 && loaded.clock.loadedElapsed == 0) {
    openWrite(results, "first_res.txt");
    closeFile(results);
  }
  openAppend(results, "first_res.txt");
}

template <class Index> int runParallel(int jobs) {
  loadBaseWords(base);
  ParallelSearch<Stage1Profile, Stage1Traits, Index> parallel(
      jobs, {STATE_NAME, PARTS_NAME}, Stage1Profile::floorLength, [](TextFile &taskResults) {
        return Stage1Profile{base, taskResults};
      });
  if (stateExists(STATE_NAME)) {
    openAppend(results, "first_res.txt");
    parallel.resumeFromState(&results);
  } else {
    loadCheckpoint(parallel.firstState(), Stage1Profile::checkpointName,
                   Stage1Profile::floorLength);
    openResults(parallel.firstState());
    parallel.startFromCheckpoint(&results);
  }
  parallel.run();
  closeFile(results);
  return 0;
}

template <class Search> int runSequential(Search &s) {
  refuseOverParallelState(STATE_NAME, "stage1");
  loadBaseWords(base);
  s.index.prepareSquareIndex(s.word.letters);
  loadCheckpoint(s, Stage1Profile::checkpointName, Stage1Profile::floorLength);
  openResults(s);
  resumeClock(s.clock);
  Stage1Profile profile{base, results};
  explore(profile, s);
  closeFile(results);
  return 0;
}
}  // namespace

int main(int argc, char **argv) {
  const ExplorerOptions options = explorerOptions(argc, argv, "stage1");
  if (options.jobs > 0) {
    return options.plainIndex ? runParallel<PlainIndex>(options.jobs)
                              : runParallel<FastIndex>(options.jobs);
  }
  return options.plainIndex ? runSequential(plainSearch) : runSequential(search);
}
