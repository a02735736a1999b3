// basecheck: tests the four base words for the three properties the searches rest on, prints
// one verdict line per check (and a "no" line per violation), and waits for a line at the end.
#include "BaseCheck.h"
#include "TextFile.h"

using namespace words;

int main() {
  loadRawBaseWords();
  check1();
  check2();
  check3();
  skipLine(consoleIn());
  return 0;
}
