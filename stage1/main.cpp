// stage1: the first-stage explorer. Enumerates the square-free words below the base density
// from the word in "save.txt" on, and records every block return in "first_res.txt".
//
// With --jobs N the same search runs on N threads (core/ParallelSearch.h): the same start-up
// and messages, the same "first_res.txt" byte for byte; its state is "save.txt.jobs", and each
// task's result lines wait in "first_res.parts" until they can be appended in order.
#include "BaseWords.h"
#include "Checkpoint.h"
#include "Explorer.h"
#include "JobsOption.h"
#include "ParallelSearch.h"
#include "Stage1Rules.h"
#include "TextFile.h"

using namespace words;

namespace {
constexpr const char *STATE_NAME = "save.txt.jobs";
constexpr const char *PARTS_NAME = "first_res.parts";

BaseWordSet base;     // the four base words
Stage1Search search;  // word, square index and checkpoint clock
TextFile results;     // "first_res.txt", open for the whole run

// Only a genuine fresh start empties the result list: length 2 and no elapsed time. A
// periodic save always stores at least 30000 ms, so a restart from one keeps the lines.
void openResults(const Stage1Search &loaded) {
  if (loaded.word.length == 2 && loaded.clock.loadedElapsed == 0) {
    openWrite(results, "first_res.txt");
    closeFile(results);
  }
  openAppend(results, "first_res.txt");
}

int runParallel(int jobs) {
  loadBaseWords(base);
  ParallelSearch<Stage1Profile, Stage1Traits> parallel(
      jobs, {STATE_NAME, PARTS_NAME}, Stage1Profile::floorLength,
      [](TextFile &taskResults) { return Stage1Profile{base, taskResults}; });
  if (stateExists(STATE_NAME)) {
    openAppend(results, "first_res.txt");
    parallel.resumeFromState(&results);
  } else {
    loadCheckpoint(parallel.firstState(), Stage1Profile::checkpointName, Stage1Profile::floorLength);
    openResults(parallel.firstState());
    parallel.startFromCheckpoint(&results);
  }
  parallel.run();
  closeFile(results);
  return 0;
}
}  // namespace

int main(int argc, char **argv) {
  const int jobs = jobsOption(argc, argv, "stage1");
  if (jobs > 0) return runParallel(jobs);
  refuseOverParallelState(STATE_NAME, "stage1");
  loadBaseWords(base);
  search.index.prepareSquareIndex(search.word.letters);
  loadCheckpoint(search, Stage1Profile::checkpointName, Stage1Profile::floorLength);
  openResults(search);
  resumeClock(search.clock);
  Stage1Profile profile{base, results};
  explore(profile, search);
  closeFile(results);
  return 0;
}
