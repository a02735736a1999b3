// The files of a parallel search beside its state: one result file per task in a directory of
// their own, merged into the program's result list in depth-first order, and cut back to what
// the saved state counted when a killed run resumes. Every failure is the run-time error
// report with the operating system's code, at the place of the parallel search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TextFile.h"

namespace words {

// The length of an open file, and its data flushed to the disk.
std::int64_t fileSize(const TextFile &file);
void syncFile(const TextFile &file);

// Cuts the open result list back to `bytes`; a list shorter than that has lost lines that the
// saved state counted: run-time error 201.
void cutBack(TextFile &file, std::int64_t bytes);

// The same for a task's result file by name; a missing file is made when it held nothing.
void cutBackTaskResults(const std::string &name, std::int64_t bytes);

// Makes the directory if needed and removes every task result file in it whose id is not kept.
void clearTaskResults(const std::string &dir, const std::vector<std::int64_t> &kept);

// Appends the first `bytes` of a task's result file to the open result list.
void appendTaskResults(TextFile &list, const std::string &name, std::int64_t bytes);

void removeTaskResults(const std::string &name);

// The end of a parallel run: the state file goes first (the result list is whole by then),
// then the directory of result files.
void removeTaskState(const std::string &stateName, const char *resultDir);

}  // namespace words
