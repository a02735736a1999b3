// A search state made ready to explore from a checkpoint file, as the programs make theirs:
// the index on the state's own word, the checkpoint loaded with the floor, the clock resumed.
#pragma once

#include <cstdint>

#include "engine/CheckpointClock.h"
#include "engine/CheckpointFile.h"
#include "files/Platform.h"

namespace testing_support {

inline std::uint32_t frozenClock() { return 0; }

// The clock the programs read is `source` while it lives and the real one again after it, also
// where a failed assertion leaves the test early (startSearch sets a source of its own; the
// guard gives the real clock back all the same).
class TickSourceGuard {
public:
  explicit TickSourceGuard(words::TickSource source = frozenClock) { words::setTickSource(source); }
  ~TickSourceGuard() { words::setTickSource(nullptr); }
  TickSourceGuard(const TickSourceGuard &) = delete;
  TickSourceGuard &operator=(const TickSourceGuard &) = delete;
};

// Loads the checkpoint at `path` into the fresh state s with the given floor; the clock reads
// `clock` from here on (until a TickSourceGuard ends).
template <class State> void startSearch(State &s, const char *path, std::int32_t floor,
                                        words::TickSource clock = frozenClock) {
  s.index.prepareSquareIndex(s.word.letters);
  words::setTickSource(clock);
  words::loadCheckpoint(s, path, floor);
  words::resumeClock(s.clock);
}

}  // namespace testing_support
