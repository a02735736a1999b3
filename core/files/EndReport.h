// The end report "<program>.end": at its normal end a program tells in its working directory
// what it read and what it left, each file with its SHA-256, so that the next program's inputs
// can be checked against them. Lines end with LF:
//   program <program>
//   read <name> <sha256>     for every listed read (files/TextFile.h), in order: one line per
//                            distinct digest of a name
//   wrote <name> <sha256>    for every output, digested after it was closed
//   <fact>                   the program's own further lines, as given (an explorer's
//                            "steps N" or "steps unknown", engine/StepCount.h)
// The file is replaced whole; a failure to write it is the run-time error report of that file.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace words {

// Writes the report of `program`, listing the outputs `written` (closed by now), then `facts`.
void writeEndReport(const std::string &program, std::initializer_list<const char *> written = {},
                    const std::vector<std::string> &facts = {});

// Removes the report of an earlier run as a program starts, so that a report is there only
// after a run that ended normally; a run that stops leaves none.
void clearEndReport(const std::string &program);

// The name of the report of `program`: "<program>.end".
std::string endReportName(const std::string &program);

}  // namespace words
