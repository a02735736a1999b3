// stage1-mpi: stage1's search on the processes of an MPI job (core/parallel/MpiSearch.h), on one
// machine or several that share the working directory. Every rank searches, P ranks as
// stage1 --jobs P (rank 0 coordinates on its main thread and searches on a second one); the
// start-up, messages and files are those of stage1 --jobs N, so that a run saved by either
// resumes under the other with any number of workers. A job of one rank runs the search as
// stage1 --jobs 1 does.
//
//   mpirun -np P stage1-mpi [--plain-index]
#include <utility>

#include "Stage1Rules.h"
#include "Stage1Start.h"
#include "engine/BaseWords.h"
#include "engine/ExplorerOptions.h"
#include "files/EndReport.h"
#include "parallel/MpiSearch.h"

using namespace words;
using namespace words::stage1;

namespace {

const ProgramHelp HELP =
    mpiHelp("stage1-mpi", "stage1 --jobs N on the ranks of an MPI job: mpirun -np P stage1-mpi.");

template <class Index> int runRanks(const MpiSession &session) {
  if (session.size() == 1) return runThreads<Index>(1);
  MpiShared shared;
  shared.add(base);
  MpiSearch<Stage1Profile, Stage1Traits, Index> search(
      session, PARALLEL_FILES, Stage1Profile::floorLength, workerRules, std::move(shared));
  if (!search.coordinator()) {
    search.work();
    return 0;
  }
  loadBaseWords(base);
  return runParallel(search);
}

}  // namespace

int main(int argc, char **argv) {
  MpiSession session(argc, argv);
  if (answersHelpOrVersion(argc, argv, HELP, session.rank() == 0)) return 0;
  const bool plain = plainIndexOption(argc, argv, HELP, session.rank() == 0);
  if (session.rank() == 0) clearEndReport("stage1");
  return plain ? runRanks<PlainIndex>(session) : runRanks<FastIndex>(session);
}
