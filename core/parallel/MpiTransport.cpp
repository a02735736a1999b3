#include "parallel/MpiTransport.h"

#include <mpi.h>

#include <cstring>
#include <deque>
#include <utility>

#include "files/Platform.h"
#include "files/Stops.h"

namespace words {

namespace {

// The pauses between two polls, as asked of the kernel; with its timer slack they last about
// 140 us and 190 us here. While every worker is busy, a longer pause would leave a worker that
// ended its task waiting that much longer for the next: at 500 us the workers of a short search
// on 15 ranks waited 2.3 % of their time, at 100 us 1.4 %, and the coordinator's extra polls
// took less than that from rank 0's worker (its share in the search rose with it).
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
  return tag >= static_cast<int>(MpiKind::START) && tag <= static_cast<int>(MpiKind::FINISHED);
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

void sendMessage(int to, const MpiMessage &m) {
  MPI_Send(m.payload.data(), static_cast<int>(m.payload.size()), MPI_BYTE, to,
           static_cast<int>(m.kind), MPI_COMM_WORLD);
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
  int flag = 0;
  MPI_Status status;
  MPI_Iprobe(from == ANY_RANK ? MPI_ANY_SOURCE : from, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status);
  if (!flag) return false;
  int bytes = 0;
  MPI_Get_count(&status, MPI_BYTE, &bytes);
  m.payload.assign(static_cast<std::size_t>(bytes), '\0');
  MPI_Recv(m.payload.data(), bytes, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  m.source = status.MPI_SOURCE;
  m.kind = knownKind(status.MPI_TAG) ? static_cast<MpiKind>(status.MPI_TAG) : MpiKind::NONE;
  if (m.kind == MpiKind::NONE) unexpectedMessage(m);
  return true;
}

MpiMessage awaitMessage(int from) {
  MpiMessage m;
  for (;;) {
    if (takeMessage(from, m)) return m;
    pauseBetweenPolls();
  }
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
