// What stage1's files are called and what its checkpoint holds at the search's very start:
// apart from the start-up (Stage1Start.h), so that a tool that needs only the names or the
// fresh-start rule (chainfacts) compiles no search.
#pragma once

#include <cstdint>

#include "parallel/TaskBook.h"

namespace words::stage1 {

constexpr const char *STATE_NAME = "save.txt.jobs";    // the parallel state beside "save.txt"
constexpr const char *PARTS_NAME = "first_res.parts";  // the tasks' result lines
constexpr ParallelFiles PARALLEL_FILES{STATE_NAME, PARTS_NAME};

// The checkpoint of the search's very start: the letter b, then the open position, no time.
constexpr std::int32_t FRESH_START_LENGTH = 2;
constexpr const char *FRESH_START_CELLS = "b.";

// Only a genuine fresh start empties the result list: length 2 and no elapsed time. A
// periodic save always stores at least 30000 ms, so a restart from one keeps the lines.
template <class Search> bool freshStart(const Search &loaded) {
  return loaded.word.length == FRESH_START_LENGTH && loaded.clock.loadedElapsed == 0;
}

}  // namespace words::stage1
