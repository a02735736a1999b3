// What the two parallel searches (threads in one process, core/parallel/ParallelSearch.h; processes
// over MPI, core/parallel/MpiSearch.h) share: the task list in depth-first order with its result
// files, its saved state and its merge into the result list, and the routines that move a task's
// word between a search state and its text.
//
// The list holds every task not yet merged. A cut-off part goes right after the task it was
// cut from, before anything cut from that task earlier (which lies deeper in the search
// order). The done tasks at the head of the list are appended to the result list, in list
// order, when the state is saved and when the search ends.
//
// The crash order. The state file on the disk always describes the files beside it, so that a
// run killed (or stopped by a failed write) at any instant resumes with no result line lost or
// repeated:
//   1. A run starts by writing its first state (one task, the result list's length as it is),
//      before any task runs and so before anything can be merged.
//   2. A save appends the done tasks' files to the result list and flushes it to the disk,
//      then replaces the state whole, and only then removes the merged files. Killed before
//      the rename, the old state still counts the list without them and still lists them:
//      the resume cuts the list back and merges them again. Killed after it, the leftover files
//      belong to no task of the state and are removed on resume.
//   3. The end is a last save, with every task done: a state with no task that counts the
//      whole list. Then the task files and their directory go, and the state goes last. Killed
//      in between, the resume finds no task and the list just as long as counted, and ends
//      at once with the list unchanged.
// A run whose state is gone has ended; a rerun starts from the checkpoint again, as a rerun
// of the search on one thread does.
#pragma once

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "engine/Checkpoint.h"
#include "engine/Search.h"
#include "files/Platform.h"
#include "files/TextFile.h"
#include "files/UTypes.h"
#include "parallel/TaskFiles.h"
#include "parallel/TaskState.h"

namespace words {

// The files of one parallel search.
struct ParallelFiles {
  const char *stateName;  // the saved state, standing in for the checkpoint ("save.txt.jobs")
  const char *resultDir;  // the tasks' result files, or nullptr for a search without results
};

// Cells 1..length of the state's word as checkpoint characters.
template <class State> std::string taskWordText(const State &s, std::int32_t length) {
  std::string text;
  text.reserve(static_cast<std::size_t>(length));
  for (std::int32_t i = 1; i <= length; ++i) text.push_back(cellChar(s.word.letters[i]));
  return text;
}

template <class State> std::string taskWordText(const State &s) {
  return taskWordText(s, s.word.length);
}

// The positions registered in the index of a state loaded from a checkpoint.
template <class State> std::int32_t registeredTop(const State &s) {
  const std::int32_t n = s.word.length;
  return n >= 1 && s.word.letters[n] == OPEN_SLOT ? n - 1 : n;
}

// Puts a task's word into a worker's state, whose index has positions 1..top registered:
// only the letters above the part the two words share are replayed, after the rest was
// unregistered from the top. With `testSquares` every letter before the last is tested for a
// square, as the checked engine does when it loads a checkpoint; the first square found ends
// the replay and returns false. Sets `top` to the positions now registered.
template <class State> bool enterTaskWord(State &s, std::int32_t &top, const std::string &text,
                                          std::int32_t floor, bool testSquares) {
  Letter *const W = s.word.letters;
  const auto n = static_cast<std::int32_t>(text.size());
  const std::int32_t letters = text.back() == '.' ? n - 1 : n;
  std::int32_t common = 0;
  while (common < top && common < letters && letterChar(W[common + 1]) == text[common]) ++common;
  for (std::int32_t p = top; p > common; --p) s.index.unregisterPosition(p);
  top = common;
  for (std::int32_t p = common + 1; p <= n; ++p) {
    const char c = text[static_cast<std::size_t>(p - 1)];
    if (c == '.') {
      W[p] = OPEN_SLOT;
      continue;
    }
    W[p] = static_cast<Letter>(c - 'a');
    if (p == 1) {
      s.index.enterFirstPosition();
    } else {
      s.word.length = p;
      s.index.registerPosition(p);
    }
    top = p;
    if (testSquares && p > 1 && p < n && !s.index.noSquareEndsAt(p)) return false;
  }
  s.word.length = n;
  s.aCount = static_cast<std::int32_t>(std::count(text.begin(), text.end(), 'a'));
  s.floor = floor;
  return true;
}

// A worker takes up a task: its word as above, tested for squares by the checked engine (a
// square in a task's word halts as one in a checkpoint does).
template <class State>
void enterTaskWord(State &s, std::int32_t &top, const std::string &text, std::int32_t floor) {
  if (!enterTaskWord(s, top, text, floor, State::EngineTraits::checked)) {
    HaltAndWait("error - square found");
  }
}

// A worker's own counts, kept by both parallel searches: how far its index is registered,
// its steps, and the length extremes of the tasks it ended since the last progress line.
template <class State> struct WorkerTally {
  std::int32_t top = 0;              // positions 1..top are registered in its index
  std::int64_t checkIns = 0;         // periodic calls of its loop
  std::int64_t halfSteps = 0;        // half steps at a cut-off task's floor
  std::int32_t lineMax = -1;         // extremes of its ended tasks since the last
  std::int32_t lineMin = INT32_MAX;  //   progress line

  // Its steps so far; the half steps at the floor of a cut-off task are counted once.
  std::int64_t steps(const State &s) const {
    return STEPS_PER_SAVE_CALL * checkIns + s.stepCounter - halfSteps;
  }

  // After the loop ended at the task's floor; `halfStep`: its last step stopped half done.
  void taskEnded(const State &s, bool halfStep, std::int32_t programFloor) {
    // A cut-off task ends at a floor where another task begins with the advance that completes
    // its last step.
    if (halfStep && s.floor > programFloor) ++halfSteps;
    lineMax = std::max(lineMax, s.word.maxLength);
    lineMin = std::min(lineMin, s.word.minLength);
    top = s.word.length;
  }

  // Adds its extremes since the last progress line to `longest` and `shortest`, those of the
  // task it is running too (`running`); from here they start again from the current length.
  void takeExtremes(State &s, bool running, std::int32_t &longest, std::int32_t &shortest) {
    longest = std::max(longest, lineMax);
    shortest = std::min(shortest, lineMin);
    lineMax = -1;
    lineMin = INT32_MAX;
    if (!running) return;
    longest = std::max(longest, s.word.maxLength);
    shortest = std::min(shortest, s.word.minLength);
    s.word.maxLength = s.word.length;
    s.word.minLength = s.word.length;
  }
};

// The progress line over every worker: the longest and the shortest word length since the
// previous line.
inline void printProgressLine(std::int32_t longest, std::int32_t shortest) {
  TextFile &out = consoleOut();
  writeInteger(out, longest);
  writeChar(out, ' ');
  writeInteger(out, shortest);
  writeLineEnd(out);
}

// The task list. `Runner` says who holds a task (a worker, a rank); its value-initialised
// value means nobody.
template <class Runner> class TaskBook {
public:
  struct Task : TaskRecord {
    Runner runner{};
  };
  using List = std::list<Task>;
  using Iterator = typename List::iterator;

  TaskBook(ParallelFiles files, std::int32_t programFloor, std::int32_t capacity)
      : files_(files), programFloor_(programFloor), capacity_(capacity) {}

  const ParallelFiles &files() const { return files_; }
  std::int32_t programFloor() const { return programFloor_; }

  // A new run: one task, the whole search from `word`, and its first state on the disk.
  // `resultList` is the program's result list, open for appending, or nullptr; `elapsed` the
  // search time of the checkpoint it starts from.
  void start(TextFile *resultList, std::string word, std::int32_t elapsed) {
    resultList_ = resultList;
    nextId_ = 1;
    countedResultBytes_ = 0;
    if (resultList) {
      syncFile(*resultList);
      countedResultBytes_ = fileSize(*resultList);
    }
    if (files_.resultDir) clearTaskResults(files_.resultDir, {});
    tasks_.push_back(Task{{0, programFloor_, 0, false, std::move(word)}});
    ready_.push_back(tasks_.begin());
    save(elapsed, nobodyRuns);
  }

  // Resumes the run saved in the state file: every task not done is ready again, and every
  // result file, the result list too, is cut back to the length the state counted. The state
  // is checked whole first, its words square-free (replayed into `s`, whose index has
  // positions 1..top registered) and its counts against the files, so that a false state
  // changes no file and is never searched. Returns the saved elapsed time.
  template <class State> std::int32_t resume(TextFile *resultList, State &s, std::int32_t &top) {
    resultList_ = resultList;
    TaskState saved;
    readTaskState(files_.stateName, programFloor_, capacity_, files_.resultDir != nullptr, saved);
    for (const TaskRecord &record : saved.tasks) {
      if (!record.done && !enterTaskWord(s, top, record.word, record.floor, true)) {
        RuntimeErrorStop(ERROR_RANGE, PLACE_TASK_STATE);
      }
    }
    nextId_ = saved.nextId;
    countedResultBytes_ = resultList ? saved.countedResultBytes : 0;
    if (resultList) checkLength(fileSize(*resultList), countedResultBytes_, saved.tasks.empty());
    if (files_.resultDir) {
      checkTaskDirectory(files_.resultDir);
      for (const TaskRecord &record : saved.tasks) {
        checkTaskResults(resultName(record), record.resultBytes, record.done);
      }
    }
    if (resultList) cutBack(*resultList, countedResultBytes_);
    if (files_.resultDir) {
      std::vector<std::int64_t> kept;
      for (const TaskRecord &record : saved.tasks) kept.push_back(record.id);
      clearTaskResults(files_.resultDir, kept);
      for (const TaskRecord &record : saved.tasks) {
        cutBackTaskResults(resultName(record), record.resultBytes);
      }
    }
    for (TaskRecord &record : saved.tasks) {
      tasks_.push_back(Task{std::move(record)});
      if (!tasks_.back().done) ready_.push_back(std::prev(tasks_.end()));
    }
    return saved.elapsed;
  }

  bool anyReady() const { return !ready_.empty(); }
  std::size_t readyCount() const { return ready_.size(); }

  // The next ready task, now held by `runner`.
  Iterator take(Runner runner) {
    Iterator task = ready_.front();
    ready_.pop_front();
    task->runner = runner;
    return task;
  }

  // The lower part of a cut of `task` (its word up to the cut depth, and the floor the task
  // had before the cut): a ready task right after it. The task itself now ends at the cut
  // depth, as its runner knows.
  void cutOff(Iterator task, std::string word, std::int32_t floor) {
    assert(floor < static_cast<std::int32_t>(word.size()) && "the cut lies above the floor");
    task->floor = static_cast<std::int32_t>(word.size());
    Task lower;
    lower.id = nextId_++;
    lower.floor = floor;
    lower.word = std::move(word);
    ready_.push_back(tasks_.insert(std::next(task), std::move(lower)));
  }

  // The task reached its floor; `bytes` of its result file, on the disk by now, count.
  void finish(Iterator task, std::int64_t bytes) {
    task->runner = Runner{};
    task->done = true;
    task->resultBytes = bytes;
    task->word.clear();
  }

  // The result file of a task about to run, opened for writing (a fresh one) or appending.
  void openResults(TextFile &file, const TaskRecord &task) const {
    if (!files_.resultDir) return;
    if (task.resultBytes == 0) {
      openWrite(file, resultName(task), Links::Refuse);
    } else {
      openAppend(file, resultName(task), Links::Refuse);
    }
  }

  // The length of a running task's result file, its lines on the disk by now (0 for a search
  // without results).
  std::int64_t resultsOnDisk(const TextFile &file) const {
    if (!files_.resultDir) return 0;
    syncFile(file);
    return fileSize(file);
  }

  // The result file of a task that reached its floor, closed once its lines are on the disk;
  // returns their length.
  std::int64_t closeResults(TextFile &file) const {
    if (!files_.resultDir) return 0;
    const std::int64_t bytes = resultsOnDisk(file);
    closeFile(file);
    return bytes;
  }

  // Merges the done tasks at the head, then replaces the state file with the whole state as it
  // stands: `running(task, record)` fills in the word, floor and result length of a task that
  // is held, from its runner. The merged result files go once the new state is on the disk.
  void save(std::int32_t elapsed, const std::function<void(Task &, TaskRecord &)> &running) {
    mergeDoneTasks();
    TaskState state;
    state.elapsed = elapsed;
    state.countedResultBytes = countedResultBytes_;
    state.nextId = nextId_;
    for (Task &task : tasks_) {
      TaskRecord record = task;
      if (task.runner != Runner{}) running(task, record);
      state.tasks.push_back(std::move(record));
    }
    assert((checkTaskState(state, programFloor_, capacity_, files_.resultDir != nullptr), true));
    writeTaskState(files_.stateName, state);
    for (const std::string &name : merged_) removeTaskResults(name);
    merged_.clear();
  }

  // The end of the run, every task done: a last save merges the last results and leaves a
  // state with no task that counts the whole list; then the task files go, and the state last.
  void end(std::int32_t elapsed) {
    assert(!anyReady() && "every task has run");
    save(elapsed, nobodyRuns);
    assert(tasks_.empty() && "every task was merged");
    if (files_.resultDir) removeTaskDirectory(files_.resultDir);
    removeTaskState(files_.stateName);
  }

private:
  // The done tasks at the head of the list go into the result list, which reaches the disk
  // before the state that no longer holds them.
  void mergeDoneTasks() {
    while (!tasks_.empty() && tasks_.front().done) {
      if (resultList_ && files_.resultDir) {
        const std::string name = resultName(tasks_.front());
        appendTaskResults(*resultList_, name, tasks_.front().resultBytes);
        countedResultBytes_ += tasks_.front().resultBytes;
        merged_.push_back(name);
      }
      tasks_.pop_front();
    }
    if (resultList_ && !merged_.empty()) syncFile(*resultList_);
  }

  std::string resultName(const TaskRecord &task) const {
    return taskResultName(files_.resultDir, task.id);
  }

  // For the saves when no task is held: at the start and at the end.
  static void nobodyRuns(Task &, TaskRecord &) { assert(false && "no task is held"); }

  ParallelFiles files_;
  std::int32_t programFloor_;            // the floor of the whole search
  std::int32_t capacity_;                // the longest word a state may hold
  TextFile *resultList_ = nullptr;       // the program's result list, or nullptr
  List tasks_;                           // every task not yet merged, depth-first order
  std::deque<Iterator> ready_;           // tasks waiting for a worker
  std::vector<std::string> merged_;      // result files merged, to remove after the save
  std::int64_t nextId_ = 0;              // id of the next task made
  std::int64_t countedResultBytes_ = 0;  // bytes of the result list that count
};

}  // namespace words
