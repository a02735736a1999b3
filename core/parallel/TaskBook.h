// The task list of a parallel search, in depth-first order, with its result files, its saved
// state and its merge into the result list: the task model that the coordinator
// (core/parallel/Coordinator.h) drives for every transport. It knows no search state (the words
// go in and out as text, core/parallel/TaskWord.h) and is compiled once.
//
// The list holds every task not yet merged. The lower part of a split goes right after the task it
// was split from, before anything split from that task earlier (which lies deeper in the search
// order). The done tasks at the head of the list are appended to the result list, in list
// order, as soon as they are at the head; the list is flushed to the disk when the state is
// saved and when the search ends.
//
// The crash order. The state file on the disk always describes the files beside it, so that a
// run killed (or stopped by a failed write) at any instant resumes with no result line lost or
// repeated:
//   1. A run starts by writing its first state (one task, the result list's length as it is),
//      before any task runs and so before anything can be merged.
//   2. The done tasks' files are appended to the result list as they reach the head. A save
//      flushes the list to the disk, then replaces the state whole, and only then removes the
//      merged files. Killed before the rename, the old state still counts the list without
//      them and still lists them: the resume truncates the list and merges them again. Killed after
//      it, the leftover files belong to no task of the state and are removed on resume.
//   3. The end is a last save, with every task done: a state with no task that counts the
//      whole list. The program then closes its result list and writes its end report
//      (files/EndReport.h); then the task files and their directory go, and the state goes
//      last. Killed in between, the resume finds no task and the list just as long as counted,
//      and ends at once with the list unchanged.
// A run whose state is gone has ended; a rerun starts from the checkpoint again, as a rerun
// of the search on one thread does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "files/TextFile.h"
#include "parallel/TaskState.h"

namespace words {

// The files of one parallel search.
struct ParallelFiles {
  const char *stateName;  // the saved state, standing in for the checkpoint ("save.txt.jobs")
  const char *resultDir;  // the tasks' result files, or nullptr for a search without results
};

// The progress line over every worker: the longest and the shortest word length since the
// previous line.
void printProgressLine(std::int32_t longest, std::int32_t shortest);

// The task list. A task's runner is the worker that holds it (0, 1, ...), or NOBODY.
class TaskBook {
public:
  static constexpr int NOBODY = -1;
  struct Task : TaskRecord {
    int runner = NOBODY;
  };
  using List = std::list<Task>;
  using Iterator = List::iterator;
  // Whether the word of a saved task is square-free (replayed into a search state).
  using WordCheck = std::function<bool(const TaskRecord &)>;
  // Fills in the record of a held task at a save from where its runner stands.
  using RunningRecord = std::function<void(const Task &, TaskRecord &)>;

  TaskBook(ParallelFiles files, std::int32_t programFloor, std::int32_t capacity);

  const ParallelFiles &files() const { return files_; }
  std::int32_t programFloor() const { return programFloor_; }

  // A new run: one task, the whole search from `word`, and its first state on the disk.
  // `resultList` is the program's result list, open for appending, or nullptr; `elapsed` the
  // search time of the checkpoint it starts from, `stepsBefore` the steps made before it (or
  // STEPS_UNKNOWN).
  void start(TextFile *resultList, std::string word, std::int32_t elapsed,
             std::int64_t stepsBefore);

  // Resumes the run saved in the state file: every task not done is ready again, and every
  // result file, the result list too, is truncated to the length the state counted. The state
  // is checked whole first, its words square-free (`squareFree`) and its counts against the
  // files, so that a false state changes no file and is never searched. Returns the saved
  // elapsed time; the saved steps are stepsBefore() from here on.
  std::int32_t resume(TextFile *resultList, const WordCheck &squareFree);

  bool anyReady() const { return !ready_.empty(); }
  std::size_t readyCount() const { return ready_.size(); }

  // The oldest ready task, now held by `runner`.
  Iterator take(int runner);

  // The lower part of a split of `task` (its word up to the split depth, and the floor the task
  // had before the split): a ready task right after it. The task itself now ends at the split
  // depth, as its runner knows.
  void splitOff(Iterator task, std::string word, std::int32_t floor);

  // The task reached its floor; `bytes` of its result file, on the disk by now, count. At the
  // head of the list, it and the done tasks after it go into the result list.
  void finish(Iterator task, std::int64_t bytes);

  // The result file of a task about to run, opened for writing (a fresh one) or appending.
  // This and the two below touch only the task's own file: a worker thread calls them outside
  // the search's mutex.
  void openResults(TextFile &file, const TaskRecord &task) const;

  // The length of a running task's result file, its lines on the disk by now (0 for a search
  // without results).
  std::int64_t resultsOnDisk(const TextFile &file) const;

  // The result file of `task`, which reached its floor, closed once its lines are on the disk;
  // returns their length. A file that holds nothing is removed.
  std::int64_t closeResults(TextFile &file, const TaskRecord &task) const;

  // Merges any done tasks left at the head and flushes the result list to the disk, then
  // replaces the state file with the whole state as it stands: every task's record, filled in
  // by `running` for a task that is held, and the steps: stepsBefore() and the run's
  // `runSteps`, those that brought the tasks to where the records stand. The merged result
  // files go once the new state is on the disk.
  void save(std::int32_t elapsed, std::int64_t runSteps, const RunningRecord &running);

  // The end of the run, every task done: a last save merges the last results and leaves a
  // state with no task that counts the whole list and every step; then `beforeRemoval` runs
  // (the program closes its result list and leaves its end report), the task files go, and
  // the state last.
  void end(std::int32_t elapsed, std::int64_t runSteps,
           const std::function<void()> &beforeRemoval = {});

  // The steps of the search before this run: those of the checkpoint it started from, or of
  // the state it resumed; STEPS_UNKNOWN when they cannot be known.
  std::int64_t stepsBefore() const { return stepsBefore_; }

private:
  void appendDoneTasks();
  std::string resultName(const TaskRecord &task) const;

  ParallelFiles files_;
  std::int32_t programFloor_;            // the floor of the whole search
  std::int32_t capacity_;                // the longest word a state may hold
  TextFile *resultList_ = nullptr;       // the program's result list, or nullptr
  List tasks_;                           // every task not yet merged, depth-first order
  std::deque<Iterator> ready_;           // tasks waiting for a worker, oldest first
  std::vector<std::string> merged_;      // result files merged, to remove after the save
  std::int64_t nextId_ = 0;              // id of the next task made
  std::int64_t countedResultBytes_ = 0;  // bytes of the result list that count
  std::int64_t stepsBefore_ = 0;         // steps of the search before this run, or unknown
};

}  // namespace words
