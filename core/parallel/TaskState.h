// The saved state of a parallel search: every task that is not yet merged into the result list,
// in depth-first order, each with its word, its floor and the length of its result file that
// counts. It is written whole (temporary file, flushed, renamed) and replaces the checkpoint
// while a parallel run is under way.
//
// The file is text with CR LF line ends:
//   parallel search state 2
//   <elapsed search time in ms>
//   <steps of the search before this state, or -1 when unknown>
//   <bytes of the result list that count>        (0 for a search without result lines)
//   <next task id>
//   <number of tasks T>
// then T times, in depth-first order:
//   <id> <floor> <result bytes> <done: 0 or 1>
//   <word length n>                              (0 for a done task)
//   <n characters a, b, c, the last one possibly '.'>
// A state of the first layout, tagged "parallel search state" and without the steps line, is
// read too, its steps unknown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace words {

constexpr const char *TASK_STATE_TAG = "parallel search state 2";
constexpr const char *TASK_STATE_TAG_WITHOUT_STEPS = "parallel search state";

struct TaskRecord {
  std::int64_t id = 0;           // names the task's result file
  std::int32_t floor = 0;        // the task ends when its word falls to this length
  std::int64_t resultBytes = 0;  // bytes of its result file that count
  bool done = false;             // searched to its floor; its results wait to be merged
  std::string word;              // cells 1..n as checkpoint characters; empty when done
};

struct TaskState {
  std::int32_t elapsed = 0;             // elapsed search time in ms
  std::int64_t steps = -1;              // steps of the search before it, -1 unknown
                                        //   (STEPS_UNKNOWN, engine/StepCount.h)
  std::int64_t countedResultBytes = 0;  // bytes of the result list that count
  std::int64_t nextId = 0;              // id of the next task made
  std::vector<TaskRecord> tasks;        // in depth-first order
};

// What the line of a state or task file refused because another program holds it adds: a run
// in the same directory still holds it, one on another host perhaps (a host cut off from the
// others whose ranks still write).
constexpr const char *HELD_BY_ANOTHER_RUN =
    "another run of the parallel search in this directory may hold it, perhaps on another host "
    "(one cut off from the others whose ranks still write): end that run first";

// Replaces the file `name` whole with the state.
void writeTaskState(const std::string &name, const TaskState &state);

// Reads the file `name`, written by writeTaskState for a search with the given floor and
// capacity, with or without result files. A layout or number that is not the writer's is
// run-time error 106, a character other than a, b, c (or a '.' before the last) in a word
// "open error", as for a checkpoint. Every other rule that a written state keeps is checked
// too, and a state that breaks one is run-time error 201 at the place of the state
// (checkTaskState below): a well-formed but false state is never searched.
void readTaskState(const std::string &name, std::int32_t programFloor, std::int32_t capacity,
                   bool withResults, TaskState &state);

// The rules that every state written by a parallel search keeps, by which a false one is
// known; run-time error 201 at the place of the state for the first one broken:
// - the numbers: the ids distinct and below the next id, every floor at or above the program's
//   and below the capacity, no result bytes at all for a search without results;
// - the list: the first task open (the done tasks at the head are merged before a save), the
//   last one at the program's floor and no other (a task is split at a depth above its floor,
//   and the lower part takes the old floor), an open task's word longer than its floor and
//   shorter than the capacity, a done task without a word, and every open task's word the
//   same up to the program's floor (no task changes it);
// - the order: every open task stands at or after the point where the open task before it
//   ends, its word up to its floor (see comesAtOrAfter).
// Whether the words are square-free and how the files' lengths fit the counts is for the
// loader of the words and files (core/parallel/TaskBook.h).
void checkTaskState(const TaskState &state, std::int32_t programFloor, std::int32_t capacity,
                    bool withResults);

// Whether a task whose word is `word` (checkpoint characters, possibly open at the end) stands
// at or after, in the search order, the point where a task ends whose word up to its floor is
// `end`: the first cell where the two differ holds a later letter in `word` (an open cell
// counts as earlier than any letter), or there is none and `word` is no longer than `end` (a
// task that has not yet made its first step, or has given up letters down from there).
bool comesAtOrAfter(std::string_view word, std::string_view end);

// The result file of task `id` in the directory `dir`.
std::string taskResultName(const std::string &dir, std::int64_t id);

}  // namespace words
