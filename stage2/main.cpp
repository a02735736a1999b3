// stage2: the second-stage explorer. Enumerates every square-free continuation of the seed in
// "save1.txt" whose letters a after the seed stay below the bound built from "fres.txt", and
// prunes the continuations that return to two base words dense enough in a. "first_res.txt"
// is held open, unwritten, for the whole run, so no other program of the search can change it
// meanwhile.
#include "BaseWords.h"
#include "BoundTable.h"
#include "Checkpoint.h"
#include "Explorer.h"
#include "Stage2Rules.h"
#include "TextFile.h"

using namespace words;

namespace {
BaseWordSet base;     // the four base words
BoundTable bounds;    // per-length bound of the letters a after the seed
Stage2Search search;  // word, square index and checkpoint clock
TextFile results;     // "first_res.txt", open and unwritten for the whole run
}  // namespace

int main() {
  loadBaseWords(base);
  buildBoundTable(bounds);
  openAppend(results, "first_res.txt");
  search.index.prepareSquareIndex(search.word.letters);
  loadCheckpoint(search, Stage2Profile::checkpointName, Stage2Profile::floorLength);
  resumeClock(search.clock);
  Stage2Profile profile{base, bounds};
  explore(profile, search);
  closeFile(results);
  return 0;
}
