// The files of a parallel search beside its state: one result file per task in a directory of
// their own, merged into the program's result list in depth-first order, and truncated to what
// the saved state counted when a killed run resumes.
//
// Every task file goes through the file layer under its share locks, and by its own name only:
// a link, a FIFO or a device in its place is refused at once (run-time error 29), a directory
// with 21, never followed, waited on or removed. A task file is this run's own: one with a
// second name (a hard link, as `cp -al` leaves) is refused (EMLINK) before anything is cut or
// written through it, and a new task's file is made afresh, never taken over. The directory
// must be a directory of its own: not a link to one, nor a mount point (20). Entries of the
// directory that are not named as task files ("<id>.txt", the id in plain decimal) are not the
// program's: they are left alone, never removed and never a cause of failure, and the directory
// then stays when the run ends. Each refusal names the file and its fault on standard error
// (parallel/FileRefusal.h) before the report. Every other failure is the run-time error report
// with the operating system's code, at the place of the parallel search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/TextFile.h"

namespace words {

// The length of an open file, and its data flushed to the disk.
std::int64_t fileSize(const TextFile &file);
void syncFile(const TextFile &file);

// A file of `size` bytes holds the `bytes` that the saved state counted: at least as many
// (lines written after the save are truncated on resume) or, `exact`, just as many (a done task's
// file, closed before the save, or a result list with no task left to merge). Otherwise lines
// were lost or added outside the program: run-time error 201.
void checkLength(std::int64_t size, std::int64_t bytes, bool exact);

// The program's result list, which the join appends to and a resume cuts back, is its own:
// neither a link to a file elsewhere (ELOOP) nor a file with a second name (EMLINK). By name
// before the list is opened (nothing there is fine), or the open list.
void checkOwnResultList(const std::string &name);
void checkOwnResultList(const TextFile &list);

// A task's result file by name, checked as checkLength checks an open one, and truncated as
// the file layer's truncateFile truncates the open result list; a missing file stands for an
// empty one.
void checkTaskResults(const std::string &name, std::int64_t bytes, bool exact);
void truncateTaskResults(const std::string &name, std::int64_t bytes);

// A directory of task result files, if there is one by that name, is a directory of its own:
// not a link, nor a mount point (else run-time error 20).
void checkTaskDirectory(const std::string &dir);

// Every entry of the directory (if there is one) named as a task file is a regular file with
// no other name.
void checkTaskEntries(const std::string &dir);

// Makes the directory if needed, checks it and its entries, and removes every task result
// file in it whose id is not kept.
void clearTaskResults(const std::string &dir, const std::vector<std::int64_t> &kept);

// Opens the result file of a task about to run: made afresh (`fresh`: a new task, or one whose
// count is 0) or to append to, refused if it is not this run's own.
void openTaskResults(TextFile &file, const std::string &name, bool fresh);

// Appends the first `bytes` of a task's result file to the open result list.
void appendTaskResults(TextFile &list, const std::string &name, std::int64_t bytes);

// Removes a task result file if it is there; only a regular file is ever removed.
void removeTaskResults(const std::string &name);

// Removes the task result files and then the directory, unless entries that are not the
// program's keep it (said on standard error).
void removeTaskDirectory(const std::string &dir);

// Removes the saved state: the last act of a parallel run.
void removeTaskState(const std::string &stateName);

}  // namespace words
