// The saved state of a parallel search: every task that is not yet merged into the result list,
// in depth-first order, each with its word, its floor and the length of its result file that
// counts. It is written whole (temporary file, flushed, renamed) and replaces the checkpoint
// while a parallel run is under way.
//
// The file is text with CR LF line ends:
//   parallel search state
//   <elapsed search time in ms>
//   <bytes of the result list that count>        (0 for a search without result lines)
//   <next task id>
//   <number of tasks T>
// then T times, in depth-first order:
//   <id> <floor> <result bytes> <done: 0 or 1>
//   <word length n>                              (0 for a done task)
//   <n characters a, b, c, the last one possibly '.'>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace words {

constexpr const char *TASK_STATE_TAG = "parallel search state";

struct TaskRecord {
  std::int64_t id = 0;           // names the task's result file
  std::int32_t floor = 0;        // the task ends when its word falls to this length
  std::int64_t resultBytes = 0;  // bytes of its result file that count
  bool done = false;             // searched to its floor; its results wait to be merged
  std::string word;              // cells 1..n as checkpoint characters; empty when done
};

struct TaskState {
  std::int32_t elapsed = 0;             // elapsed search time in ms
  std::int64_t countedResultBytes = 0;  // bytes of the result list that count
  std::int64_t nextId = 0;              // id of the next task made
  std::vector<TaskRecord> tasks;        // in depth-first order
};

// Replaces the file `name` whole with the state.
void writeTaskState(const std::string &name, const TaskState &state);

// Reads the file `name`, written by writeTaskState for a search with the given floor and
// capacity. A layout or number that is not the writer's is run-time error 106, a value out of
// range or inconsistent 201, a character other than a, b, c (or a '.' before the last) in a
// word "open error", as for a checkpoint.
void readTaskState(const std::string &name, std::int32_t programFloor, std::int32_t capacity,
                   TaskState &state);

// The result file of task `id` in the directory `dir`.
std::string taskResultName(const std::string &dir, std::int64_t id);

}  // namespace words
