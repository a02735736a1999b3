// basecheck: tests the four base words for the three properties the searches rest on, prints
// one verdict line per check (and a "no" line per violation), and waits for a line at the end.
#include "BaseCheck.h"
#include "files/EndReport.h"
#include "files/ProgramHelp.h"
#include "files/TextFile.h"

using namespace words;

namespace {
const ProgramHelp HELP = {
    "basecheck",
    "",
    "Checks basicword1.txt ... basicword4.txt for the three properties of the search.",
    {}};
}  // namespace

int main(int argc, char **argv) {
  if (answersWithoutArguments(argc, argv, HELP)) return 0;
  clearEndReport("basecheck");
  loadRawBaseWords();
  check1();
  check2();
  check3();
  skipLine(consoleIn());
  writeEndReport("basecheck");
  return 0;
}
