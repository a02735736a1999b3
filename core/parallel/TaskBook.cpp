/*
 * Carries tasks of a search from ready to held to done to merged, and keeps the files on the disk
 * in step with that. The list owns the tasks in depth-first order; the ready queue holds iterators
 * into it, which stay valid while other tasks are inserted or removed because list nodes never
 * move. Either a start or a resume fills both before tasks are taken. Splits, finishes and saves
 * then change this state without any locking here, so the caller must serialize them.
 */
#include "parallel/TaskBook.h"

#include <cassert>
#include <iterator>
#include <utility>

#include "engine/StepCount.h"
#include "parallel/TaskFiles.h"

namespace words {

void printProgressLine(std::int32_t longest, std::int32_t shortest) {
  TextFile &out = consoleOut();
  writeInteger(out, longest);
  writeChar(out, ' ');
  writeInteger(out, shortest);
  writeLineEnd(out);
}

TaskBook::TaskBook(ParallelFiles files, std::int32_t programFloor, std::int32_t capacity)
    : files_(files), programFloor_(programFloor), capacity_(capacity) {}

void TaskBook::start(TextFile *resultList, std::string word, std::int32_t elapsed,
                     std::int64_t stepsBefore) {
  resultList_ = resultList;
  stepsBefore_ = stepsBefore;
  nextId_ = 1;
  countedResultBytes_ = 0;
  if (resultList && files_.resultDir) checkOwnResultList(*resultList);
  if (resultList) {
    syncFile(*resultList);
    countedResultBytes_ = fileSize(*resultList);
  }
  // With an empty keep list this removes task files left by an earlier run, whose ids this run
  // hands out again, and makes the directory if needed.
  if (files_.resultDir) clearTaskResults(files_.resultDir, {});
  Task first;
  // The first task has id 0, hence nextId_ starts at 1.
  static_cast<TaskRecord &>(first) = {0, programFloor_, 0, false, std::move(word)};
  tasks_.push_back(std::move(first));
  ready_.push_back(tasks_.begin());
  save(elapsed, 0, [](const Task &, TaskRecord &) { assert(false && "no task is held"); });
}

std::int32_t TaskBook::resume(TextFile *resultList, const WordCheck &squareFree) {
  resultList_ = resultList;
  TaskState saved;
  readTaskState(files_.stateName, programFloor_, capacity_, files_.resultDir != nullptr, saved);
  // Done tasks are skipped because finish() cleared their words: there is nothing left to replay.
  for (const TaskRecord &record : saved.tasks) {
    if (!record.done && !squareFree(record)) RuntimeErrorStop(ERROR_RANGE, PLACE_TASK_STATE);
  }
  nextId_ = saved.nextId;
  stepsBefore_ = saved.steps;
  countedResultBytes_ = resultList ? saved.countedResultBytes : 0;
  if (resultList && files_.resultDir) checkOwnResultList(*resultList);
  // While tasks remain, the list may have grown by merges after the last save: with 500 bytes
  // counted, a size of 540 passes and is cut to 500 below. With no task left the count covers the
  // whole list, so 540 would stop the run.
  if (resultList) checkLength(fileSize(*resultList), countedResultBytes_, saved.tasks.empty());
  if (files_.resultDir) {
    checkTaskDirectory(files_.resultDir);
    for (const TaskRecord &record : saved.tasks) {
      checkTaskResults(resultName(record), record.resultBytes, record.done);
    }
    checkTaskEntries(files_.resultDir);
  }
  if (resultList) truncateFile(*resultList, countedResultBytes_, PLACE_PARALLEL);
  if (files_.resultDir) {
    std::vector<std::int64_t> kept;
    for (const TaskRecord &record : saved.tasks) kept.push_back(record.id);
    // Files of other ids were merged before the save or made by splits after it; the saved nextId_
    // will give the latter ids out again.
    clearTaskResults(files_.resultDir, kept);
    for (const TaskRecord &record : saved.tasks) {
      truncateTaskResults(resultName(record), record.resultBytes);
    }
  }
  for (TaskRecord &record : saved.tasks) {
    Task task;
    static_cast<TaskRecord &>(task) = std::move(record);
    tasks_.push_back(std::move(task));
    if (!tasks_.back().done) ready_.push_back(std::prev(tasks_.end()));
  }
  return saved.elapsed;
}

TaskBook::Iterator TaskBook::take(int runner) {
  assert(!ready_.empty() && "a task is ready");
  Iterator task = ready_.front();
  ready_.pop_front();
  assert(task->runner == NOBODY && !task->done && "a ready task has no runner");
  task->runner = runner;
  return task;
}

void TaskBook::splitOff(Iterator task, std::string word, std::int32_t floor) {
  assert(task->runner != NOBODY && !task->done && "only a held task is split");
  assert(floor < static_cast<std::int32_t>(word.size()) && "the split lies above the floor");
  // A task with floor 3 split at depth 10 keeps floor 10, and the lower task gets a word of length
  // 10 and floor 3. A second split at 20 inserts a task from 20 to 10 between these two, so the
  // list still runs from deep to shallow.
  task->floor = static_cast<std::int32_t>(word.size());
  Task lower;
  lower.id = nextId_++;
  lower.floor = floor;
  lower.word = std::move(word);
  ready_.push_back(tasks_.insert(std::next(task), std::move(lower)));
}

void TaskBook::finish(Iterator task, std::int64_t bytes) {
  assert(task->runner != NOBODY && !task->done && "only a held task ends");
  task->runner = NOBODY;
  task->done = true;
  task->resultBytes = bytes;
  task->word.clear();
  // Behind an unfinished task the results must wait. At the head the merge erases this task, so
  // the caller's iterator is dead afterwards.
  if (task == tasks_.begin()) appendDoneTasks();
}

void TaskBook::openResults(TextFile &file, const TaskRecord &task) const {
  if (!files_.resultDir) return;
  // A count of 0 asks for a fresh file; a resumed task with counted bytes appends after them.
  openTaskResults(file, resultName(task), task.resultBytes == 0);
}

std::int64_t TaskBook::resultsOnDisk(const TextFile &file) const {
  if (!files_.resultDir) return 0;
  syncFile(file);
  return fileSize(file);
}

std::int64_t TaskBook::closeResults(TextFile &file, const TaskRecord &task) const {
  if (!files_.resultDir) return 0;
  if (fileSize(file) == 0) {
    // Nothing to keep: the file goes now, on the worker, rather than at the end of the run
    // (a task whose count is 0 needs no file). Killed before the task is done, it reruns.
    closeFile(file);
    removeTaskResults(resultName(task));
    return 0;
  }
  const std::int64_t bytes = resultsOnDisk(file);
  closeFile(file);
  return bytes;
}

void TaskBook::save(std::int32_t elapsed, std::int64_t runSteps, const RunningRecord &running) {
  appendDoneTasks();
  // An empty merged_ means nothing was appended since the last save, so the flush can be skipped.
  if (resultList_ && !merged_.empty()) syncFile(*resultList_);
  TaskState state;
  state.elapsed = elapsed;
  state.steps = addSteps(stepsBefore_, runSteps);
  state.countedResultBytes = countedResultBytes_;
  state.nextId = nextId_;
  for (const Task &task : tasks_) {
    // The runner's position goes into a copy; the listed task keeps its old word.
    TaskRecord record = task;
    if (task.runner != NOBODY) running(task, record);
    state.tasks.push_back(std::move(record));
  }
  assert((checkTaskState(state, programFloor_, capacity_, files_.resultDir != nullptr), true));
  writeTaskState(files_.stateName, state);
  for (const std::string &name : merged_) removeTaskResults(name);
  merged_.clear();
}

void TaskBook::end(std::int32_t elapsed, std::int64_t runSteps,
                   const std::function<void()> &beforeRemoval) {
  assert(!anyReady() && "every task has run");
  save(elapsed, runSteps, [](const Task &, TaskRecord &) { assert(false && "no task is held"); });
  assert(tasks_.empty() && "every task was merged");
  if (beforeRemoval) beforeRemoval();
  if (files_.resultDir) removeTaskDirectory(files_.resultDir);
  removeTaskState(files_.stateName);
}

// The done tasks at the head of the list go into the result list, as soon as they are there:
// so the end of a run has no backlog of files to append while every worker stands idle. The
// list reaches the disk at the next save, before the state that no longer holds them.
void TaskBook::appendDoneTasks() {
  while (!tasks_.empty() && tasks_.front().done) {
    // A task that counts 0 bytes has no file to open, since closeResults() removed it; it is just
    // dropped from the list.
    if (resultList_ && files_.resultDir && tasks_.front().resultBytes > 0) {
      const std::string name = resultName(tasks_.front());
      appendTaskResults(*resultList_, name, tasks_.front().resultBytes);
      countedResultBytes_ += tasks_.front().resultBytes;
      merged_.push_back(name);
    }
    tasks_.pop_front();
  }
}

std::string TaskBook::resultName(const TaskRecord &task) const {
  return taskResultName(files_.resultDir, task.id);
}

}  // namespace words
