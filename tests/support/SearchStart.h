// A search state started from a checkpoint text, for the tests that run the explorer loop
// in-process: on the heap (the states are large), with the clock standing still.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SearchSetUp.h"
#include "TestSupport.h"

namespace testing_support {

// A fresh search state on the heap, loaded from the checkpoint text `start` with the given
// floor; the clock stands still from here on (until a TickSourceGuard ends).
template <class State>
std::unique_ptr<State> startFrom(const std::string &start, std::int32_t floor = 0) {
  TempDir dir;
  writeFile(dir.file("start.txt"), start);
  auto s = std::make_unique<State>();
  startSearch(*s, dir.file("start.txt").c_str(), floor);
  return s;
}

}  // namespace testing_support
