// The start-up and end of stage2 around a parallel search, shared by its two parallel forms:
// threads (stage2 --jobs N) and MPI processes (stage2-mpi). The program's own start-up comes
// first (base words, bound table, the result list held open), then the search object loads
// the seed's checkpoint or resumes its saved state, and runs.
#pragma once

#include "BoundTable.h"
#include "Stage2Files.h"
#include "Stage2Rules.h"
#include "engine/BaseWords.h"
#include "engine/CheckpointFile.h"
#include "engine/ExplorerOptions.h"
#include "engine/PlainSquareIndex.h"
#include "engine/StepCount.h"
#include "engine/TwoBlocks.h"
#include "files/EndReport.h"
#include "files/TextFile.h"
#include "parallel/TaskBook.h"
#include "parallel/ThreadSearch.h"

namespace words::stage2 {

using FastIndex = SquareIndex<Stage2Traits>;
using PlainIndex = PlainSquareIndex<Stage2Traits>;

inline BaseWordSet base;   // the four base words
inline BoundTable bounds;  // per-length bound of the letters a after the seed
inline TextFile results;   // "first_res.txt", open and unwritten for the whole run

inline Stage2Profile workerRules(TextFile &) { return Stage2Profile{base, bounds}; }

// The program's start-up before the search: the base words, the bound table, and the result
// list held open so that no other program of the search changes it meanwhile.
inline void startUp() {
  loadBaseWords(base);
  buildBoundTable(bounds);
  openAppend(results, "first_res.txt");
}

// The steps the search made before the checkpoint just loaded: a seed as seedmake writes it
// (the two base words and the open position, no time) is step 0 when it has no side file.
template <class Search> std::int64_t stepsBeforeLoaded(const Search &loaded) {
  const bool seed = loaded.word.length == TWO_BLOCKS + 1 && loaded.clock.loadedElapsed == 0;
  return stepsBeforeCheckpoint(Stage2Profile::checkpointName,
                               seed ? CheckpointStart::NewSeed : CheckpointStart::Resumed);
}

// The search on one thread, after startUp: the index prepared over the word, then the seed's
// checkpoint loaded into it with the steps made before it (searchcount starts the same way).
template <class Search> void loadSequential(Search &s) {
  s.index.prepareSquareIndex(s.word.letters);
  loadCheckpoint(s, Stage2Profile::checkpointName, Stage2Profile::floorLength);
  s.stepsBefore = stepsBeforeLoaded(s);
}

// The normal end: the result list closed, then the end report with the steps of the whole
// search.
inline void endRun(std::int64_t steps) {
  closeFile(results);
  writeEndReport("stage2", {}, {stepsLine(steps)});
}

// After startUp: the saved parallel state if there is one, the seed's checkpoint otherwise;
// then the whole search. The end report is written before the state is removed, so that a
// stop between the two still leaves it.
template <class Parallel> int runParallel(Parallel &parallel) {
  if (stateExists(STATE_NAME)) {
    parallel.resumeFromState(nullptr);
  } else {
    loadCheckpoint(parallel.firstState(), Stage2Profile::checkpointName,
                   Stage2Profile::floorLength);
    parallel.startFromCheckpoint(nullptr, stepsBeforeLoaded(parallel.firstState()));
  }
  parallel.run([&parallel] { endRun(parallel.totalSteps()); });
  return 0;
}

// The search on `jobs` threads.
template <class Index> int runThreads(int jobs) {
  startUp();
  ThreadSearch<Stage2Profile, Stage2Traits, Index> parallel(
      jobs, PARALLEL_FILES, Stage2Profile::floorLength, workerRules);
  return runParallel(parallel);
}

}  // namespace words::stage2
