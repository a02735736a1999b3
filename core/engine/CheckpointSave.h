// The save policy of the sequential programs: a checkpoint (and its side file of steps) every
// SAVE_INTERVAL_MS, tested at every 1000th step, and the progress line that each save prints.
// The format written is engine/CheckpointFile.h's.
#pragma once

#include <cstdint>

#include "engine/CheckpointClock.h"
#include "engine/CheckpointFile.h"
#include "engine/Search.h"
#include "engine/StepCount.h"
#include "engine/Words.h"
#include "files/TextFile.h"

namespace words {

// The steps of the search so far, outside the explorer loop: those before this run, and the
// run's own, 1000 per call of saveCheckpoint and those since the last one.
template <class Traits, class Index> std::int64_t searchSteps(const SearchState<Traits, Index> &s) {
  return addSteps(s.stepsBefore, STEPS_PER_SAVE_CALL * s.saveCalls + s.stepCounter);
}

// The progress line of a save: the largest and the smallest length since the last one, both
// of which start again from the current length.
template <std::int32_t Capacity> void printProgress(WordBuffer<Capacity> &word) {
  TextFile &out = consoleOut();
  writeInteger(out, word.maxLength);
  writeChar(out, ' ');
  writeInteger(out, word.minLength);
  writeLineEnd(out);
  word.maxLength = word.length;
  word.minLength = word.length;
}

// Writes the checkpoint when SAVE_INTERVAL_MS have passed since loading or the last save, its
// side file first (the steps made before the state saved, and those of the checkpoint it
// replaces: a kill between the two files leaves a count for either), then prints the progress
// line. Called in the step that makes the 1000th since the last call, which the saved state is
// still to make. The files are static, used by the sequential programs' one thread only.
template <class Traits, class Index>
void saveCheckpoint(SearchState<Traits, Index> &s, const char *name) {
  static TextFile file;
  ++s.saveCalls;
  if (ticksSince(s.clock.lastSaveTick) < SAVE_INTERVAL_MS) return;
  auto &word = s.word;
  const auto cellAt = [&word](std::int32_t i) { return cellChar(word.letters[i]); };
  const std::int32_t elapsed = ticksSince(s.clock.timeBase);
  writeStepsFile(name, addSteps(s.stepsBefore, STEPS_PER_SAVE_CALL * s.saveCalls - 1),
                 checkpointSha256(word.length, cellAt, elapsed));
  writeCheckpointFile(file, name, word.length, cellAt, elapsed);
  s.clock.lastSaveTick = static_cast<std::int32_t>(GetTickCount());
  printProgress(word);
}

}  // namespace words
