/*
 * Tracks what each worker is doing through flags in its view and counters that must change
 * together with them. A task passes from the book to a waiting worker in take, starts with run and
 * goes back through finish, after which the worker has to call wantWork again. A request marked by
 * nextToAsk stays open until split or noSplit answers it. beginSave holds back hand-outs, starts
 * and new requests until pause has collected the reports and endSave has written them. Nothing
 * here locks, so callers must make their calls one at a time.
 */
#include "parallel/Coordinator.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "engine/CheckpointClock.h"
#include "engine/StepCount.h"

#ifdef WORDS_TRACE_TASKS
#include <cstdio>
#endif

namespace words {

namespace {

#ifdef WORDS_TRACE_TASKS
// One line per event on the standard error: what happened, to which worker, and two numbers
// (a task id, a length or a count).
void trace(const char *event, int w, std::int64_t a = 0, std::int64_t b = 0) {
  // The casts match %lld on platforms where std::int64_t is long.
  std::fprintf(stderr, "coordinator: %s worker %d %lld %lld\n", event, w, static_cast<long long>(a),
               static_cast<long long>(b));
}
#define WORDS_TRACE(...) trace(__VA_ARGS__)
#else
// The arguments vanish with the trace, so they must have no side effects.
#define WORDS_TRACE(...) ((void)0)
#endif

}  // namespace

Coordinator::Coordinator(ParallelFiles files, std::int32_t programFloor, std::int32_t capacity,
                         int workers)
    : book_(files, programFloor, capacity), views_(static_cast<std::size_t>(workers)) {
  assert(workers >= 1);
}

Coordinator::View &Coordinator::view(int w) {
  assert(w >= 0 && w < workers() && "a worker of this search");
  return views_[static_cast<std::size_t>(w)];
}

const Coordinator::View &Coordinator::view(int w) const {
  assert(w >= 0 && w < workers() && "a worker of this search");
  return views_[static_cast<std::size_t>(w)];
}

// A worker is never both wanting and holding, hence the bound on their sum; between finish and
// wantWork it is neither.
void Coordinator::checkCounts() const {
  assert(0 <= parked_ && parked_ <= running_ && running_ <= holding_ && holding_ <= workers());
  assert(wanting_ >= 0 && wanting_ + holding_ <= workers());
  assert(asked_ >= 0 && asked_ <= workers() && reportsLeft_ >= 0);
}

void Coordinator::wantWork(int w) {
  View &v = view(w);
  assert(!v.wanting && !v.holding && "a worker waits when it holds nothing");
  v.wanting = true;
  ++wanting_;
  checkCounts();
}

// Changes nothing, so it names the same worker until take clears that worker's flag.
int Coordinator::nextWaiting() const {
  for (int w = 0; w < workers(); ++w) {
    if (view(w).wanting) return w;
  }
  return NOBODY;
}

const TaskRecord &Coordinator::take(int w) {
  View &v = view(w);
  assert(canHandOut() && "a ready task, no save under way");
  assert(v.wanting && !v.holding && "the taker waits for a task");
  v.task = book_.take(w);
  // Both flags describe the previous task and would misplace the worker in richer.
  v.declined = false;
  v.entered = false;
  v.wanting = false;
  --wanting_;
  v.holding = true;
  ++holding_;
  WORDS_TRACE("takes", w, v.task->id, v.task->floor);
  checkCounts();
  return *v.task;
}

void Coordinator::entered(int w) {
  View &v = view(w);
  assert(v.holding && !v.entered && "a held task's word is entered once");
  v.entered = true;
}

void Coordinator::run(int w) {
  View &v = view(w);
  // A start during a save could escape the reports already counted, and endSave needs one for
  // every running task.
  assert(v.holding && !v.running && !saving_ && "a held task starts outside a save");
  v.running = true;
  ++running_;
  checkCounts();
}

bool Coordinator::splitWanted() const {
  // With 3 waiting, 1 ready and 1 asked, 3 - 1 - 1 = 1, so one more request goes out. The
  // difference may be negative, hence the signed cast.
  return !saving_ && !halted_ &&
         wanting_ - static_cast<std::int64_t>(book_.readyCount()) - asked_ > 0;
}

int Coordinator::nextToAsk() {
  if (!splitWanted()) return NOBODY;
  int best = NOBODY;
  for (int tried = 1; tried <= workers(); ++tried) {
    // With 4 workers and lastAsked_ 2 the order is 3, 0, 1, 2. The first of equals stays best, so
    // the worker asked last loses ties.
    const int w = (lastAsked_ + tried) % workers();
    const View &v = view(w);
    // richer reads the floor through the task iterator, which is valid only while the worker holds
    // a task.
    if (!v.holding || v.asked) continue;
    if (best == NOBODY || richer(v, view(best))) best = w;
  }
  if (best == NOBODY) return NOBODY;
  View &v = view(best);
  lastAsked_ = best;
  v.asked = true;
  // Each request lowers splitWanted's balance by one, which ends a caller's loop.
  ++asked_;
  WORDS_TRACE("asked", best, v.task->id);
  checkCounts();
  return best;
}

// Whom to ask first: a worker that entered its task's word (it answers at its next periodic
// call, where one still entering answers after that), then one that has not declined since it
// took its task, then the task with the lowest floor, the largest part of the tree left to
// search; ties go round from the worker asked last.
bool Coordinator::richer(const View &a, const View &b) {
  if (a.entered != b.entered) return a.entered;
  if (a.declined != b.declined) return !a.declined;
  return a.task->floor < b.task->floor;
}

void Coordinator::split(int w, std::string word, std::int32_t floor) {
  View &v = view(w);
  assert(v.asked && "a reply only from an asked worker");
  assert(v.holding && "a split only of a held task: the reply comes before its end");
  assert(floor < static_cast<std::int32_t>(word.size()) && "the split lies above the floor");
  assert(v.task->floor == floor && "the lower part keeps the task's floor");
  WORDS_TRACE("splits", w, v.task->id, static_cast<std::int64_t>(word.size()));
  // The new ready task replaces the request in splitWanted's balance, so no substitute is asked
  // for.
  book_.splitOff(v.task, std::move(word), floor);
  ++splits_;
  v.asked = false;
  --asked_;
  checkCounts();
}

void Coordinator::noSplit(int w) {
  View &v = view(w);
  assert(v.asked && "a reply only from an asked worker");
  // The reply may come after finish, when no task is left to mark. A decline only ranks the worker
  // lower; it can be asked again.
  v.declined = v.holding;
  v.asked = false;
  --asked_;
  checkCounts();
}

void Coordinator::finish(int w, std::int64_t bytes) {
  View &v = view(w);
  assert(v.holding && v.running && "only a running task ends");
  // reported stays set after endSave until the next beginSave, so only together with pausedTask
  // does it mean a standing worker.
  assert(!(v.reported && v.pausedTask) && "a paused worker stands still");
  WORDS_TRACE("ends", w, v.task->id, bytes);
  book_.finish(v.task, bytes);
  v.holding = false;
  --holding_;
  v.running = false;
  --running_;
  checkCounts();
}

bool Coordinator::saveDue(std::int32_t msSinceLastSave) const {
  return !saving_ && !halted_ && msSinceLastSave >= SAVE_INTERVAL_MS;
}

void Coordinator::beginSave(int reports) {
  assert(!saving_ && "one save at a time");
  assert(reports >= 0 && reports <= workers());
  saving_ = true;
  reportsLeft_ = reports;
  // Neutral starting values for max and min; endSave returns them unchanged if no lengths are
  // noted.
  lengths_ = {-1, INT32_MAX};
  saveSteps_ = 0;
  for (View &v : views_) {
    v.reported = false;
    v.pausedTask = false;
  }
  WORDS_TRACE("save begins", NOBODY, reports);
  checkCounts();
}

bool Coordinator::pause(int w, const TaskRecord *running, Lengths lengths) {
  View &v = view(w);
  assert(saving_ && "a pause only while saving");
  assert(!v.reported && reportsLeft_ > 0 && "one report per worker and save");
  if (running) {
    assert(v.running && "only a running task is reported");
    v.pausedTask = true;
    // A copy, because the caller's record may be gone before endSave reads it.
    v.paused = *running;
    ++parked_;
    WORDS_TRACE("pauses", w, v.task->id, static_cast<std::int64_t>(running->word.size()));
  }
  v.reported = true;
  --reportsLeft_;
  noteLengths(lengths);
  checkCounts();
  return reportsLeft_ == 0;
}

void Coordinator::noteLengths(Lengths lengths) {
  lengths_.longest = std::max(lengths_.longest, lengths.longest);
  lengths_.shortest = std::min(lengths_.shortest, lengths.shortest);
}

Coordinator::Lengths Coordinator::endSave(std::int32_t elapsed) {
  assert(allReported() && "every report came");
  // Without asserts the loop variable is unused.
  for ([[maybe_unused]] const View &v : views_) {
    assert((!v.running || v.pausedTask) && "every running task was reported");
  }
  book_.save(elapsed, saveSteps_, [this](const TaskBook::Task &task, TaskRecord &record) {
    const View &v = view(task.runner);
    assert(v.holding && v.task->id == task.id);
    // A held task that no report covers has not begun: its record stands as handed out.
    if (!v.pausedTask) return;
    record.word = v.paused.word;
    record.floor = v.paused.floor;
    record.resultBytes = v.paused.resultBytes;
  });
  for (View &v : views_) v.pausedTask = false;
  saving_ = false;
  parked_ = 0;
  WORDS_TRACE("save written", NOBODY, elapsed);
  checkCounts();
  return lengths_;
}

bool Coordinator::finished() const {
  // An open request keeps the run alive even with no task held, as its late reply would otherwise
  // arrive where MpiSearch expects FINISHED.
  return !saving_ && holding_ == 0 && asked_ == 0 && !book_.anyReady();
}

void Coordinator::end(std::int32_t elapsed, const std::function<void()> &beforeRemoval) {
  assert(finished() && "every task has run");
  WORDS_TRACE("run ends", NOBODY, splits_);
  // Uses steps_, not saveSteps_, so every worker's addSteps must come first.
  book_.end(elapsed, steps_, beforeRemoval);
}

std::int64_t Coordinator::totalSteps() const {
  // The qualifier is needed because the member addSteps hides the free function.
  return words::addSteps(book_.stepsBefore(), steps_);
}

bool Coordinator::halt() {
  if (halted_) return false;
  // Never reset: hand-outs, split requests and due saves stay off from here on.
  halted_ = true;
  WORDS_TRACE("halts", NOBODY);
  return true;
}

}  // namespace words
