// A file of the parallel search that is refused: one line on standard error that names it and
// says why ("PATH: REASON"), then the run-time error report of a failed file operation with
// the error number, at the given place (the task files' by default).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "files/Stops.h"

namespace words {

[[noreturn]] void refuseFile(const std::string &path, std::string_view reason, int error,
                             std::uint32_t place = PLACE_PARALLEL);

// The line alone, for what is not a failure (a folder left in place).
void tellAboutFile(const std::string &path, std::string_view reason);

// The kind of a file that is not a regular one, as the lines name it ("a directory", ...).
const char *fileKindName(mode_t mode);

}  // namespace words
