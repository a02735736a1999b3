// searchcount-mpi: the count of searchcount over MPI, `mpirun -np P searchcount-mpi
// stage1|stage2` in the directory of a search: every rank searches (rank 0 on a thread beside
// its coordinating), and rank 0 prints the steps of all workers (the half steps at a cut-off task's
// floor counted once) and the tasks cut off; the steps must be those of `searchcount` without MPI.
// Rank 0's clock stands still, so no save is ever due; the state and task results go to
// "searchcount.jobs" and "searchcount.parts", and stage1's block returns to "searchcount_res.txt".
#include <cstdio>
#include <cstring>

#include "BoundTable.h"
#include "Stage1Rules.h"
#include "Stage1Start.h"
#include "Stage2Rules.h"
#include "Stage2Start.h"
#include "engine/BaseWords.h"
#include "engine/CheckpointFile.h"
#include "files/Platform.h"
#include "files/TextFile.h"
#include "parallel/MpiSearch.h"

using namespace words;

namespace {

std::uint32_t stillClock() { return 0; }

TextFile results;  // "searchcount_res.txt": stage1's block returns

// The data a worker needs, shared from rank 0.
template <class... T> MpiShared sharing(T &...objects) {
  MpiShared shared;
  (shared.add(objects), ...);
  return shared;
}

template <class Rules, class Traits>
int count(const MpiSession &session, const char *what, TextFile *list,
          typename MpiSearch<Rules, Traits>::MakeRules make, MpiShared shared, void (*startUp)()) {
  MpiSearch<Rules, Traits> search(session,
                                  {"searchcount.jobs", list ? "searchcount.parts" : nullptr},
                                  Rules::floorLength, make, std::move(shared));
  if (!search.coordinator()) {
    search.work();
    return 0;
  }
  setTickSource(stillClock);
  startUp();
  loadCheckpoint(search.firstState(), Rules::checkpointName, Rules::floorLength);
  if (list) openWrite(*list, "searchcount_res.txt");
  search.startFromCheckpoint(list, 0);
  search.run();
  if (list) closeFile(*list);
  std::printf("%s on %d ranks: %lld steps, %lld tasks cut off\n", what, session.size(),
              static_cast<long long>(search.steps()), static_cast<long long>(search.splits()));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  MpiSession session(argc, argv);
  if (argc != 2 || (std::strcmp(argv[1], "stage1") != 0 && std::strcmp(argv[1], "stage2") != 0)) {
    if (session.rank() == 0) std::fprintf(stderr, "usage: searchcount-mpi stage1|stage2\n");
    return 2;
  }
  if (std::strcmp(argv[1], "stage1") == 0) {
    return count<Stage1Profile, Stage1Traits>(session, "stage1", &results, stage1::workerRules,
                                              sharing(stage1::base),
                                              [] { loadBaseWords(stage1::base); });
  }
  return count<Stage2Profile, Stage2Traits>(session, "stage2", nullptr, stage2::workerRules,
                                            sharing(stage2::base, stage2::bounds), stage2::startUp);
}
