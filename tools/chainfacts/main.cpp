// chainfacts: what the chain driver (tools/run-chain) needs to know of the explorers' files,
// read by the programs' own readers and told in plain lines "KEY VALUE", so that the driver
// parses no file format of its own:
//
//   chainfacts explorer stage1|stage2        the explorer's files and floor
//   chainfacts checkpoint stage1|stage2 FILE  what the explorer makes of the checkpoint FILE
//   chainfacts save stage1|stage2 DIR        what the explorer in DIR goes on from: its
//                                            parallel state when there is one, else its
//                                            checkpoint
//   chainfacts bound-list FILE               the size of a bound list
//   chainfacts list-walk CHAIN RERUN [STARTS] the chain's result list against a rerun's
//                                            (ListWalk.h); STARTS the driver's note of where
//                                            the chain's runs began
//
// Each reading is done in a child process (ChildReading.h), so that a stop of the reader is
// told as a line instead of ending or suspending the tool. Exit status 0 whenever the facts are
// told (a file the program would refuse included), 2 on a wrong call.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "BoundTable.h"
#include "ChildReading.h"
#include "ListWalk.h"
#include "Stage1Rules.h"
#include "Stage1Start.h"
#include "Stage2Rules.h"
#include "Stage2Start.h"
#include "engine/CheckpointFile.h"
#include "files/ProgramHelp.h"
#include "files/TextFile.h"
#include "parallel/TaskState.h"

using namespace words;

namespace {

const ProgramHelp HELP = {
    "chainfacts",
    "explorer PROGRAM | checkpoint PROGRAM FILE | save PROGRAM DIR | bound-list FILE | "
    "list-walk CHAIN RERUN [STARTS]",
    "Tells the chain driver, a fact a line, what the explorers make of their files (PROGRAM: "
    "stage1 or stage2).",
    {}};

Stage1Search search1;  // a stage1 checkpoint, loaded as stage1 loads it
Stage2Search search2;  // a stage2 checkpoint, loaded as stage2 loads it

// What an explorer's files are called, its floor and capacity: the program's own constants.
struct Explorer {
  const char *name;                          // "stage1"
  const char *checkpoint;                    // its checkpoint file
  const char *state;                         // its parallel state
  const char *parts;                         // the folder of its tasks' result lines, or nullptr
  const char *mpi;                           // its MPI form
  std::int32_t floor;                        // the search ends when the word falls to this length
  std::int32_t capacity;                     // the positions of its word
  std::string (*load)(const std::string &);  // loads a checkpoint: "length N\nelapsed_ms N\n"
};

std::string line(const char *key, const std::string &value) {
  return std::string(key) + " " + value + "\n";
}
std::string line(const char *key, std::int64_t value) { return line(key, std::to_string(value)); }

template <class Search>
std::string loadInto(Search &s, const std::string &name, std::int32_t floor) {
  s.index.prepareSquareIndex(s.word.letters);
  loadCheckpoint(s, name.c_str(), floor);
  // (stage1 empties its result list on this start alone: see openResults in Stage1Start.h)
  const bool fresh = s.word.length == 2 && s.clock.loadedElapsed == 0;
  return line("length", s.word.length) + line("elapsed_ms", s.clock.loadedElapsed) +
         line("start", fresh ? "fresh" : "resume");
}

const Explorer EXPLORERS[] = {
    {"stage1", Stage1Profile::checkpointName, stage1::STATE_NAME, stage1::PARTS_NAME, "stage1-mpi",
     Stage1Profile::floorLength, Stage1Traits::capacity,
     [](const std::string &name) { return loadInto(search1, name, Stage1Profile::floorLength); }},
    {"stage2", Stage2Profile::checkpointName, stage2::STATE_NAME, nullptr, "stage2-mpi",
     Stage2Profile::floorLength, Stage2Traits::capacity,
     [](const std::string &name) { return loadInto(search2, name, Stage2Profile::floorLength); }},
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
// reader: no number there, or a length at or below the floor, holds no word to search (the
// explorer would refuse it or end at once over nothing): "reading no-word". Otherwise the
// whole checkpoint is loaded, letters replayed: "reading ok" with its length and elapsed time,
// or "reading stopped" with the explorer's line.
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
  if (std::stoll(length.facts) <= e.floor)
    return facts + line("reading", "no-word") + line("length", length.facts);
  const ChildReading loaded = readInChild([&] { return e.load(name); });
  if (!loaded.ended) return facts + line("length", length.facts) + stopped(loaded);
  return facts + line("reading", "ok") + loaded.facts;
}

// The parallel state as the explorer resumes it: its tasks, the longest word among them and
// the elapsed time.
std::string stateFacts(const Explorer &e, const std::string &name) {
  const std::string facts =
      line("file", name.substr(name.rfind('/') + 1)) + line("form", "parallel");
  const ChildReading read = readInChild([&] {
    TaskState state;
    readTaskState(name, e.floor, e.capacity, e.parts != nullptr, state);
    std::size_t longest = 0;
    for (const TaskRecord &task : state.tasks) longest = std::max(longest, task.word.size());
    return line("length", static_cast<std::int64_t>(longest)) + line("elapsed_ms", state.elapsed) +
           line("tasks", static_cast<std::int64_t>(state.tasks.size()));
  });
  return facts + (read.ended ? line("reading", "ok") + read.facts : stopped(read));
}

std::string explorerFacts(const Explorer &e) {
  return line("checkpoint", e.checkpoint) + line("state", e.state) +
         (e.parts ? line("parts", e.parts) : "") + line("mpi", e.mpi) + line("floor", e.floor);
}

// The bound list as the second stage reads it: its count, then that many pairs x y; told are
// the count and the largest 883 y - 3215 x (the seed-return margin of the pairs), none without
// pairs.
std::string boundListFacts(const std::string &name) {
  const ChildReading read = readInChild([&] {
    static TextFile file;
    openRead(file, name);
    const std::int32_t count = readInteger(file);
    std::int64_t largest = 0;
    std::int32_t pairs = 0;
    for (; pairs < count && !atEnd(file); ++pairs) {
      const std::int64_t x = readInteger(file);
      const std::int64_t y = readInteger(file);
      const std::int64_t s = BOUND_A_PER_BASE * y - BASE_LENGTH * x;
      if (pairs == 0 || s > largest) largest = s;
    }
    closeFile(file);
    return line("pairs", count) + (pairs > 0 ? line("largest_883y_minus_3215x", largest) : "");
  });
  return read.ended ? line("reading", "ok") + read.facts : stopped(read);
}

// "walk agrees", or "walk differs" with the first line that cannot stand and why; "walk
// unreadable" with the file when one of them cannot be read.
std::string listWalkFacts(int argc, char **argv) {
  std::vector<std::string> chain, rerun;
  if (!readLines(argv[2], chain)) return line("walk", "unreadable") + line("file", argv[2]);
  if (!readLines(argv[3], rerun)) return line("walk", "unreadable") + line("file", argv[3]);
  RunStarts starts;
  if (argc == 5 && !readRunStarts(argv[4], starts))
    return line("walk", "unreadable") + line("file", argv[4]);
  const ListWalk walk = walkResultList(chain, rerun, starts);
  if (walk.agrees) return line("walk", "agrees");
  return line("walk", "differs") + line("line", walk.line) + line("problem", walk.problem);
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
  } else {
    const Explorer *e = argc >= 3 ? explorerNamed(argv[2]) : nullptr;
    if (!e) refuseCall(HELP);
    if (command == "explorer" && argc == 3) {
      facts = explorerFacts(*e);
    } else if (command == "checkpoint" && argc == 4) {
      facts = checkpointFacts(*e, argv[3]);
    } else if (command == "save" && argc == 4) {
      const std::string dir = argv[3];
      if (exists(dir + "/" + e->state))
        facts = stateFacts(*e, dir + "/" + e->state);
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
