// stage2-mpi: stage2's search on the processes of an MPI job (core/parallel/MpiSearch.h), on one
// machine or several that share the working directory. Rank 0 runs the program's start-up,
// coordinates on its main thread and hands the base words and the bound table to every other
// rank; every rank searches (rank 0 on a second thread), P ranks as stage2 --jobs P. The
// messages and files are those of stage2 --jobs N, so that a run saved by either resumes under
// the other with any number of workers. A job of one rank runs the search as stage2 --jobs 1
// does.
//
//   mpirun -np P stage2-mpi [--plain-index]
#include <utility>

#include "Stage2Rules.h"
#include "Stage2Start.h"
#include "engine/ExplorerOptions.h"
#include "files/EndReport.h"
#include "parallel/MpiSearch.h"

using namespace words;
using namespace words::stage2;

namespace {

const ProgramHelp HELP =
    mpiHelp("stage2-mpi", "stage2 --jobs N on the ranks of an MPI job: mpirun -np P stage2-mpi.");

template <class Index> int runRanks(const MpiSession &session) {
  if (session.size() == 1) return runThreads<Index>(1);
  MpiShared shared;
  shared.add(base);
  shared.add(bounds);
  MpiSearch<Stage2Profile, Stage2Traits, Index> search(
      session, PARALLEL_FILES, Stage2Profile::floorLength, workerRules, std::move(shared));
  if (!search.coordinator()) {
    search.work();
    return 0;
  }
  startUp();
  return runParallel(search);
}

}  // namespace

int main(int argc, char **argv) {
  MpiSession session(argc, argv);
  if (answersHelpOrVersion(argc, argv, HELP, session.rank() == 0)) return 0;
  const bool plain = plainIndexOption(argc, argv, HELP, session.rank() == 0);
  if (session.rank() == 0) clearEndReport("stage2");
  return plain ? runRanks<PlainIndex>(session) : runRanks<FastIndex>(session);
}
