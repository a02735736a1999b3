// What stage2's files are called, apart from its start-up (Stage2Start.h), so that a tool that
// needs only the names (chainfacts) compiles no search.
#pragma once

#include "parallel/TaskBook.h"

namespace words::stage2 {

constexpr const char *STATE_NAME = "save1.txt.jobs";  // the parallel state beside "save1.txt"
constexpr ParallelFiles PARALLEL_FILES{STATE_NAME, nullptr};  // no result lines of its own

}  // namespace words::stage2
