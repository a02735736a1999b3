// A search state made ready to explore from a checkpoint file, as the programs make theirs:
// the index on the state's own word, the checkpoint loaded with the floor, the clock resumed.
#pragma once

#include <cstdint>

#include "engine/Checkpoint.h"
#include "files/Platform.h"

namespace testing_support {

inline std::uint32_t frozenClock() { return 0; }

// Loads the checkpoint at `path` into the fresh state s with the given floor; the clock reads
// `clock` from here on (setTickSource(nullptr) restores the real one).
template <class State> void startSearch(State &s, const char *path, std::int32_t floor,
                                        words::TickSource clock = frozenClock) {
  s.index.prepareSquareIndex(s.word.letters);
  words::setTickSource(clock);
  words::loadCheckpoint(s, path, floor);
  words::resumeClock(s.clock);
}

}  // namespace testing_support
