// searchcount: runs a whole stage1 or stage2 search in the current directory, exactly as the
// program does, and prints its size: steps, cuts (block or seed returns) and the longest word.
// It writes no checkpoint (the clock stands still) and records stage1's block returns in
// "searchcount_res.txt" instead of "first_res.txt".
//
// Steps are counted without touching the loop: the loop calls the save routine every 1000th
// step, and each call reads the clock once, so steps = 1000 * clock reads + the step counter.
// With --jobs N it runs the parallel search instead, which counts the steps of its workers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Stage1Rules.h"
#include "Stage1Start.h"
#include "Stage2Rules.h"
#include "Stage2Start.h"
#include "engine/CheckpointClock.h"
#include "engine/CheckpointFile.h"
#include "engine/Explorer.h"
#include "files/Platform.h"
#include "files/TextFile.h"
#include "parallel/ThreadSearch.h"

using namespace words;

namespace {

long long clockReads = 0;  // clock reads since the search began
std::uint32_t stillClock() {
  ++clockReads;
  return 0;
}

// Counts the cuts of the program's own rule.
template <class Rules> struct Counting : Rules {
  long long cutCount = 0;
  template <class State> bool cuts(const State &s, std::int32_t n) {
    const bool cut = Rules::cuts(s, n);
    cutCount += cut;
    return cut;
  }
};

template <class Profile, class State> void report(const char *what, Profile &profile, State &s) {
  clockReads = 0;
  explore(profile, s);
  const long long steps = 1000 * clockReads + s.stepCounter;
  std::printf("%s: %lld steps, %lld cuts, longest word %d, final length %d\n", what, steps,
              profile.cutCount, s.word.maxLength, s.word.length);
}

Stage1Search search1;
Stage2Search search2;
TextFile results;  // "searchcount_res.txt": stage1's block returns

}  // namespace

// The same search on `jobs` threads: the parallel search counts its own steps; its state and
// task results go to "searchcount.jobs" and "searchcount.parts" (no save is ever due).
template <class Rules, class Traits>
void reportParallel(const char *what, int jobs, std::int32_t floor, TextFile *list,
                    typename ThreadSearch<Rules, Traits>::MakeRules make) {
  ThreadSearch<Rules, Traits> parallel(
      jobs, {"searchcount.jobs", list ? "searchcount.parts" : nullptr}, floor, make);
  loadCheckpoint(parallel.firstState(), Rules::checkpointName, floor);
  parallel.startFromCheckpoint(list, 0);
  parallel.run();
  std::printf("%s on %d threads: %lld steps, %lld tasks cut off\n", what, jobs,
              static_cast<long long>(parallel.steps()), static_cast<long long>(parallel.splits()));
}

int main(int argc, char **argv) {
  const bool known =
      argc >= 2 && (std::strcmp(argv[1], "stage1") == 0 || std::strcmp(argv[1], "stage2") == 0);
  const int jobs = argc == 4 && std::strcmp(argv[2], "--jobs") == 0 ? std::atoi(argv[3]) : 0;
  if (!known || (argc != 2 && jobs <= 0)) {
    std::fprintf(stderr, "usage: searchcount stage1|stage2 [--jobs N]\n");
    return 2;
  }
  setTickSource(stillClock);
  // The programs' own start-up (base words; for stage2 the bound table and the result list
  // held open), then their rules.
  if (std::strcmp(argv[1], "stage1") == 0) {
    loadBaseWords(stage1::base);
    if (jobs > 0) {
      openWrite(results, "searchcount_res.txt");
      reportParallel<Stage1Profile, Stage1Traits>("stage1", jobs, Stage1Profile::floorLength,
                                                  &results, stage1::workerRules);
    } else {
      stage1::loadSequential(search1);
      openWrite(results, "searchcount_res.txt");
      resumeClock(search1.clock);
      Counting<Stage1Profile> profile{stage1::workerRules(results)};
      report("stage1", profile, search1);
    }
    closeFile(results);
    return 0;
  }
  stage2::startUp();
  if (jobs > 0) {
    reportParallel<Stage2Profile, Stage2Traits>("stage2", jobs, Stage2Profile::floorLength, nullptr,
                                                stage2::workerRules);
  } else {
    stage2::loadSequential(search2);
    resumeClock(search2.clock);
    Counting<Stage2Profile> profile{stage2::workerRules(results)};
    report("stage2", profile, search2);
  }
  closeFile(stage2::results);
  return 0;
}
