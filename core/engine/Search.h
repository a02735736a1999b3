// The whole state of one depth-first search: the word, its count of letters a, the square
// index over it, the checkpoint clock and the step counter. One instance per program, in
// static storage; everything is zero at program start.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/SquareIndex.h"
#include "files/UTypes.h"

namespace words {

struct CheckpointClock {
  std::int32_t lastSaveTick;   // tick count after the last save, or when loading ended
  std::int32_t timeBase;       // after loading: the stored elapsed ms; after resumeClock: the
                               // tick count at which the search would have begun without breaks
  std::int32_t loadedElapsed;  // the elapsed ms the loaded checkpoint held
};

// `Index` is the square detector; anything with the SquareIndex interface serves (the benchmark
// puts a direct comparison there to measure the index against it).
template <class Traits, class Index = SquareIndex<Traits>> struct SearchState {
  using EngineTraits = Traits;
  using IndexType = Index;
  WordBuffer<Traits::capacity> word;  // the current word and its extremes since the last save
  std::int32_t aCount;                // letters a in positions 1..n, less the profile's shift
  Index index;                        // squares ending at the newest position
  CheckpointClock clock;              // save throttle and elapsed search time
  std::int32_t floor;                 // the search ends when n falls to this length
  std::int32_t stepCounter;           // steps since the last call of saveCheckpoint
};

// A search state on the heap that starts as the static one does: all zero, its pages taken from
// the system only as the search first touches them. A block this large comes from calloc as
// fresh zero pages of its own, where value-initialising it (make_unique) would write every
// page at once: tens of megabytes per worker before its first step, most of which a search
// never uses. The state is an aggregate of plain values, so the zero block is the state.
struct FreeState {
  void operator()(void *p) const { std::free(p); }
};
template <class State> using HeapState = std::unique_ptr<State, FreeState>;

template <class State> HeapState<State> makeZeroState() {
  static_assert(std::is_aggregate_v<State> && std::is_trivially_destructible_v<State>,
                "a zero block is a state");
  void *block = std::calloc(1, sizeof(State));
  if (block == nullptr) throw std::bad_alloc();
  return HeapState<State>(static_cast<State *>(block));
}

}  // namespace words
