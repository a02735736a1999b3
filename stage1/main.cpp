// stage1: the first-stage explorer. Enumerates the square-free words below the base density
// from the word in "save.txt" on, and records every block return in "first_res.txt".
#include "BaseWords.h"
#include "Checkpoint.h"
#include "Explorer.h"
#include "Stage1Rules.h"
#include "TextFile.h"

using namespace words;

namespace {
BaseWordSet base;     // the four base words
Stage1Search search;  // word, square index and checkpoint clock
TextFile results;     // "first_res.txt", open for the whole run
}  // namespace

int main() {
  loadBaseWords(base);
  search.index.prepareSquareIndex(search.word.letters);
  loadCheckpoint(search, Stage1Profile::checkpointName, Stage1Profile::floorLength);
  // Only a genuine fresh start empties the result list: length 2 and no elapsed time. A
  // periodic save always stores at least 30000 ms, so a restart from one keeps the lines.
  if (search.word.length == 2 && search.clock.loadedElapsed == 0) {
    openWrite(results, "first_res.txt");
    closeFile(results);
  }
  openAppend(results, "first_res.txt");
  resumeClock(search.clock);
  Stage1Profile profile{base, results};
  explore(profile, search);
  closeFile(results);
  return 0;
}
