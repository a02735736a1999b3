// The parallel search on a cluster of many ranks, simulated: the real coordinator
// (core/parallel/Coordinator.h) driven through a simulated transport over the synthetic tree
// (bench/SyntheticTree.h), in a discrete-event simulation of virtual time.
//
// The transport is that of the MPI search (core/parallel/MpiSearch.h): rank 0 handles one
// message at a time, each taking the coordinator's time per message, and every message it
// sends takes that time again; a message spends the latency on the wire, in order between two
// ranks. The workers run their tasks depth first at the step rate and look at rank 0's messages
// only at their periodic calls, every STEPS_PER_SAVE_CALL of their own steps; a worker waiting
// for a task answers at once. A task is entered at a cost: its word re-registered in a
// persistent rank (the whole word per letter, or only the letters above the part it shares
// with the rank's previous word, as the task entry does), or a process started per task.
// A split stops the worker's loop for the time of cutting its task (the reply leaves after it).
// A task's end costs its worker the time of putting its result file on the disk before it
// tells rank 0, and every worker begins its first task after its start (the index built). A
// save stops every worker at once for the save's pause, every save period: the run is longer by
// its pauses, all else the same (at 64 ranks and more a job takes seconds, and saves none).
//
// A worker's word encodes its path in the tree so that the split rule of the real workers
// (splitDepth of core/parallel/TaskSplit.h) applies as it is: position depth + 1 of a node's
// path is the letter by which it was entered, 'a' for a first child whose alternative is still
// pending (a letter with later letters to try) and 'c' for a second child, a chain level or
// the root (no later letter). A task's word is thus a path: ending in 'a', the task starts
// with the alternative there (the lower part of a split, as the real split makes it); ending
// in 'c', at the node the path leads to (the root). A worker enters a task by walking the tree
// along its word, taking every 'a' above the floor as a pending alternative.
#pragma once

#include <cstdint>
#include <string>

#include "SyntheticTree.h"

namespace words {

enum class TaskEntry {
  WholeWord,  // a persistent rank re-registers the whole word, per letter
  Replay,     // a persistent rank replays the letters above the part shared with its last word
  Process,    // a process started per task loads the word
};

struct ClusterParams {
  int ranks = 64;                          // rank 0 coordinates, the others work
  TaskEntry entry = TaskEntry::WholeWord;  // the cost of entering a task
  double latency = 3e-6;                   // seconds on the wire per message
  double perMessage = 1e-6;                // the coordinator's seconds per message in or out
  double stepRate = 16e6;                  // steps per second of one worker
  double rankPerLetter = 0.2e-6;           // seconds per letter entered in a persistent rank
  double processStart = 5e-3;              // seconds to start a process for a task
  double processPerLetter = 0.4e-6;        // and per letter of its word
  // The costs below as the workers on threads spent them on a 15-core machine at 2 to 15
  // workers (bench/simulator-calibration.sh; bench/results/*-simulator.md): a cut 30-70 us
  // at 2 and 4 workers (up to 0.7 ms at 15, waiting on the threads' mutex, which ranks have
  // not), a result file 0.5-5 ms with its flush (a local disk), the start 3-13 ms, a save
  // 2-30 ms. The entry's 0.2 us per letter gave the measured share of entry time as it was.
  double splitCost = 50e-6;   // seconds a worker's loop stops to cut its task
  double taskEnd = 1e-3;      // seconds to put a task's result file on the disk
  double start = 8e-3;        // seconds before a worker can begin (its index)
  double savePeriod = 30;     // seconds between two saves
  double savePause = 15e-3;   // seconds every worker stands still for a save
  std::int32_t capacity = 0;  // the longest word, above the tree's deepest node
  std::string scratchDir;     // where the coordinator's state file goes
};

struct ClusterRun {
  double makespan = 0;            // seconds until the coordinator handled the last task's end
  std::int64_t tasks = 0;         // tasks handed out
  std::int64_t splits = 0;        // tasks made by splits, as the coordinator counts them
  std::int64_t requests = 0;      // split requests sent
  std::int64_t emptyReplies = 0;  // requests answered without a split
  std::int64_t messages = 0;      // messages the coordinator handled
  std::int64_t steps = 0;         // every worker's steps, as the coordinator added them
  double entrySeconds = 0;        // the workers' time entering tasks
  double busySeconds = 0;         // the workers' time stepping
  double endSeconds = 0;          // the workers' time putting result files on the disk
  double splitSeconds = 0;        // the workers' time cutting their tasks for others
  std::int64_t saves = 0;         // saves made, each a pause of every worker
};

// Runs the whole tree on params.ranks - 1 workers.
ClusterRun simulateCluster(const SyntheticTree &tree, const ClusterParams &params);

}  // namespace words
