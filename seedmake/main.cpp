// seedmake: writes the starting checkpoint of the second stage. "save1.txt" gets the length
// 6431, the first 3215 bytes of each of the two named files followed by the open mark '.',
// and an elapsed time of 0; the count of steps of an earlier "save1.txt" ("save1.txt.steps")
// is removed, as the new seed begins a search of its own.
//
// Both sources are read in full before "save1.txt" is touched, and the checkpoint is written
// through openReplace (a temporary file, flushed and renamed over it): a missing or unreadable
// source, a full disk or a kill leaves the old "save1.txt" as it was.
#include <cstdint>

#include "engine/CheckpointFile.h"
#include "engine/StepCount.h"
#include "engine/Words.h"
#include "files/EndReport.h"
#include "files/ProgramHelp.h"
#include "files/TextFile.h"

using namespace words;

namespace {

constexpr std::int32_t SEED_LENGTH = TWO_BLOCKS + 1;  // the seed and its open last position
constexpr std::int32_t START_ELAPSED_MS = 0;

TextFile source;  // the first source file, then the second
TextFile seed;    // "save1.txt"
char copied[TWO_BLOCKS];
const ProgramHelp HELP = {
    "seedmake",
    "FIRST SECOND",
    "Writes the seed save1.txt: the first 3215 bytes of FIRST, then those of SECOND.",
    {}};

// The bytes are taken verbatim; where the text of the file ends (its end, or a byte 26),
// readChar yields END_MARK, and that byte stands in for each missing one.
void readBlock(const char *name, char *into) {
  openRead(source, name);
  for (std::int32_t i = 0; i < BASE_LENGTH; ++i) into[i] = static_cast<char>(readChar(source));
  closeFile(source);
}

}  // namespace

int main(int argc, char **argv) {
  if (answersHelpOrVersion(argc, argv, HELP)) return 0;
  if (argc != 3) refuseCall(HELP);
  clearEndReport("seedmake");
  readBlock(argv[1], copied);
  readBlock(argv[2], copied + BASE_LENGTH);
  // A new seed is the search's step 0: the side file of the checkpoint it replaces goes first,
  // so that no count of another search stays beside it.
  removeStepsFile("save1.txt");

  // Positions 1..6430 are the copied bytes as they are, position 6431 is open.
  const auto charAt = [](std::int32_t i) {
    return i < SEED_LENGTH ? copied[i - 1] : cellChar(OPEN_SLOT);
  };
  writeCheckpointFile(seed, "save1.txt", SEED_LENGTH, charAt, START_ELAPSED_MS);
  writeEndReport("seedmake", {"save1.txt"});
  return 0;
}
