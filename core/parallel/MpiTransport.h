// The MPI transport of the parallel search: the session, the messages between the coordinator
// (core/parallel/Coordinator.h, on rank 0's main thread) and the workers (the ranks, and rank
// 0's own worker thread through its local link, core/parallel/WorkerLink.h), each kind with its
// typed encoding, and the sharing of the program's data with the worker ranks. Compiled once,
// into the MPI library; nothing here knows the search.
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
//   STARTED      worker -> 0    -  (its task's word is entered: its loop runs)  -
//   DONE         worker -> 0    result bytes on the disk                        -
//   SPLIT_REPLY  worker -> 0    the task's floor before the split               lower part's word,
//                                                                               empty for none
//   PAUSED       worker -> 0    running (0 or 1), floor, result bytes on the    the running
//                               disk, longest and shortest length since the     task's word
//                               last progress line
//   HALTED       worker -> 0    -  (a stop message is to be printed)            -
//   FINISHED     worker -> 0    the worker's steps                              -
//   HEARTBEAT    0 -> worker,   -  (a sign of life: "The watch" below)          -
//                worker -> 0
//
// A received message of a kind the receiver does not expect where it stands, or whose size
// is not its kind's, stops the program with the run-time error report (201 at the place of the
// parallel search): never dropped silently.
//
// The send rule: a message that carries a word (TASK, SPLIT_REPLY, PAUSED, START) goes only to a
// rank that polls for messages while it waits: rank 0 always does, and rank 0 sends TASK and
// START only to a worker that holds no task and waits in awaitMessage. A large message is sent
// by MPI only once the receiver takes it, so a word sent to a rank deep in its explorer loop
// (which looks for messages every 1000 steps) would hold a worker's blocking send up that long,
// and keep a message that rank 0 posted (postMessage) out that long. (The local link queues a
// message without a wait.)
//
// The watch: a rank that can no longer reach its peer ends the whole job itself, so that a lost
// host is noticed under any launcher (mpirun notices a dead host, but a host cut off from the
// network only by TCP keepalive, and srun only once Slurm declares the node down). Rank 0 sends
// a HEARTBEAT to every worker rank each second; a worker answers each one it takes. Every
// message taken counts as a sign of life of its sender, and heartbeats are taken and answered
// inside takeMessage, wherever the receiver stands, so that no caller ever sees one. Rank 0
// that hears nothing from a worker rank for 10 s, or a worker rank that hears nothing from rank
// 0 for 10 s, prints one line on standard error naming the rank and host lost and the time
// waited, and ends the job with MPI_Abort and status 205, the status mpirun gives a job that
// lost a process. A heartbeat has no payload and goes out without a wait (MPI_Isend, the next
// one to a rank only once the last was taken), so it never holds up a worker, and a worker
// takes one at its periodic call (every 1000 steps: well under a millisecond). The time waited
// counts only while the rank looks: a rank that was itself away (descheduled, stopped, in a
// long file operation) for more than a second gives its peers that time again before it judges
// them. A worker paused for a save waits for rank 0's RESUME while rank 0 writes the state and
// looks for no message: that wait allows 30 s. A worker's send to rank 0 waits with the watch
// on, and a rank 0 that fell silent after sending HALT is not lost: a halted job waits for ever.
// The watch runs from the START message to the worker's FINISHED (on rank 0, to the last).
//
// Return codes: the calls here leave errors to MPI's error handler, the default
// MPI_ERRORS_ARE_FATAL, which ends the whole job on any failure (a lost rank, a broken link)
// before the call returns; a call that returns has succeeded, so its code is not tested.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "parallel/LostRank.h"
#include "parallel/TaskState.h"

namespace words {

// MPI for the life of the program: started first in main, ended after a normal end. Only the
// main thread calls MPI (MPI_THREAD_FUNNELED): rank 0's local worker, a thread beside the
// coordinator, talks to it through a local link and never calls MPI.
class MpiSession {
public:
  MpiSession(int &argc, char **&argv);
  ~MpiSession();
  MpiSession(const MpiSession &) = delete;
  MpiSession &operator=(const MpiSession &) = delete;
  int rank() const { return rank_; }
  int size() const { return size_; }
  // The name of the host of rank r, as MPI gives it (its processor name).
  const std::string &host(int r) const { return hosts_[static_cast<std::size_t>(r)]; }

private:
  int rank_ = 0;
  int size_ = 1;
  std::vector<std::string> hosts_;  // every rank's host, gathered at the start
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
  STARTED,
  DONE,
  SPLIT_REPLY,
  PAUSED,
  HALTED,
  FINISHED,
  HEARTBEAT
};

// The watch over the peers (see "The watch" above): the interval of rank 0's heartbeats, the
// silence after which a peer is lost and the longer one a worker paused for a save allows rank 0
// (the status the job then ends with: LOST_PROCESS_STATUS, core/parallel/LostRank.h).
constexpr std::uint32_t HEARTBEAT_INTERVAL_MS = 1000;
constexpr std::uint32_t PEER_LOST_AFTER_MS = 10000;
constexpr std::uint32_t SAVE_LOST_AFTER_MS = 30000;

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
  std::int64_t steps = 0;  // the worker's steps in this run up to where it stands
};

constexpr int ANY_RANK = -1;

// ---- the messages, encoded: each kind's payload as the receiver decodes it (the same bytes
// over MPI and through rank 0's local link, core/parallel/WorkerLink.h)

// The kinds without a payload: SPLIT, PAUSE, RESUME, HALT, SPEAK, FINISH, STARTED, HALTED.
MpiMessage signalMessage(MpiKind kind);
MpiMessage startMessage(const MpiShared &shared);
MpiMessage taskMessage(const TaskRecord &task);
MpiMessage doneMessage(std::int64_t resultBytes);
MpiMessage splitReplyMessage(const SplitReply &reply);
MpiMessage pausedMessage(const PauseReport &report);
MpiMessage finishedMessage(std::int64_t steps);

// ---- over MPI (only the main thread of a rank calls these)

// Sends the message to rank `to`; its `source` is not sent (the receiver learns it from MPI).
// It returns once MPI has taken the payload; while a large one waits for the receiver, the
// watch goes on.
void sendMessage(int to, const MpiMessage &m);

// Rank 0's sends: the message is handed to MPI and the call returns at once; MPI keeps it until
// the receiver has taken it. A blocking send of a large message spins until the receiver's
// next poll, and on rank 0 it spins on the core the coordinator shares with its own worker
// thread, which the scheduler then runs for a slice of milliseconds while the send waits:
// a waiting worker got its task 2.1 ms after its DONE on average, against 0.9 ms when the
// coordinator had a core of its own. The order between two ranks is that of a blocking send.
void postMessage(int to, MpiMessage m);
// Lets go of the posted messages that have been taken; true while any is still out.
bool postedStillOut();
// Waits until every posted message has been taken (before the coordinator ends or waits for
// ever).
void completePosted();

// ---- the watch

// Starts the watch of this rank's peers, every one last heard now: rank 0 watches the worker
// ranks (and sends the heartbeats), a worker rank watches rank 0. A job of one rank has none.
void startPeerWatch(const MpiSession &session);
// Ends it: a worker once it has sent FINISHED, rank 0 once every worker has; the heartbeats
// still out are left to MPI.
void stopPeerWatch();

// ---- receiving

// Takes the next message from `from` (or ANY_RANK) when there is one. Heartbeats are taken
// (and answered) here and never returned; the watch looks at its peers at every call.
bool takeMessage(int from, MpiMessage &m);

// Waits for the next message. A blocking receive would keep a core busy while a rank waits
// (for work, for a save, or for ever after a halt), so the wait polls with short real sleeps.
MpiMessage awaitMessage(int from);
// The same for a worker paused for a save: rank 0 then writes the state and looks for no
// message, and the watch allows it SAVE_LOST_AFTER_MS.
MpiMessage awaitMessageAfterPause(int from);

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

// The longer real sleep between two polls of the coordinator while every worker is busy and no
// save is under way: the only news then is a task's end (or a halt), which may wait that
// long, and rank 0's worker thread keeps its core all but whole.
void pauseWhileAllBusy();

}  // namespace words
