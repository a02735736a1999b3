// resultsort: turns the result list "first_res.txt" into the bound list "fres.txt": the pairs
// sorted by x and then y, each distinct pair once, after a line with their number. Repeated
// pairs are dropped as the list is read, so its limit of 200000 is one of distinct pairs: the
// lines that every restart of the first stage writes again cost nothing.
//
// "fres.txt" is touched only after the whole input was read and found usable, and then it is
// replaced whole (a temporary file renamed over it), so a run that stops early, or a crash
// while writing, leaves the old bound list as it was. A malformed line is reported on the
// console with its line number, and the program ends with exit status 1.
#include "ResultList.h"
#include "files/EndReport.h"
#include "files/ProgramHelp.h"
#include "files/TextFile.h"

using namespace words;

namespace {
PairList pairs;  // the pairs of the result list, then the bound list
TextFile file;   // "first_res.txt", then "fres.txt"
const ProgramHelp HELP = {
    "resultsort",
    "",
    "Turns first_res.txt into the bound list fres.txt: the pairs sorted, each once.",
    {}};
}  // namespace

int main(int argc, char **argv) {
  if (answersWithoutArguments(argc, argv, HELP)) return 0;
  clearEndReport("resultsort");
  const std::string inputName = "first_res.txt";
  openRead(file, inputName);
  const ReadFault fault = readResultList(file, pairs);
  closeFile(file);
  if (fault.kind != LineFault::None) {
    writeText(consoleOut(), faultMessage(inputName, fault));
    writeLineEnd(consoleOut());
    return 1;
  }
  sortPairs(pairs);
  removeDuplicates(pairs);
  openReplace(file, "fres.txt");
  writeBoundList(file, pairs);
  closeFile(file);
  writeEndReport("resultsort", {"fres.txt"});
  return 0;
}
