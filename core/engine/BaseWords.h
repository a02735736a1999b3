// The four base words and their validating loader.
#pragma once

#include "engine/Words.h"

namespace words {

// The name of base word file r: "basicword1.txt" .. "basicword4.txt".
const char *baseWordFileName(int r);

// Fills `set` from basicword1.txt .. basicword4.txt in the working directory: the first 3215
// bytes of each file must be letters a, b, c ("basicword error" and the endless wait
// otherwise; a missing file is run-time error 2). Sets baseACount after all four rows.
void loadBaseWords(BaseWordSet &set);

// Sets what follows from the four rows once they hold their words: baseACount and the tails.
// loadBaseWords ends with it; whoever fills the rows otherwise calls it after them.
void completeBaseWordSet(BaseWordSet &set);

}  // namespace words
