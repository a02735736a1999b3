#include "ClusterSimulation.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <deque>
#include <iterator>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "engine/Explorer.h"
#include "engine/Words.h"
#include "parallel/Coordinator.h"
#include "parallel/TaskSplit.h"

namespace words {

namespace {

constexpr Letter PENDING = LETTER_A;  // a first child whose alternative waits
constexpr Letter TAKEN = LETTER_C;    // no later letter: second child, chain level, root

char textOf(Letter letter) { return letter == PENDING ? 'a' : 'c'; }

enum class Kind : std::uint8_t {
  ToCoordinator,    // a worker's message reaches rank 0
  CoordinatorFree,  // rank 0 has handled a message and sent what it decided
  ToWorker,         // rank 0's message reaches a worker
  LoopStart,        // a worker has entered its task; its loop begins
  NodeStep,         // a worker has run a node and takes the next
  PeriodicCall,     // a worker's periodic call, with a split request waiting
  TaskEnd,          // a worker has put its task's result file on the disk
};

struct Event {
  double time;
  std::uint64_t order;  // events at the same time in the order they were made
  Kind kind;
  int worker;
  std::uint64_t serial;  // the worker's task when the event was made (NodeStep, PeriodicCall)
  bool operator>(const Event &other) const {
    return time != other.time ? time > other.time : order > other.order;
  }
};

// A message between rank 0 and a worker: a task (word and floor), a split request, the end of
// a task, or a split reply (the lower part's word and floor, or no word for none).
struct Message {
  enum Type : std::uint8_t { TASK, SPLIT, STARTED, DONE, SPLIT_REPLY } type;
  int worker;
  std::string word;
  std::int32_t floor = 0;
};

struct Alternative {
  TreeNode node;          // the second child that waits
  std::int32_t position;  // its letter's position: its depth + 1
};

struct Worker {
  enum class Phase : std::uint8_t { Waiting, Entering, Running, Ending } phase = Phase::Waiting;
  std::vector<Letter> word;               // cells 0..n, the path; cell 0 stands before it
  std::int32_t length = 0;                // n: the current node's path
  std::int32_t floor = 0;                 // the task ends when the word falls to it
  std::int32_t top = 0;                   // the cells left from the previous task
  std::vector<Alternative> alternatives;  // pending, by position, the deepest last
  bool hasNext = false;                   // `next` is the node to run next: a first child
  TreeNode next{};                        //   or the task's start
  std::int32_t nextFrom = -1;             // its parent's depth, or -1 for a start
  bool asked = false;                     // a split request waits for the periodic call
  std::uint64_t serial = 0;               // its tasks so far
  std::int64_t steps = 0;                 // steps of every node it has run
  std::int64_t runSteps = 0;              // its steps when the loop began
  double stalled = 0;                     // time its loop stood still since it began (splits)
  double debt = 0;                        // stand-still its next node has yet to wait for
  double runStart = 0;                    // the time the loop began
  std::deque<Message> channel;            // messages on their way to it
};

class Simulation {
public:
  Simulation(const SyntheticTree &tree, const ClusterParams &params)
      : tree_(tree), params_(params), stateName_(params.scratchDir + "/simulated.txt.jobs"),
        coordinator_({stateName_.c_str(), nullptr}, tree.params().floor, params.capacity,
                     params.ranks - 1),
        workers_(static_cast<std::size_t>(params.ranks - 1)) {
    for (Worker &w : workers_) {
      w.word.assign(static_cast<std::size_t>(params.capacity) + 2, TAKEN);
    }
  }

  ClusterRun run() {
    const TreeNode root = tree_.root();
    coordinator_.book().start(nullptr, std::string(static_cast<std::size_t>(root.depth) + 1, 'c'),
                              0, 0);
    for (int w = 0; w < coordinator_.workers(); ++w) coordinator_.wantWork(w);
    double free = decide(0.0);
    at(free, Kind::CoordinatorFree, 0);
    busy_ = true;
    while (!finished_ && !events_.empty()) {
      const Event e = events_.top();
      events_.pop();
      handle(e);
    }
    assert(finished_ && "every task ended");
    for (const Worker &w : workers_) {
      coordinator_.addSteps(w.steps);
      result_.busySeconds += static_cast<double>(w.steps) / params_.stepRate;
    }
    // the saves: each stops the whole run for its pause, so it ends later by all of them
    const double run = result_.makespan;
    if (params_.savePeriod > 0) {
      while (static_cast<double>(result_.saves + 1) * params_.savePeriod <
             run + static_cast<double>(result_.saves) * params_.savePause) {
        ++result_.saves;
      }
    }
    result_.makespan = run + static_cast<double>(result_.saves) * params_.savePause;
    coordinator_.end(static_cast<std::int32_t>(result_.makespan * 1000));
    result_.splits = coordinator_.splits();
    result_.steps = coordinator_.steps();
    return result_;
  }

private:
  void at(double time, Kind kind, int worker, std::uint64_t serial = 0) {
    events_.push({time, order_++, kind, worker, serial});
  }

  void handle(const Event &e) {
    switch (e.kind) {
    case Kind::ToCoordinator:
      arrived_.push_back(std::move(toCoordinator_.front()));
      toCoordinator_.pop_front();
      if (!busy_) coordinatorTurn(e.time);
      break;
    case Kind::CoordinatorFree:
      busy_ = false;
      coordinatorTurn(e.time);
      break;
    case Kind::ToWorker: {
      Worker &w = worker(e.worker);
      Message m = std::move(w.channel.front());
      w.channel.pop_front();
      receive(e.time, e.worker, std::move(m));
      break;
    }
    case Kind::LoopStart: {
      Worker &w = worker(e.worker);
      w.phase = Worker::Phase::Running;
      toCoordinator(e.time, {Message::STARTED, e.worker, {}, 0});
      w.runStart = e.time;
      w.runSteps = w.steps;
      w.stalled = 0;
      if (w.asked) at(nextPeriodicCall(w, e.time), Kind::PeriodicCall, e.worker, w.serial);
      step(e.time, e.worker);
      break;
    }
    case Kind::NodeStep:
      if (worker(e.worker).serial == e.serial) step(e.time, e.worker);
      break;
    case Kind::PeriodicCall: {
      Worker &w = worker(e.worker);
      if (w.serial == e.serial && w.asked && w.phase == Worker::Phase::Running) {
        split(e.time, e.worker);
      }
      break;
    }
    case Kind::TaskEnd:
      endTask(e.time, e.worker);
      break;
    }
  }

  Worker &worker(int w) { return workers_[static_cast<std::size_t>(w)]; }

  // ---- rank 0

  void toWorker(double sent, Message m) {
    Worker &w = worker(m.worker);
    const int to = m.worker;
    w.channel.push_back(std::move(m));
    at(sent + params_.latency, Kind::ToWorker, to);
  }

  void toCoordinator(double now, Message m) {
    toCoordinator_.push_back(std::move(m));
    at(now + params_.latency, Kind::ToCoordinator, 0);
  }

  // Rank 0 takes the next message that has come, as MpiSearch::run does: the coordinator
  // hears of it, then hands out the ready tasks and asks for the splits it wants.
  void coordinatorTurn(double now) {
    if (arrived_.empty()) return;
    busy_ = true;
    Message m = std::move(arrived_.front());
    arrived_.pop_front();
    ++result_.messages;
    const int w = m.worker;
    switch (m.type) {
    case Message::STARTED:
      coordinator_.entered(w);
      break;
    case Message::DONE:
      coordinator_.finish(w, 0);
      coordinator_.wantWork(w);
      break;
    case Message::SPLIT_REPLY:
      if (m.word.empty()) {
        coordinator_.noSplit(w);
        ++result_.emptyReplies;
      } else {
        coordinator_.split(w, std::move(m.word), m.floor);
      }
      break;
    default:
      assert(false && "a worker sends only ends and split replies");
    }
    const double free = decide(now + params_.perMessage);
    if (coordinator_.finished()) {
      finished_ = true;
      result_.makespan = free;
    }
    at(free, Kind::CoordinatorFree, 0);
  }

  // The hand-outs and split requests after a message, each sent at the coordinator's cost;
  // returns the time it is free again.
  double decide(double now) {
    while (coordinator_.canHandOut()) {
      const int w = coordinator_.nextWaiting();
      if (w == Coordinator::NOBODY) break;
      const TaskRecord &task = coordinator_.take(w);
      now += params_.perMessage;
      toWorker(now, {Message::TASK, w, task.word, task.floor});
      coordinator_.run(w);
      ++result_.tasks;
    }
    for (int w = coordinator_.nextToAsk(); w != Coordinator::NOBODY; w = coordinator_.nextToAsk()) {
      now += params_.perMessage;
      toWorker(now, {Message::SPLIT, w, {}, 0});
      ++result_.requests;
    }
    return now;
  }

  // ---- a worker

  void receive(double now, int index, Message m) {
    Worker &w = worker(index);
    if (m.type == Message::TASK) {
      assert(w.phase == Worker::Phase::Waiting && "a task goes to a waiting worker");
      const double cost = enter(w, m.word, m.floor) + (w.serial == 0 ? params_.start : 0);
      result_.entrySeconds += cost;
      w.phase = Worker::Phase::Entering;
      ++w.serial;
      at(now + cost, Kind::LoopStart, index);
      return;
    }
    assert(m.type == Message::SPLIT && !w.asked);
    if (w.phase == Worker::Phase::Waiting) {
      // asked while its task was ending: it answers at once, as it waits for a message
      toCoordinator(now, {Message::SPLIT_REPLY, index, {}, 0});
      return;
    }
    w.asked = true;
    if (w.phase == Worker::Phase::Running) {
      at(nextPeriodicCall(w, now), Kind::PeriodicCall, index, w.serial);
    }
  }

  // The time of the worker's first periodic call after `now`: its loop calls every
  // STEPS_PER_SAVE_CALL of its steps, counted over its tasks.
  double nextPeriodicCall(const Worker &w, double now) const {
    const double start = w.runStart + w.stalled;
    const double stepsNow =
        static_cast<double>(w.runSteps) + std::max(0.0, now - start) * params_.stepRate;
    const double calls = std::floor(stepsNow / STEPS_PER_SAVE_CALL) + 1;
    return start +
           (calls * STEPS_PER_SAVE_CALL - static_cast<double>(w.runSteps)) / params_.stepRate;
  }

  // Puts the task's word into the worker and walks the tree along it: every 'a' above the
  // floor is a pending alternative, and the word ends at the task's start. Returns the cost.
  double enter(Worker &w, const std::string &text, std::int32_t floor) {
    const auto n = static_cast<std::int32_t>(text.size());
    assert(n > floor && n <= params_.capacity);
    std::int32_t common = 0;
    while (common < w.top && common < n &&
           textOf(w.word[static_cast<std::size_t>(common) + 1]) ==
               text[static_cast<std::size_t>(common)]) {
      ++common;
    }
    for (std::int32_t p = common + 1; p <= n; ++p) {
      w.word[static_cast<std::size_t>(p)] =
          text[static_cast<std::size_t>(p) - 1] == 'a' ? PENDING : TAKEN;
    }
    w.length = n;
    w.floor = floor;
    w.alternatives.clear();
    w.hasNext = false;
    TreeNode node = tree_.root();
    for (;;) {
      if (node.depth + 1 == n) {
        w.hasNext = true;
        w.next = node;
        w.nextFrom = -1;
        break;
      }
      Branching split;
      [[maybe_unused]] const bool inner = tree_.children(node, split);
      assert(inner && "the word is a path of the tree");
      const std::int32_t p = split.first.depth + 1;
      assert(p <= n);
      if (text[static_cast<std::size_t>(p) - 1] == 'c') {
        node = split.second;
        continue;
      }
      if (p > floor) w.alternatives.push_back({split.second, p});
      if (p == n) break;  // the task is the advance to that alternative
      node = split.first;
    }
    switch (params_.entry) {
    case TaskEntry::WholeWord:
      return params_.rankPerLetter * n;
    case TaskEntry::Replay:
      return params_.rankPerLetter * (n - common);
    case TaskEntry::Process:
      return params_.processStart + params_.processPerLetter * n;
    }
    return 0;
  }

  // The worker takes its next node: the first child of the one it ran, else its deepest
  // pending alternative; it runs a leaf whole, or a chain down to its branching, whose second
  // child becomes an alternative. With none left, the task has ended at its floor.
  void step(double now, int index) {
    Worker &w = worker(index);
    TreeNode node;
    if (w.hasNext) {
      node = w.next;
      w.hasNext = false;
      if (w.nextFrom >= 0) {
        for (std::int32_t p = w.nextFrom + 2; p <= node.depth; ++p) {
          w.word[static_cast<std::size_t>(p)] = TAKEN;
        }
        w.word[static_cast<std::size_t>(node.depth) + 1] = PENDING;
        w.length = node.depth + 1;
      }
    } else if (!w.alternatives.empty()) {
      const Alternative next = w.alternatives.back();
      w.alternatives.pop_back();
      assert(next.position > w.floor && w.word[static_cast<std::size_t>(next.position)] == PENDING);
      w.word[static_cast<std::size_t>(next.position)] = TAKEN;
      w.length = next.position;
      node = next.node;
    } else {
      // out of its loop: a request now is seen once the worker waits (endTask)
      w.phase = Worker::Phase::Ending;
      result_.endSeconds += params_.taskEnd;
      at(now + w.debt + params_.taskEnd, Kind::TaskEnd, index);
      w.debt = 0;
      return;
    }
    Branching split;
    std::int64_t steps = node.size;
    if (tree_.children(node, split)) {
      w.alternatives.push_back({split.second, split.first.depth + 1});
      w.hasNext = true;
      w.next = split.first;
      w.nextFrom = node.depth;
      steps = 2 * static_cast<std::int64_t>(split.levels);
    }
    w.steps += steps;
    at(now + static_cast<double>(steps) / params_.stepRate + w.debt, Kind::NodeStep, index,
       w.serial);
    w.debt = 0;
  }

  void endTask(double now, int index) {
    Worker &w = worker(index);
    w.length = w.floor;
    w.top = w.floor;
    w.phase = Worker::Phase::Waiting;
    toCoordinator(now, {Message::DONE, index, {}, 0});
    if (w.asked) {
      // the request is seen once the worker waits for its next task
      w.asked = false;
      toCoordinator(now, {Message::SPLIT_REPLY, index, {}, 0});
    }
  }

  // The periodic call with a request waiting: the real split rule on the worker's word; the
  // lower part (the word up to the split depth, the task's floor) goes to rank 0 with every
  // alternative at or above that depth, the worker keeps the rest above it.
  void split(double now, int index) {
    Worker &w = worker(index);
    w.asked = false;
    Message reply{Message::SPLIT_REPLY, index, {}, 0};
    const std::int32_t k = splitDepth(w.word.data(), w.length, w.floor);
    if (k > 0) {
      assert(w.word[static_cast<std::size_t>(k)] == PENDING);
      reply.floor = w.floor;
      reply.word.resize(static_cast<std::size_t>(k));
      for (std::int32_t p = 1; p <= k; ++p) {
        reply.word[static_cast<std::size_t>(p) - 1] = textOf(w.word[static_cast<std::size_t>(p)]);
      }
      w.floor = k;
      const auto kept = std::find_if(w.alternatives.begin(), w.alternatives.end(),
                                     [k](const Alternative &a) { return a.position > k; });
      assert(kept != w.alternatives.begin() && std::prev(kept)->position == k);
      w.alternatives.erase(w.alternatives.begin(), kept);
      // the loop stands still while the task is cut; its node in flight ends that much later
      w.debt += params_.splitCost;
      w.stalled += params_.splitCost;
      result_.splitSeconds += params_.splitCost;
      now += params_.splitCost;
    }
    toCoordinator(now, std::move(reply));
  }

  const SyntheticTree &tree_;
  const ClusterParams &params_;
  std::string stateName_;        // the coordinator's state file, in the scratch directory
  Coordinator coordinator_;      // the real one, as rank 0 runs it
  std::vector<Worker> workers_;  // ranks 1 .. P - 1
  std::priority_queue<Event, std::vector<Event>, std::greater<>> events_;  // the future
  std::uint64_t order_ = 0;                                                // events made so far
  std::deque<Message> toCoordinator_;  // on the wire to rank 0, in the order they arrive
  std::deque<Message> arrived_;        // at rank 0, waiting for it
  bool busy_ = false;                  // rank 0 handles a message or sends
  bool finished_ = false;              // the coordinator's end condition held
  ClusterRun result_;                  // what the run counted
};

}  // namespace

ClusterRun simulateCluster(const SyntheticTree &tree, const ClusterParams &params) {
  assert(params.ranks >= 2 && params.capacity > tree.params().floor);
  assert((params.savePeriod <= 0 || params.savePause < params.savePeriod) &&
         "a run whose saves take longer than their period never ends");
  Simulation simulation(tree, params);
  return simulation.run();
}

}  // namespace words
