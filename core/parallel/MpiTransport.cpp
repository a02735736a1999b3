#include "parallel/MpiTransport.h"

#include <mpi.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "files/Platform.h"
#include "files/Stops.h"

namespace words {

namespace {

// The pauses between two polls, as asked of the kernel (the timer's slack makes them longer).
// While every worker is busy, a longer pause would leave a worker that ended its task waiting
// that much longer for the next, and the coordinator's extra polls at this pause take less
// than that from rank 0's worker (the figures: docs/performance.md, rank 0's poll).
constexpr std::uint32_t POLL_PAUSE_US = 50;
constexpr std::uint32_t BUSY_POLL_PAUSE_US = 100;

// A payload being built: numbers, then the bytes.
class Encoder {
public:
  Encoder &number(std::int64_t v) {
    char raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    bytes_.append(raw, sizeof v);
    return *this;
  }
  Encoder &text(const std::string &t) {
    bytes_ += t;
    return *this;
  }
  MpiMessage message(MpiKind kind) { return {kind, 0, std::move(bytes_)}; }

private:
  std::string bytes_;
};

// A payload being read: `numbers` numbers and, `withText`, the rest as bytes; any other size
// is not the kind's.
class Decoder {
public:
  Decoder(const MpiMessage &m, std::size_t numbers, bool withText) : m_(m) {
    const std::size_t fixed = numbers * sizeof(std::int64_t);
    if (m.payload.size() < fixed || (!withText && m.payload.size() != fixed)) {
      unexpectedMessage(m);
    }
  }
  std::int64_t number() {
    std::int64_t v = 0;
    std::memcpy(&v, m_.payload.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  std::int32_t number32() {
    const std::int64_t v = number();
    if (v < INT32_MIN || v > INT32_MAX) unexpectedMessage(m_);
    return static_cast<std::int32_t>(v);
  }
  std::string rest() const { return m_.payload.substr(at_); }

private:
  const MpiMessage &m_;
  std::size_t at_ = 0;
};

// The kinds a rank may send or receive: every other tag is not this program's.
bool knownKind(int tag) {
  return tag >= static_cast<int>(MpiKind::START) && tag <= static_cast<int>(MpiKind::HEARTBEAT);
}

}  // namespace

MpiSession::MpiSession(int &argc, char **&argv) {
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  // Rank 0's local worker is a second thread (that never calls MPI): an MPI that promises less
  // than that may not be sure of it.
  if (provided < MPI_THREAD_FUNNELED) RuntimeErrorStop(ERROR_RANGE, PLACE_PARALLEL);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  // Every rank's host, for the line that names a lost one (which can no longer be asked).
  char own[MPI_MAX_PROCESSOR_NAME] = {};
  int length = 0;
  MPI_Get_processor_name(own, &length);
  std::vector<char> all(static_cast<std::size_t>(size_) * MPI_MAX_PROCESSOR_NAME);
  MPI_Allgather(own, MPI_MAX_PROCESSOR_NAME, MPI_CHAR, all.data(), MPI_MAX_PROCESSOR_NAME, MPI_CHAR,
                MPI_COMM_WORLD);
  for (int r = 0; r < size_; ++r) {
    const char *name = all.data() + static_cast<std::size_t>(r) * MPI_MAX_PROCESSOR_NAME;
    hosts_.emplace_back(name, ::strnlen(name, MPI_MAX_PROCESSOR_NAME));
  }
}

MpiSession::~MpiSession() { MPI_Finalize(); }

std::string MpiShared::pack() const {
  std::string bytes;
  for (const Block &block : blocks_)
    bytes.append(static_cast<const char *>(block.data), block.size);
  return bytes;
}

void MpiShared::unpack(const std::string &bytes) const {
  std::size_t total = 0;
  for (const Block &block : blocks_) total += block.size;
  if (bytes.size() != total) RuntimeErrorStop(ERROR_RANGE, PLACE_PARALLEL);
  std::size_t at = 0;
  for (const Block &block : blocks_) {
    std::memcpy(block.data, bytes.data() + at, block.size);
    at += block.size;
  }
}

MpiMessage signalMessage(MpiKind kind) { return {kind, 0, {}}; }

MpiMessage startMessage(const MpiShared &shared) {
  return Encoder().text(shared.pack()).message(MpiKind::START);
}

MpiMessage taskMessage(const TaskRecord &task) {
  return Encoder()
      .number(task.id)
      .number(task.floor)
      .number(task.resultBytes)
      .text(task.word)
      .message(MpiKind::TASK);
}

MpiMessage doneMessage(std::int64_t resultBytes) {
  return Encoder().number(resultBytes).message(MpiKind::DONE);
}

MpiMessage splitReplyMessage(const SplitReply &reply) {
  return Encoder().number(reply.floor).text(reply.word).message(MpiKind::SPLIT_REPLY);
}

MpiMessage pausedMessage(const PauseReport &report) {
  Encoder e;
  e.number(report.running ? 1 : 0).number(report.task.floor).number(report.task.resultBytes);
  e.number(report.longest).number(report.shortest).number(report.steps).text(report.task.word);
  return e.message(MpiKind::PAUSED);
}

MpiMessage finishedMessage(std::int64_t steps) {
  return Encoder().number(steps).message(MpiKind::FINISHED);
}

namespace {

// ---- the watch over the peers (see MpiTransport.h, "The watch")

// The clock is read at one call in this many: a worker calls at every periodic call (every
// 1000 steps), where a read of the real clock (a system call, past the sped-up clock of the
// tests) at each would cost the search a measurable share; 16 calls take a few ms at most.
constexpr unsigned CLOCK_EVERY_CALLS = 16;
// A look at the peers goes no more often than this.
constexpr std::uint64_t WATCH_EVERY_MS = 100;
// A rank that did not look for longer than this was itself away.
constexpr std::uint64_t AWAY_AFTER_MS = 1000;

class PeerWatch {
public:
  void start(const MpiSession &session) {
    assert(!on_ && peers_.empty());
    rank_ = session.rank();
    const std::uint64_t now = realMilliseconds();
    for (int r = 0; r < session.size(); ++r) {
      if (r == rank_ || (rank_ != 0 && r != 0)) continue;
      peers_.push_back({r, session.host(r), now, false, MPI_REQUEST_NULL});
    }
    ownHost_ = session.host(rank_);
    lastLook_ = lastCheck_ = lastBeat_ = now;
    on_ = !peers_.empty();
    if (on_ && rank_ == 0) beatAll();
  }

  void stop() {
    for (Peer &peer : peers_) {
      if (peer.beat != MPI_REQUEST_NULL) MPI_Request_free(&peer.beat);
    }
    peers_.clear();
    on_ = false;
  }

  // A message of `source` was taken (its time is the next reading of the clock); a heartbeat
  // to a worker is answered.
  void heard(int source, MpiKind kind) {
    Peer *peer = find(source);
    if (peer == nullptr) return;
    peer->fresh = true;
    if (kind == MpiKind::HEARTBEAT && rank_ != 0) beat(*peer);
  }

  // Called at every poll and while a send waits: the heartbeats due go out, and a peer silent
  // for longer than the limit ends the job. A rank that was away itself gives its peers that
  // time again, and judges them at its next call.
  void look(std::uint32_t limitMs) {
    if (!on_ || ++calls_ < CLOCK_EVERY_CALLS) return;
    calls_ = 0;
    const std::uint64_t now = realMilliseconds();
    const std::uint64_t gap = now - lastLook_;
    lastLook_ = now;
    const bool away = gap > AWAY_AFTER_MS;
    for (Peer &peer : peers_) {
      if (peer.fresh) {
        peer.heard = now;
      } else if (away) {
        peer.heard = std::min(now, peer.heard + gap);
      }
      peer.fresh = false;
    }
    if (away) {
      lastCheck_ = now;
      return;
    }
    if (now - lastCheck_ < WATCH_EVERY_MS) return;
    lastCheck_ = now;
    if (rank_ == 0 && now - lastBeat_ >= HEARTBEAT_INTERVAL_MS) {
      lastBeat_ = now;
      beatAll();
    }
    for (const Peer &peer : peers_) {
      if (now > peer.heard && now - peer.heard > limitMs) lost(peer, now - peer.heard);
    }
  }

private:
  struct Peer {
    int rank;
    std::string host;
    std::uint64_t heard;  // real ms of its last message taken (or of the watch's start)
    bool fresh;           // a message was taken since the clock was last read
    MPI_Request beat;     // the heartbeat sent to it last, until taken
  };

  Peer *find(int rank) {
    if (!on_) return nullptr;
    if (rank_ != 0) return rank == 0 ? &peers_.front() : nullptr;
    // rank 0 watches ranks 1 .. P - 1 in order
    const std::size_t at = static_cast<std::size_t>(rank) - 1;
    if (rank < 1 || at >= peers_.size()) return nullptr;
    assert(peers_[at].rank == rank);
    return &peers_[at];
  }

  // A heartbeat to `peer` without a wait; none while the last is still out.
  static void beat(Peer &peer) {
    if (peer.beat != MPI_REQUEST_NULL) {
      int taken = 0;
      MPI_Test(&peer.beat, &taken, MPI_STATUS_IGNORE);
      if (!taken) return;
    }
    MPI_Isend(nullptr, 0, MPI_BYTE, peer.rank, static_cast<int>(MpiKind::HEARTBEAT), MPI_COMM_WORLD,
              &peer.beat);
  }

  void beatAll() {
    for (Peer &peer : peers_) beat(peer);
  }

  // One line on standard error, then the whole job ends as one that lost a process. A rank 0
  // that fell silent after a halt is not lost: it waits for ever, as every rank of a halted job
  // does, and so does a worker that had not taken the HALT yet (its send to rank 0 waits, say).
  [[noreturn]] void lost(const Peer &peer, std::uint64_t silentMs) const {
    if (rank_ != 0) {
      int halted = 0;
      MPI_Iprobe(0, static_cast<int>(MpiKind::HALT), MPI_COMM_WORLD, &halted, MPI_STATUS_IGNORE);
      if (halted) sleepForever();
    }
    const std::string line = lostRankLine(peer.rank, peer.host, rank_, ownHost_, silentMs) + "\n";
    writeStandardError(line.c_str());
    MPI_Abort(MPI_COMM_WORLD, LOST_PROCESS_STATUS);
    ::_exit(LOST_PROCESS_STATUS);  // MPI_Abort does not return; should it, this rank still ends
  }

  static void writeStandardError(const char *line) {
    std::size_t left = std::strlen(line);
    while (left > 0) {
      const ssize_t wrote = ::write(2, line, left);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;
      line += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
  }

  bool on_ = false;
  int rank_ = 0;
  std::string ownHost_;
  std::vector<Peer> peers_;      // rank 0: ranks 1 .. P - 1 in order; a worker: rank 0
  unsigned calls_ = 0;           // calls since the clock was last read
  std::uint64_t lastLook_ = 0;   // this rank's last reading of the clock
  std::uint64_t lastCheck_ = 0;  // its last look at the peers
  std::uint64_t lastBeat_ = 0;   // rank 0: its last round of heartbeats
};

PeerWatch watch;
std::uint32_t watchLimitMs = PEER_LOST_AFTER_MS;  // the silence allowed where the rank waits now

}  // namespace

void startPeerWatch(const MpiSession &session) { watch.start(session); }

void stopPeerWatch() { watch.stop(); }

// A blocking send would spin inside MPI until the receiver takes a large payload; a receiver
// that is lost would hold it there for ever. The same spin, with the watch at every turn.
void sendMessage(int to, const MpiMessage &m) {
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Isend(m.payload.data(), static_cast<int>(m.payload.size()), MPI_BYTE, to,
            static_cast<int>(m.kind), MPI_COMM_WORLD, &request);
  for (;;) {
    int sent = 0;
    MPI_Test(&request, &sent, MPI_STATUS_IGNORE);
    if (sent) return;
    watch.look(watchLimitMs);
  }
}

namespace {

// A message rank 0 has posted: its request, and the payload MPI sends from until it is taken.
struct PostedMessage {
  MPI_Request request = MPI_REQUEST_NULL;
  std::string payload;
};
std::deque<PostedMessage> posted;  // in the order posted; a deque keeps the payloads in place

}  // namespace

void postMessage(int to, MpiMessage m) {
  PostedMessage &out = posted.emplace_back();
  out.payload = std::move(m.payload);
  MPI_Isend(out.payload.data(), static_cast<int>(out.payload.size()), MPI_BYTE, to,
            static_cast<int>(m.kind), MPI_COMM_WORLD, &out.request);
}

bool postedStillOut() {
  while (!posted.empty()) {
    int taken = 0;
    MPI_Test(&posted.front().request, &taken, MPI_STATUS_IGNORE);
    if (!taken) return true;
    posted.pop_front();
  }
  return false;
}

void completePosted() {
  for (PostedMessage &out : posted) MPI_Wait(&out.request, MPI_STATUS_IGNORE);
  posted.clear();
}

bool takeMessage(int from, MpiMessage &m) {
  for (;;) {
    int flag = 0;
    MPI_Status status;
    MPI_Iprobe(from == ANY_RANK ? MPI_ANY_SOURCE : from, MPI_ANY_TAG, MPI_COMM_WORLD, &flag,
               &status);
    if (!flag) {
      watch.look(watchLimitMs);
      return false;
    }
    int bytes = 0;
    MPI_Get_count(&status, MPI_BYTE, &bytes);
    m.payload.assign(static_cast<std::size_t>(bytes), '\0');
    MPI_Recv(m.payload.data(), bytes, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    m.source = status.MPI_SOURCE;
    m.kind = knownKind(status.MPI_TAG) ? static_cast<MpiKind>(status.MPI_TAG) : MpiKind::NONE;
    if (m.kind == MpiKind::NONE) unexpectedMessage(m);
    watch.heard(m.source, m.kind);
    watch.look(watchLimitMs);  // also while messages keep coming: the heartbeats must go out
    if (m.kind != MpiKind::HEARTBEAT) return true;
    if (!m.payload.empty()) unexpectedMessage(m);
  }
}

MpiMessage awaitMessage(int from) {
  MpiMessage m;
  for (;;) {
    if (takeMessage(from, m)) return m;
    pauseBetweenPolls();
  }
}

MpiMessage awaitMessageAfterPause(int from) {
  watchLimitMs = SAVE_LOST_AFTER_MS;
  MpiMessage m = awaitMessage(from);
  watchLimitMs = PEER_LOST_AFTER_MS;
  return m;
}

TaskRecord decodeTask(const MpiMessage &m) {
  Decoder d(m, 3, true);
  TaskRecord task;
  task.id = d.number();
  task.floor = d.number32();
  task.resultBytes = d.number();
  task.word = d.rest();
  return task;
}

std::int64_t decodeDone(const MpiMessage &m) { return Decoder(m, 1, false).number(); }

SplitReply decodeSplitReply(const MpiMessage &m) {
  Decoder d(m, 1, true);
  SplitReply reply;
  reply.floor = d.number32();
  reply.word = d.rest();
  return reply;
}

PauseReport decodePaused(const MpiMessage &m) {
  Decoder d(m, 6, true);
  PauseReport report;
  report.running = d.number() != 0;
  report.task.floor = d.number32();
  report.task.resultBytes = d.number();
  report.longest = d.number32();
  report.shortest = d.number32();
  report.steps = d.number();
  report.task.word = d.rest();
  return report;
}

std::int64_t decodeFinished(const MpiMessage &m) { return Decoder(m, 1, false).number(); }

void unexpectedMessage(const MpiMessage &) { RuntimeErrorStop(ERROR_RANGE, PLACE_PARALLEL); }

void pauseBetweenPolls() { pauseRealMicroseconds(POLL_PAUSE_US); }

void pauseWhileAllBusy() { pauseRealMicroseconds(BUSY_POLL_PAUSE_US); }

}  // namespace words
