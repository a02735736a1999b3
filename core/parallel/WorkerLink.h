// A worker's link to the coordinator of an MPI job: what the worker's side of the protocol
// (core/parallel/MpiSearch.h) sends and takes, written once for both kinds of worker:
//   - a worker rank (1 .. P - 1) talks to rank 0 over MPI (MpiLink);
//   - rank 0's own worker, a thread beside the coordinator on rank 0's main thread, talks to
//     it through a local link in the process (LocalLink): two queues of the same messages,
//     with the same encodings, under one mutex. It never calls MPI, so that MPI needs only
//     MPI_THREAD_FUNNELED.
// A link keeps the order of the messages each way, as MPI does between two ranks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "parallel/MpiTransport.h"

namespace words {

class WorkerLink {
public:
  virtual ~WorkerLink() = default;
  // To the coordinator.
  virtual void send(const MpiMessage &m) = 0;
  // The coordinator's next message when one has come (at the periodic call: cheap when none).
  virtual bool take(MpiMessage &m) = 0;
  // Waits for the coordinator's next message without keeping a core busy.
  virtual MpiMessage await() = 0;
  // The same after a pause report: the coordinator answers once the state is written.
  virtual MpiMessage awaitAfterPause() { return await(); }
};

// A worker rank's link: MPI to rank 0.
class MpiLink final : public WorkerLink {
public:
  void send(const MpiMessage &m) override { sendMessage(0, m); }
  bool take(MpiMessage &m) override { return takeMessage(0, m); }
  MpiMessage await() override { return awaitMessage(0); }
  MpiMessage awaitAfterPause() override { return awaitMessageAfterPause(0); }
};

// Rank 0's link between the coordinator (its main thread) and its local worker (a thread),
// both ends: the worker's through the WorkerLink calls, the coordinator's through post/collect.
// Every message of the local worker has source 0, rank 0's.
class LocalLink final : public WorkerLink {
public:
  // ---- the worker's end
  void send(const MpiMessage &m) override;
  bool take(MpiMessage &m) override;
  MpiMessage await() override;

  // ---- the coordinator's end
  // To the local worker.
  void post(const MpiMessage &m);
  // The local worker's next message when one has come.
  bool collect(MpiMessage &m);
  // Waits for the local worker's next message (only at the end of a run, when nothing else
  // is to come).
  MpiMessage awaitWorker();

private:
  std::mutex mutex_;                      // guards the queues
  std::condition_variable toWorkerCame_;  // a message for the worker was queued
  std::condition_variable toRank0Came_;   // a message for the coordinator was queued
  std::deque<MpiMessage> toWorker_;       // from the coordinator, oldest first
  std::deque<MpiMessage> toRank0_;        // from the worker, oldest first
  std::atomic<int> forWorker_{0};         // size of toWorker_, for the look without the lock
  std::atomic<int> forRank0_{0};          // size of toRank0_, likewise
};

}  // namespace words
