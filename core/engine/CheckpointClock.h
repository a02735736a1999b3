// The checkpoint clock: the elapsed search time, carried from one run to the next in the
// checkpoint, and the tick of the last save, from which the interval between saves is counted.
// The sequential save (engine/CheckpointSave.h) and the parallel coordinator keep the same
// interval.
#pragma once

#include <cstdint>

#include "files/Platform.h"

namespace words {

constexpr std::int32_t SAVE_INTERVAL_MS = 30000;

struct CheckpointClock {
  std::int32_t lastSaveTick;   // tick count after the last save, or when loading ended
  std::int32_t timeBase;       // after loading: the stored elapsed ms; after resumeClock: the
                               // tick count at which the search would have begun without breaks
  std::int32_t loadedElapsed;  // the elapsed ms the loaded checkpoint held
};

// The clock as loading a save of `elapsed` ms leaves it: the stored time, and the last save
// counted from now.
inline void setLoadedClock(CheckpointClock &clock, std::int32_t elapsed) {
  clock.timeBase = elapsed;
  clock.loadedElapsed = elapsed;
  clock.lastSaveTick = static_cast<std::int32_t>(GetTickCount());
}

// From here on the elapsed time is the tick count less timeBase (32-bit wrapping).
inline void resumeClock(CheckpointClock &clock) {
  clock.timeBase =
      static_cast<std::int32_t>(GetTickCount() - static_cast<std::uint32_t>(clock.timeBase));
}

inline std::int32_t ticksSince(std::int32_t tick) {
  return static_cast<std::int32_t>(GetTickCount() - static_cast<std::uint32_t>(tick));
}

}  // namespace words
