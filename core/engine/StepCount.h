// The step count of a search: the explorer loop's steps from the search's first start to its
// end, the same whatever the restarts, kills, worker counts and transports. A restart repeats
// the steps made since the last save, so the count is kept with the save it belongs to and
// replaced with it: beside a checkpoint in a side file, inside a parallel search's state.
//
// The side file "<checkpoint>.steps" is written right after each save of the checkpoint. It is
// text with CR LF line ends:
//   <steps made before the saved state, or "unknown">
//   <SHA-256 of the checkpoint it belongs to, lower-case hexadecimal>
// On a start the count is taken only when that digest is the checkpoint's as it was read;
// otherwise the count is unknown from then on, except at the start of a whole search, which is
// at step 0.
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

// Replaces the side file of `checkpoint`, just written, with `steps` and the digest of the
// checkpoint as it stands.
void writeStepsFile(const std::string &checkpoint, std::int64_t steps);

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
// digest is the read's in the end report's list): the side file's count when its digest is the
// checkpoint's; 0 for a fresh start, and for a new seed without a side file; else unknown. A
// side file that cannot be read as written counts as not matching.
std::int64_t stepsBeforeCheckpoint(const std::string &checkpoint, CheckpointStart start);

}  // namespace words
