/*
 * Writes a parallel search's state as text lines and reads it back strictly. The writer and the
 * reader go through the same fields in the same order, so a change to one needs the same change in
 * the other. Reading has two stages: layout, characters and the ranges that later casts and
 * allocations rely on are tested while the lines come in, then checkTaskState tests how the tasks
 * fit together once the file is closed. That second stage works on a state in memory alone.
 */
#include "parallel/TaskState.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>

#include "engine/Words.h"
#include "files/TextFile.h"

namespace words {

namespace {

void writeLine(TextFile &file, std::string_view text) {
  writeText(file, text);
  writeLineEnd(file);
}

// Puts one blank between values and none after the last, which is the only spacing readNumbers
// accepts.
void writeNumbers(TextFile &file, std::initializer_list<std::int64_t> values) {
  bool first = true;
  for (const std::int64_t v : values) {
    if (!first) writeChar(file, ' ');
    writeInteger(file, v);
    first = false;
  }
  writeLineEnd(file);
}

[[noreturn]] void notANumber(const TextFile &file) {
  RuntimeErrorStop(ERROR_INVALID_NUMBER, PLACE_TASK_STATE, file.name, "not a valid integer");
}

// Reads one line and splits it into exactly `count` decimal numbers separated by one blank.
template <std::size_t Count> void readNumbers(TextFile &file, std::int64_t (&values)[Count]) {
  std::string line;
  if (atEnd(file)) notANumber(file);
  readLine(file, line);
  skipLine(file);
  const char *at = line.data();
  const char *end = line.data() + line.size();
  // from_chars takes no leading blank or plus sign and reports an empty or overflowing number as
  // an error, so "1  2", " 1" and "1 2 " all stop here or at the end-of-line test below.
  for (std::size_t k = 0; k < Count; ++k) {
    if (k > 0) {
      if (at == end || *at != ' ') notANumber(file);
      ++at;
    }
    const auto [next, error] = std::from_chars(at, end, values[k]);
    if (error != std::errc{}) notANumber(file);
    at = next;
  }
  if (at != end) notANumber(file);
}

std::int64_t readNumber(TextFile &file) {
  std::int64_t value[1];
  readNumbers(file, value);
  return value[0];
}

void require(bool holds) {
  if (!holds) RuntimeErrorStop(ERROR_RANGE, PLACE_TASK_STATE);
}

// The word line of an open task: exactly n characters a, b, c, of which only the last may be
// '.', the same rule as a checkpoint's second line.
void readWord(TextFile &file, std::int32_t n, std::string &word) {
  readLine(file, word);
  skipLine(file);
  // The length is settled before the loop indexes the word. A done task has n = 0 and still owns
  // an empty line, which the read above consumes.
  if (static_cast<std::int64_t>(word.size()) != n) HaltAndWait(HALT_OPEN);
  for (std::int32_t i = 0; i < n; ++i) {
    const char c = word[static_cast<std::size_t>(i)];
    if (!isLetterChar(c) && !(c == '.' && i == n - 1)) HaltAndWait(HALT_OPEN);
  }
}

}  // namespace

void writeTaskState(const std::string &name, const TaskState &state) {
  // Static for its buffer: every save runs under the threads' mutex or on rank 0, never two at
  // once.
  static TextFile file;
  const HeldFileNote note(HELD_BY_ANOTHER_RUN);
  openReplace(file, name);
  writeLine(file, TASK_STATE_TAG);
  writeNumbers(file, {state.elapsed});
  writeNumbers(file, {state.steps});
  writeNumbers(file, {state.countedResultBytes});
  writeNumbers(file, {state.nextId});
  writeNumbers(file, {static_cast<std::int64_t>(state.tasks.size())});
  for (const TaskRecord &task : state.tasks) {
    writeNumbers(file, {task.id, task.floor, task.resultBytes, task.done ? 1 : 0});
    writeNumbers(file, {static_cast<std::int64_t>(task.word.size())});
    writeLine(file, task.word);
  }
  closeFile(file);
}

void readTaskState(const std::string &name, std::int32_t programFloor, std::int32_t capacity,
                   bool withResults, TaskState &state) {
  TextFile file;
  std::string line;
  const HeldFileNote note(HELD_BY_ANOTHER_RUN);
  openRead(file, name);
  readLine(file, line);
  skipLine(file);
  const bool withSteps = line == TASK_STATE_TAG;
  if (!withSteps && line != TASK_STATE_TAG_WITHOUT_STEPS)
    RuntimeErrorStop(ERROR_INVALID_NUMBER, PLACE_TASK_STATE, name, "not a parallel search state");
  const std::int64_t elapsed = readNumber(file);
  require(elapsed >= INT32_MIN && elapsed <= INT32_MAX);
  state.elapsed = static_cast<std::int32_t>(elapsed);
  // Only the newer layout has this line; reading it for the older tag would take the result byte
  // count for the steps and shift every later field.
  state.steps = withSteps ? readNumber(file) : -1;
  require(state.steps >= -1);
  state.countedResultBytes = readNumber(file);
  state.nextId = readNumber(file);
  const std::int64_t count = readNumber(file);
  // Bounded before the list is allocated, so a false count cannot demand huge memory: a capacity
  // of 1000 allows at most 10000 tasks.
  require(count >= 0 && count <= 10 * static_cast<std::int64_t>(capacity));
  state.tasks.assign(static_cast<std::size_t>(count), TaskRecord{});
  for (TaskRecord &task : state.tasks) {
    std::int64_t head[4];
    readNumbers(file, head);
    const auto [id, floor, bytes, done] = head;
    // Tested at 64 bits, before the floor is narrowed to 32 bits below.
    require(floor >= programFloor && floor < capacity && (done == 0 || done == 1));
    const std::int64_t n = readNumber(file);
    require(n >= 0 && n < capacity);
    task = TaskRecord{id, static_cast<std::int32_t>(floor), bytes, done == 1, {}};
    readWord(file, static_cast<std::int32_t>(n), task.word);
  }
  closeFile(file);
  checkTaskState(state, programFloor, capacity, withResults);
}

void checkTaskState(const TaskState &state, std::int32_t programFloor, std::int32_t capacity,
                    bool withResults) {
  require(state.countedResultBytes >= 0 && (withResults || state.countedResultBytes == 0));
  std::set<std::int64_t> ids;
  const TaskRecord *previousOpen = nullptr;  // the open task before the one looked at
  for (const TaskRecord &task : state.tasks) {
    const bool last = &task == &state.tasks.back();
    // The insertion fails for an id seen before, which would make two tasks share one result file.
    require(task.id >= 0 && task.id < state.nextId && ids.insert(task.id).second);
    require(task.resultBytes >= 0 && (withResults || task.resultBytes == 0));
    // Splitting a task of floor 0 at depth 4 lists the upper part with floor 4, then the lower
    // part with floor 0, so the program's floor stays with the last task.
    require(last ? task.floor == programFloor : task.floor > programFloor);
    require(task.floor < capacity);
    if (task.done) {
      require(task.word.empty() && &task != &state.tasks.front());
      continue;
    }
    const auto n = static_cast<std::int64_t>(task.word.size());
    // A word longer than its floor also guarantees that the prefixes cut below, up to either
    // floor, are full length.
    require(n > task.floor && n < capacity);
    if (previousOpen) {
      const std::string_view word = task.word, before = previousOpen->word;
      const auto fixed = static_cast<std::size_t>(programFloor);
      require(word.substr(0, fixed) == before.substr(0, fixed));
      require(
          comesAtOrAfter(word, before.substr(0, static_cast<std::size_t>(previousOpen->floor))));
    }
    // Done tasks skip this, having no word, so the order is compared across them between open
    // neighbours.
    previousOpen = &task;
  }
}

bool comesAtOrAfter(std::string_view word, std::string_view end) {
  // '.' sorts before 'a', 'b', 'c' in ASCII, as an open cell comes before its letters.
  const auto [w, e] = std::mismatch(word.begin(), word.end(), end.begin(), end.end());
  // With the end "abc", the words "abc" and "ab" pass because they run out first, while "abca"
  // fails: it lies inside the part the earlier task still searches.
  if (w == word.end() || e == end.end()) return w == word.end();
  // Both iterators point at a character here. With the end "abc", "ac" passes since c follows b,
  // and "ab." fails since the open cell precedes c.
  return *w > *e;
}

std::string taskResultName(const std::string &dir, std::int64_t id) {
  return dir + "/" + std::to_string(id) + ".txt";
}

}  // namespace words
