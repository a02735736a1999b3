// The MPI transport of the parallel search: the session, the messages between rank 0 (which
// runs the coordinator, core/parallel/Coordinator.h) and the worker ranks, each kind with its
// typed encoding, and the sharing of the program's data with the workers. Compiled once, into
// the MPI library; nothing here knows the search.
//
// Messages go point to point, one tag per kind; MPI keeps the order of the messages between two
// ranks, which the protocol relies on (a split reply comes before the DONE of the task it
// split; a worker's DONE comes before its pause report). Each kind's payload is a few 64-bit
// numbers and, for some, a byte string at the end:
//
//   kind         direction      numbers                                         bytes
//   START        0 -> worker    -                                               the shared data
//   TASK         0 -> worker    id, floor, result bytes                         the task's word
//   SPLIT        0 -> worker    -  (a split request)                            -
//   PAUSE        0 -> worker    -                                               -
//   RESUME       0 -> worker    -                                               -
//   HALT         0 -> worker    -                                               -
//   SPEAK        0 -> worker    -  (the answer to the first HALTED)             -
//   FINISH       0 -> worker    -                                               -
//   DONE         worker -> 0    result bytes on the disk                        -
//   SPLIT_REPLY  worker -> 0    the task's floor before the split               lower part's word,
//                                                                               empty for none
//   PAUSED       worker -> 0    running (0 or 1), floor, result bytes on the    the running
//                               disk, longest and shortest length since the     task's word
//                               last progress line
//   HALTED       worker -> 0    -  (a stop message is to be printed)            -
//   FINISHED     worker -> 0    the worker's steps                              -
//
// A received message of a kind the receiver does not expect where it stands, or whose size
// is not its kind's, stops the program with the run-time error report (201 at the place of the
// parallel search): never dropped silently.
//
// The send rule: a message that carries a word (TASK, SPLIT_REPLY, PAUSED, START) goes only to a
// rank that polls for messages while it waits: rank 0 always does, and rank 0 sends TASK and
// START only to a worker that holds no task and waits in awaitMessage. A large message is sent
// by MPI only once the receiver takes it, so a word sent to a rank deep in its explorer loop
// (which looks for messages every 1000 steps) would hold the sender up that long.
//
// Return codes: the calls here leave errors to MPI's error handler, the default
// MPI_ERRORS_ARE_FATAL, which ends the whole job on any failure (a lost rank, a broken link)
// before the call returns; a call that returns has succeeded, so its code is not tested.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "parallel/TaskState.h"

namespace words {

// MPI for the life of the program: started first in main, ended after a normal end.
class MpiSession {
public:
  MpiSession(int &argc, char **&argv);
  ~MpiSession();
  MpiSession(const MpiSession &) = delete;
  MpiSession &operator=(const MpiSession &) = delete;
  int rank() const { return rank_; }
  int size() const { return size_; }

private:
  int rank_ = 0;
  int size_ = 1;
};

enum class MpiKind : int {
  NONE = 0,
  START,
  TASK,
  SPLIT,
  PAUSE,
  RESUME,
  HALT,
  SPEAK,
  FINISH,
  DONE,
  SPLIT_REPLY,
  PAUSED,
  HALTED,
  FINISHED
};

// The program's data that every worker needs (the base words, a bound table): plain objects
// sent whole from rank 0 once it has read them, in the order they were added.
class MpiShared {
public:
  template <class T> void add(T &object) {
    static_assert(std::is_trivially_copyable_v<T>, "shared data goes over the wire byte by byte");
    blocks_.push_back({&object, sizeof(T)});
  }
  std::string pack() const;
  // Fills every object from a START message's bytes (of exactly the size of all of them).
  void unpack(const std::string &bytes) const;

private:
  struct Block {
    void *data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
};

// A message as taken: its kind, its sender and its undecoded payload.
struct MpiMessage {
  MpiKind kind = MpiKind::NONE;
  int source = 0;
  std::string payload;
};

// A worker's split reply: the lower part of its task, or none (empty word).
struct SplitReply {
  std::int32_t floor = 0;  // the task's floor before the split
  std::string word;        // the lower part's word, empty for none
};

// A worker's report for a save.
struct PauseReport {
  bool running = false;  // a task was running: `task` holds its word, floor and result bytes
  TaskRecord task;
  std::int32_t longest = -1;  // length extremes since the last progress line
  std::int32_t shortest = INT32_MAX;
};

constexpr int ANY_RANK = -1;

// ---- sending

// The kinds without a payload: SPLIT, PAUSE, RESUME, HALT, SPEAK, FINISH, HALTED.
void sendSignal(int to, MpiKind kind);
void sendStart(int to, const MpiShared &shared);
void sendTask(int to, const TaskRecord &task);
void sendDone(int to, std::int64_t resultBytes);
void sendSplitReply(int to, const SplitReply &reply);
void sendPaused(int to, const PauseReport &report);
void sendFinished(int to, std::int64_t steps);

// ---- receiving

// Takes the next message from `from` (or ANY_RANK) when there is one.
bool takeMessage(int from, MpiMessage &m);

// Waits for the next message. A blocking receive would keep a core busy while a rank waits
// (for work, for a save, or for ever after a halt), so the wait polls with short real sleeps.
MpiMessage awaitMessage(int from);

// The payload of each kind with one; a size that is not the kind's stops the program.
TaskRecord decodeTask(const MpiMessage &m);
std::int64_t decodeDone(const MpiMessage &m);
SplitReply decodeSplitReply(const MpiMessage &m);
PauseReport decodePaused(const MpiMessage &m);
std::int64_t decodeFinished(const MpiMessage &m);

// A message the receiver does not expect where it stands: run-time error 201 at the place of
// the parallel search.
[[noreturn]] void unexpectedMessage(const MpiMessage &m);

// The short real sleep between two polls of a waiting rank.
void pauseBetweenPolls();

}  // namespace words
