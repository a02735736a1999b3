// The first stage's result list of a chain against the list that a rerun from the same start
// wrote, for the cross-check.
//
// A run of the first stage appends one line per block return, in the order of its search. A
// run that is stopped and started again goes on from its last save: it appends again the lines
// of the steps it made since that save, in the same order, and then new ones. So the chain's
// list is a sequence of runs, each a contiguous stretch R[k+1 .. e] of the rerun's list R: the
// first run begins at R's start, every later one at a save k of the run before it (between
// that run's own start and the line it had reached, e), and the last run ends at R's end.
// Nothing else is a repeat: a line copied elsewhere, a block moved, a line lost or changed
// makes the list one that no sequence of runs writes.
//
// When the places where runs began are known (the driver notes the list's length as it starts
// each run), a new run may begin only there; a run that resumed a parallel state repeats
// nothing (its tasks' files are cut back to what its state counted), so none begins at its
// start. Without known places any line may begin a run, the loosest reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/TextFile.h"

namespace words {

// Where runs of the first stage began: at the lines before which a run may have restarted.
struct RunStarts {
  bool known = false;                // false: any line may begin a run
  std::vector<std::int64_t> before;  // line counts of the list as a run began, ascending
};

struct ListWalk {
  bool agrees = true;
  std::int64_t line = 0;  // the first line of the chain's list that no sequence of runs writes
                          // (one past its last line when the list ends too early)
  std::string problem;    // one line for the console, empty when the lists agree
};

// Walks the chain's list (its lines, each without its LF) against the rerun's. The first line
// that cannot stand is the first place at which the chain's list stops being the beginning of
// any list that the runs could have written.
ListWalk walkResultList(const std::vector<std::string> &chain,
                        const std::vector<std::string> &reference, const RunStarts &starts);

// The lines of the open result list as resultsort splits them (nextResultLine in
// resultsort/ResultList.h), each without its line end.
void readResultLines(TextFile &file, std::vector<std::string> &lines);

// The lines of the result list `name`, opened and split by resultsort's reader in a child
// process (tools/chainfacts/ChildReading.h), so that a file the reader refuses (missing, a
// directory, a FIFO) is told instead of stopping the caller: false then.
bool readResultFile(const std::string &name, std::vector<std::string> &lines);

// The run starts the driver noted: one line per run, "LINES FORM" (FORM "checkpoint" for a run
// that began from the checkpoint, "state" for one that resumed a parallel state); false when
// the file cannot be read or a line is malformed.
bool readRunStarts(const std::string &name, RunStarts &starts);

}  // namespace words
