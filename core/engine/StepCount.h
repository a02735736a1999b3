// The step count of a search: the explorer loop's steps from the search's first start to its
// end, the same whatever the restarts, kills, worker counts and transports. A restart repeats
// the steps made since the last save, so the count is kept with the save it belongs to and
// replaced with it: beside a checkpoint in a side file, inside a parallel search's state.
//
// The side file "<checkpoint>.steps" is replaced whole as each save begins, before the
// checkpoint itself, and names both checkpoints a kill can leave: the new one and the one it
// replaces. It is text with CR LF line ends:
//   <steps made before the state being saved, or "unknown">
//   <SHA-256 of that checkpoint, lower-case hexadecimal>
//   <steps made before the state of the checkpoint it replaces, or "unknown">
//   <SHA-256 of that checkpoint>
// On a start the count is taken only from an entry whose digest is the checkpoint's as it was
// read; otherwise the count is unknown from then on, except at the start of a whole search,
// which is at step 0.
#pragma once

#include <cstdint>
#include <string>

namespace words {

// A count of steps, or this for a count that cannot be known.
constexpr std::int64_t STEPS_UNKNOWN = -1;

// `more` steps after `before`; unknown stays unknown.
constexpr std::int64_t addSteps(std::int64_t before, std::int64_t more) {
  return before < 0 ? STEPS_UNKNOWN : before + more;
}

// "steps N" or "steps unknown": the line of the end report.
std::string stepsLine(std::int64_t steps);

// The side file of the checkpoint `checkpoint`.
std::string stepsFileName(const std::string &checkpoint);

// Replaces the side file of `checkpoint` as a save of it begins: `steps` for the checkpoint
// about to be written, whose digest is `sha256`, and the count of the one on the disk (the
// checkpoint loaded or last saved). The sequential programs' one thread is its only user.
void writeStepsFile(const std::string &checkpoint, std::int64_t steps, const std::string &sha256);

// Removes the side file of `checkpoint`, if any: a checkpoint about to be written anew
// (seedmake's seed) starts with none.
void removeStepsFile(const std::string &checkpoint);

// How a loaded checkpoint stands to its search.
enum class CheckpointStart : std::uint8_t {
  Resumed,     // a save, or a word of the operator's: its count only from a matching side file
  NewSeed,     // a seed as seedmake writes it: step 0 when there is no side file
  FreshStart,  // the start of a whole search, which empties the result list: step 0
};

// The steps made before the checkpoint `checkpoint`, which the program has just read (its
// digest is the read's in the end report's list): the count of the side file's entry with the
// checkpoint's digest; 0 for a fresh start, and for a new seed without a side file; else
// unknown. A side file that cannot be read as written matches nothing. The count and digest are
// kept for the next writeStepsFile.
std::int64_t stepsBeforeCheckpoint(const std::string &checkpoint, CheckpointStart start);

}  // namespace words
