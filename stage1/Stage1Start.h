// The start-up and end of stage1 around a parallel search, shared by its two parallel forms:
// threads (stage1 --jobs N) and MPI processes (stage1-mpi). The search object loads the
// checkpoint or resumes its saved state, runs, and merges the result lines into
// "first_res.txt".
#pragma once

#include "Stage1Files.h"
#include "Stage1Rules.h"
#include "engine/BaseWords.h"
#include "engine/CheckpointFile.h"
#include "engine/ExplorerOptions.h"
#include "engine/PlainSquareIndex.h"
#include "engine/StepCount.h"
#include "files/EndReport.h"
#include "files/TextFile.h"
#include "parallel/TaskBook.h"
#include "parallel/TaskFiles.h"
#include "parallel/ThreadSearch.h"

namespace words::stage1 {

using FastIndex = SquareIndex<Stage1Traits>;
using PlainIndex = PlainSquareIndex<Stage1Traits>;

inline BaseWordSet base;  // the four base words
inline TextFile results;  // "first_res.txt", open for the whole run

// The rules of a worker, whose result lines go to its task's file.
inline Stage1Profile workerRules(TextFile &taskResults) { return Stage1Profile{base, taskResults}; }

template <class Search> void openResults(const Search &loaded) {
  if (freshStart(loaded)) {
    openWrite(results, "first_res.txt");
    closeFile(results);
  }
  openAppend(results, "first_res.txt");
}

// The steps the search made before the checkpoint just loaded: a fresh start is step 0.
template <class Search> std::int64_t stepsBeforeLoaded(const Search &loaded) {
  return stepsBeforeCheckpoint(Stage1Profile::checkpointName, freshStart(loaded)
                                                                  ? CheckpointStart::FreshStart
                                                                  : CheckpointStart::Resumed);
}

// The search on one thread, after the base words: the index prepared over the word, then the
// checkpoint loaded into it with the steps made before it (searchcount starts the same way).
template <class Search> void loadSequential(Search &s) {
  s.index.prepareSquareIndex(s.word.letters);
  loadCheckpoint(s, Stage1Profile::checkpointName, Stage1Profile::floorLength);
  s.stepsBefore = stepsBeforeLoaded(s);
}

// The normal end: the result list closed, then the end report with its digest and the steps
// of the whole search.
inline void endRun(std::int64_t steps) {
  closeFile(results);
  writeEndReport("stage1", {"first_res.txt"}, {stepsLine(steps)});
}

// After the base words: the saved parallel state if there is one, the checkpoint otherwise;
// then the whole search. The end report is written before the state is removed, so that a
// stop between the two still leaves it.
template <class Parallel> int runParallel(Parallel &parallel) {
  if (stateExists(STATE_NAME)) {
    openAppend(results, "first_res.txt");
    parallel.resumeFromState(&results);
  } else {
    loadCheckpoint(parallel.firstState(), Stage1Profile::checkpointName,
                   Stage1Profile::floorLength);
    checkOwnResultList("first_res.txt");  // before a fresh start empties it
    openResults(parallel.firstState());
    parallel.startFromCheckpoint(&results, stepsBeforeLoaded(parallel.firstState()));
  }
  parallel.run([&parallel] { endRun(parallel.totalSteps()); });
  return 0;
}

// The search on `jobs` threads.
template <class Index> int runThreads(int jobs) {
  loadBaseWords(base);
  ThreadSearch<Stage1Profile, Stage1Traits, Index> parallel(
      jobs, PARALLEL_FILES, Stage1Profile::floorLength, workerRules);
  return runParallel(parallel);
}

}  // namespace words::stage1
