// chainfacts: what the chain driver (tools/run-chain) needs to know of the explorers' files,
// read by the programs' own readers and told in plain lines "KEY VALUE", so that the driver
// parses no file format of its own and writes down none of the programs' rules:
//
//   chainfacts explorer stage1|stage2        the explorer's files and floor
//   chainfacts checkpoint stage1|stage2 FILE  what the explorer makes of the checkpoint FILE
//   chainfacts save stage1|stage2 DIR        what the explorer in DIR goes on from: its
//                                            parallel state when there is one, else its
//                                            checkpoint
//   chainfacts bound-list FILE               the bound list as stage2 builds its table of it
//   chainfacts list-walk CHAIN RERUN [STARTS] the chain's result list against a rerun's
//                                            (ListWalk.h); STARTS the driver's note of where
//                                            the chain's runs began
//   chainfacts seeds                         the standing seeds, in the order a chain runs them
//   chainfacts messages                      the stop messages and the progress line's shape
//   chainfacts driver                        all the driver learns at its start, in one call:
//                                            both explorers (keys "stage1.checkpoint", ...),
//                                            the seeds and the messages
//   chainfacts fresh-start FILE              writes FILE, replaced whole, as the checkpoint of
//                                            stage1's fresh start
//
// Each reading is done in a child process (ChildReading.h), so that a stop of the reader is
// told as a line instead of ending or suspending the tool. Exit status 0 whenever the facts are
// told (a file the program would refuse included), 2 on a wrong call; fresh-start ends as the
// checkpoint writer does (0, or the status of its run-time error).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "BoundTable.h"
#include "ChildReading.h"
#include "ListWalk.h"
#include "Stage1Files.h"
#include "Stage1Rules.h"
#include "Stage2Files.h"
#include "Stage2Rules.h"
#include "engine/CheckpointFile.h"
#include "files/ProgramHelp.h"
#include "files/TextFile.h"
#include "parallel/LostRank.h"
#include "parallel/TaskState.h"
#include "parallel/TaskWord.h"

using namespace words;

namespace {

const ProgramHelp HELP = {
    "chainfacts",
    "explorer PROGRAM | checkpoint PROGRAM FILE | save PROGRAM DIR | bound-list FILE | "
    "list-walk CHAIN RERUN [STARTS] | seeds | messages | driver | fresh-start FILE",
    "Tells the chain driver, a fact a line, what the explorers make of their files (PROGRAM: "
    "stage1 or stage2).",
    {}};

Stage1Search search1;  // a stage1 checkpoint, loaded as stage1 loads it
Stage2Search search2;  // a stage2 checkpoint, loaded as stage2 loads it
BoundTable bounds;     // a bound list, built as stage2 builds it

// The shape of a progress line, as an extended regular expression over the line without its
// CR LF: the longest and the shortest word length since the line before, as
// printProgressLine (core/parallel/TaskBook.cpp) and saveCheckpoint (core/engine/Checkpoint.h)
// print them.
const char *const PROGRESS_LINE = "^[0-9]+ [0-9]+$";

// What an explorer's files are called, its floor and capacity: the program's own constants.
struct Explorer {
  const char *name;                          // "stage1"
  const char *checkpoint;                    // its checkpoint file
  ParallelFiles parallel;                    // its parallel state and the folder of its tasks'
                                             // result lines (none for stage2)
  const char *mpi;                           // its MPI form
  std::int32_t floor;                        // the search ends when the word falls to this length
  std::int32_t capacity;                     // the positions of its word
  std::string (*load)(const std::string &);  // loads a checkpoint: "length N\nelapsed_ms N\n..."
  void (*enterTasks)(const TaskState &);     // enters a state's task words as a resume does
};

std::string line(const char *key, const std::string &value) {
  return std::string(key) + " " + value + "\n";
}
std::string line(const char *key, std::int64_t value) { return line(key, std::to_string(value)); }

// The checkpoint loaded as the explorer loads it; "start fresh" where it is the start on which
// stage1 empties its result list (stage1::freshStart), which stage2 has not.
template <class Search> std::string loadInto(Search &s, const std::string &name, std::int32_t floor,
                                             bool (*fresh)(const Search &)) {
  s.index.prepareSquareIndex(s.word.letters);
  loadCheckpoint(s, name.c_str(), floor);
  return line("length", s.word.length) + line("elapsed_ms", s.clock.loadedElapsed) +
         line("start", fresh(s) ? "fresh" : "resume");
}

// stage2 has no start on which it empties a list.
bool neverFresh(const Stage2Search &) { return false; }

// Every unfinished task's word entered into the search as the explorer's resume enters it
// (TaskBook::resume with enterTaskWord, core/parallel/TaskWord.h): one in which a square ends
// before its last letter is run-time error 201 at the place of the state, as there.
template <class Search> void enterTaskWords(Search &s, const TaskState &state) {
  s.index.prepareSquareIndex(s.word.letters);
  std::int32_t top = 0;
  for (const TaskRecord &task : state.tasks)
    if (!task.done && !enterTaskWord(s, top, task.word, task.floor, true))
      RuntimeErrorStop(ERROR_RANGE, PLACE_TASK_STATE);
}

const Explorer EXPLORERS[] = {
    {"stage1", Stage1Profile::checkpointName, stage1::PARALLEL_FILES, "stage1-mpi",
     Stage1Profile::floorLength, Stage1Traits::capacity,
     [](const std::string &name) {
       return loadInto(search1, name, Stage1Profile::floorLength, stage1::freshStart<Stage1Search>);
     },
     [](const TaskState &state) { enterTaskWords(search1, state); }},
    {"stage2", Stage2Profile::checkpointName, stage2::PARALLEL_FILES, "stage2-mpi",
     Stage2Profile::floorLength, Stage2Traits::capacity,
     [](const std::string &name) {
       return loadInto(search2, name, Stage2Profile::floorLength, neverFresh);
     },
     [](const TaskState &state) { enterTaskWords(search2, state); }},
};

const Explorer *explorerNamed(const char *name) {
  for (const Explorer &e : EXPLORERS)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

bool exists(const std::string &name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

// "reading stopped" and the line the program would print.
std::string stopped(const ChildReading &reading) {
  return line("reading", "stopped") +
         line("stop", reading.console.empty() ? std::string("(no line)") : reading.console);
}

// The checkpoint as the explorer loads it. Its stored length is read first by the integer
// reader, to be told. No number there holds no word to search: "reading no-word" (the explorer
// would stop on it at once). Otherwise the whole checkpoint is loaded, letters replayed: "reading
// ok" with its length and elapsed time; "reading no-word" where the loader refuses the length
// as holding no word (its stop at the place of an empty checkpoint: a length at or below the
// floor, which the loader alone judges); else "reading stopped" with the explorer's line.
std::string checkpointFacts(const Explorer &e, const std::string &name) {
  std::string facts = line("file", name.substr(name.rfind('/') + 1)) + line("form", "checkpoint");
  const ChildReading length = readInChild([&] {
    static TextFile file;
    openRead(file, name);
    const std::int32_t n = readInteger(file);
    closeFile(file);
    return std::to_string(n);
  });
  if (!length.ended) {
    if (length.console == runtimeErrorLine(ERROR_INVALID_NUMBER, PLACE_READ_INTEGER))
      return facts + line("reading", "no-word") + line("length", "none");
    return facts + stopped(length);
  }
  const ChildReading loaded = readInChild([&] { return e.load(name); });
  if (loaded.ended) return facts + line("reading", "ok") + loaded.facts;
  if (loaded.console == runtimeErrorLine(ERROR_RANGE, PLACE_CHECKPOINT_EMPTY))
    return facts + line("reading", "no-word") + line("length", length.facts);
  return facts + line("length", length.facts) + stopped(loaded);
}

// The parallel state as the explorer resumes it (TaskBook::resume reads it so, then enters its
// task words): its tasks, the longest word among them and the elapsed time.
std::string stateFacts(const Explorer &e, const std::string &name) {
  const std::string facts =
      line("file", name.substr(name.rfind('/') + 1)) + line("form", "parallel");
  const ChildReading read = readInChild([&] {
    TaskState state;
    readTaskState(name, e.floor, e.capacity, e.parallel.resultDir != nullptr, state);
    e.enterTasks(state);
    std::size_t longest = 0;
    for (const TaskRecord &task : state.tasks) longest = std::max(longest, task.word.size());
    return line("length", static_cast<std::int64_t>(longest)) + line("elapsed_ms", state.elapsed) +
           line("tasks", static_cast<std::int64_t>(state.tasks.size()));
  });
  return facts + (read.ended ? line("reading", "ok") + read.facts : stopped(read));
}

// The explorer's facts, each key after `prefix`.
std::string explorerFacts(const Explorer &e, const std::string &prefix = "") {
  const auto key = [&prefix](const char *k) { return prefix + k; };
  std::string facts = line(key("checkpoint").c_str(), e.checkpoint) +
                      line(key("state").c_str(), e.parallel.stateName);
  if (e.parallel.resultDir) facts += line(key("parts").c_str(), e.parallel.resultDir);
  return facts + line(key("mpi").c_str(), e.mpi) + line(key("floor").c_str(), e.floor);
}

std::string seedFacts() {
  std::string seeds;
  for (const SeedPair seed : STANDING_SEEDS) {
    if (!seeds.empty()) seeds.push_back(' ');
    seeds.append(std::to_string(seed.first)).push_back('-');
    seeds.append(std::to_string(seed.second));
  }
  return line("seeds", seeds);
}

// "stop_1 basicword error", ..., the progress line's shape and that of the line an MPI rank
// prints as it ends the job for a lost peer.
std::string messageFacts() {
  std::string facts;
  int n = 0;
  for (const char *message : HALT_MESSAGES)
    facts += line(("stop_" + std::to_string(++n)).c_str(), message);
  return facts + line("progress_line", PROGRESS_LINE) + line("lost_rank_line", LOST_RANK_PATTERN);
}

std::string driverFacts() {
  std::string facts;
  for (const Explorer &e : EXPLORERS) facts += explorerFacts(e, std::string(e.name) + ".");
  return facts + seedFacts() + messageFacts();
}

// The bound list as the second stage builds its table of it (buildBoundTableTelling, the
// reader stage2 starts with): its count, and the largest 883 y - 3215 x of the pairs of its
// text (the seed-return margin), none without pairs; "reading stopped" where stage2 stops.
std::string boundListFacts(const std::string &name) {
  const ChildReading read = readInChild([&] {
    const BoundListFacts list = buildBoundTableTelling(bounds, name);
    return line("pairs", list.count) +
           (list.pairsInText > 0 ? line("largest_883y_minus_3215x", list.largestS) : "");
  });
  return read.ended ? line("reading", "ok") + read.facts : stopped(read);
}

// "walk agrees", or "walk differs" with the first line that cannot stand and why; "walk
// unreadable" with the file when resultsort's reader cannot read one of them.
std::string listWalkFacts(int argc, char **argv) {
  std::vector<std::string> chain, rerun;
  if (!readResultFile(argv[2], chain)) return line("walk", "unreadable") + line("file", argv[2]);
  if (!readResultFile(argv[3], rerun)) return line("walk", "unreadable") + line("file", argv[3]);
  RunStarts starts;
  if (argc == 5 && !readRunStarts(argv[4], starts))
    return line("walk", "unreadable") + line("file", argv[4]);
  const ListWalk walk = walkResultList(chain, rerun, starts);
  if (walk.agrees) return line("walk", "agrees");
  return line("walk", "differs") + line("line", walk.line) + line("problem", walk.problem);
}

// The checkpoint of stage1's fresh start through the one writer of the format.
void writeFreshStart(const std::string &name) {
  static TextFile file;
  writeCheckpointFile(
      file, name.c_str(), stage1::FRESH_START_LENGTH,
      [](std::int32_t i) { return stage1::FRESH_START_CELLS[i - 1]; }, 0);
}

}  // namespace

int main(int argc, char **argv) {
  if (answersHelpOrVersion(argc, argv, HELP)) return 0;
  if (argc < 2) refuseCall(HELP);
  const std::string command = argv[1];
  std::string facts;
  if (command == "bound-list" && argc == 3) {
    facts = boundListFacts(argv[2]);
  } else if (command == "list-walk" && (argc == 4 || argc == 5)) {
    facts = listWalkFacts(argc, argv);
  } else if (command == "seeds" && argc == 2) {
    facts = seedFacts();
  } else if (command == "messages" && argc == 2) {
    facts = messageFacts();
  } else if (command == "driver" && argc == 2) {
    facts = driverFacts();
  } else if (command == "fresh-start" && argc == 3) {
    writeFreshStart(argv[2]);
  } else {
    const Explorer *e = argc >= 3 ? explorerNamed(argv[2]) : nullptr;
    if (!e) refuseCall(HELP);
    if (command == "explorer" && argc == 3) {
      facts = explorerFacts(*e);
    } else if (command == "checkpoint" && argc == 4) {
      facts = checkpointFacts(*e, argv[3]);
    } else if (command == "save" && argc == 4) {
      const std::string dir = argv[3];
      const std::string state = dir + "/" + e->parallel.stateName;
      if (exists(state))
        facts = stateFacts(*e, state);
      else if (exists(dir + "/" + e->checkpoint))
        facts = checkpointFacts(*e, dir + "/" + e->checkpoint);
      else
        facts = line("file", "none") + line("form", "none") + line("reading", "missing");
    } else {
      refuseCall(HELP);
    }
  }
  std::fwrite(facts.data(), 1, facts.size(), stdout);
  return 0;
}
