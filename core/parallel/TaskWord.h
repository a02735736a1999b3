// A task's word in a worker's search state, both ways (the word's text for the task list and
// the state file, and the task's entry into the worker's word and square index), and a worker's
// own counts. These are the parts of the task model that know the search state, so they are
// templates over it; the rest of the model (TaskBook, TaskState, TaskFiles) is compiled once.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "engine/CheckpointFile.h"
#include "engine/Explorer.h"
#include "engine/Search.h"
#include "engine/Words.h"
#include "files/Stops.h"
#include "parallel/TaskSplit.h"
#include "parallel/TaskState.h"

namespace words {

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
// only the letters above the part the two words share are replayed (replayCell, as the
// checkpoint load does), after the rest was unregistered from the top. With `testSquares` every
// letter before the last is tested for a square, as the checked engine does when it loads a
// checkpoint; the first square found ends the replay and returns false. Sets `top` to the
// positions now registered.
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
    const bool open = c == '.';
    const Letter cell = open ? OPEN_SLOT : static_cast<Letter>(c - 'a');
    const bool squareFree = replayCell(s, p, cell, testSquares && p < n);
    if (!open) top = p;
    if (!squareFree) return false;
  }
  s.word.length = n;
  s.aCount = static_cast<std::int32_t>(std::count(text.begin(), text.end(), 'a'));
  s.floor = floor;
  return true;
}

// A worker takes up a task: its word as above, tested for squares by the checked engine (a
// square in a task's word halts as one in a checkpoint does). It halts, so a worker of the
// threads enters its task outside the search's mutex (core/parallel/ThreadSearch.h).
template <class State>
void enterTaskWord(State &s, std::int32_t &top, const std::string &text, std::int32_t floor) {
  if (!enterTaskWord(s, top, text, floor, State::EngineTraits::checked)) {
    HaltAndWait(HALT_SQUARE);
  }
}

// A worker's side of a split request, at its periodic call: splits its task at the split
// depth (core/parallel/TaskSplit.h) when a position above the floor has a letter left, raising
// the state's floor to that depth; the lower part's word and the floor the task had go to
// `word` and `floor`. False, and nothing changed, when there is no such position.
template <class State> bool splitRunningTask(State &s, std::string &word, std::int32_t &floor) {
  const std::int32_t k = splitDepth(s.word.letters, s.word.length, s.floor);
  if (k == 0) return false;
  word = taskWordText(s, k);
  floor = s.floor;
  s.floor = k;
  return true;
}

// Where a running task stands at a pause for a save: its word, its floor and the bytes of its
// result file on the disk (`resultBytes`).
template <class State> TaskRecord runningRecord(const State &s, std::int64_t resultBytes) {
  TaskRecord record;
  record.word = taskWordText(s);
  record.floor = s.floor;
  record.resultBytes = resultBytes;
  return record;
}

// A worker's own counts, kept by every transport: how far its index is registered, its steps,
// and the length extremes of the tasks it ended since the last progress line. Only its worker
// changes them; the threads' saver reads the extremes of a worker outside its explorer loop,
// under the mutex that taskEnded runs under too.
template <class State> struct WorkerTally {
  std::int32_t top = 0;              // positions 1..top are registered in its index
  std::int64_t checkIns = 0;         // periodic calls of its loop
  std::int64_t halfSteps = 0;        // half steps at a split task's floor
  std::int32_t lineMax = -1;         // extremes of its ended tasks since the last
  std::int32_t lineMin = INT32_MAX;  //   progress line

  // Its steps so far; the half steps at the floor of a split task are counted once.
  std::int64_t steps(const State &s) const {
    return STEPS_PER_SAVE_CALL * checkIns + s.stepCounter - halfSteps;
  }

  // Its steps up to where it stands at its periodic call, for a save: the step that made the
  // call is not done (the saved word is where the step before it left the search).
  std::int64_t stepsAtCheckIn() const { return STEPS_PER_SAVE_CALL * checkIns - 1 - halfSteps; }

  // After the loop ended at the task's floor; `halfStep`: its last step stopped half done.
  void taskEnded(const State &s, bool halfStep, std::int32_t programFloor) {
    // A task above the program's floor ends where another task begins with the advance that
    // completes its last step.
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

}  // namespace words
