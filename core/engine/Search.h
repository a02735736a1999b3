// The whole state of one depth-first search: the word, its count of letters a, the square
// index over it, the checkpoint clock and the step counters. One instance per program, in
// static storage; everything is zero at program start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/CheckpointClock.h"
#include "engine/SquareIndex.h"
#include "engine/StepCount.h"
#include "engine/Words.h"

namespace words {

// The explorer loop calls its periodic routine (the save, or a parallel worker's check-in) in
// every 1000th step.
constexpr std::int32_t STEPS_PER_SAVE_CALL = 1000;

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
  std::int64_t stepsBefore;           // steps of the search before this run's first one, or
                                      //   STEPS_UNKNOWN (engine/StepCount.h)
  std::int64_t saveCalls;             // calls of saveCheckpoint in this run
};

// A search state on the heap that starts as the static one does: all zero, its pages taken from
// the system only as the search first touches them. A block this large comes from calloc as
// fresh zero pages of its own, where value-initialising it (make_unique) would write every
// page at once: tens of megabytes per worker before its first step, most of which a search
// never uses. The state is an aggregate of plain values, so the zero block is the state.
//
// calloc promises only the alignment of the largest plain type (16 bytes; a large block sits
// 16 bytes into its first page), less than the index's records ask for, so the state starts at
// the first cache line of a block one line longer, and the deleter frees the block.
constexpr std::size_t STATE_ALIGNMENT = 64;
struct FreeState {
  void *block = nullptr;  // what calloc returned
  void operator()(void *) const { std::free(block); }
};
template <class State> using HeapState = std::unique_ptr<State, FreeState>;

template <class State> HeapState<State> makeZeroState() {
  static_assert(std::is_aggregate_v<State> && std::is_trivially_destructible_v<State>,
                "a zero block is a state");
  static_assert(alignof(State) <= STATE_ALIGNMENT, "a cache line aligns the state");
  void *block = std::calloc(1, sizeof(State) + STATE_ALIGNMENT);
  if (block == nullptr) throw std::bad_alloc();
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t aligned = (at + STATE_ALIGNMENT - 1) & ~(STATE_ALIGNMENT - 1);
  return HeapState<State>(reinterpret_cast<State *>(aligned), FreeState{block});
}

}  // namespace words
