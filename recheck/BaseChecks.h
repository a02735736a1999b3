#pragma once
// The base word checker's three properties, on the raw values it reads.

#include "BaseWords.h"

namespace recheck {

struct BaseVerdicts {
  bool check1 = true;  // no base word inside wi wj at starts 2..3214 (i != j)
  bool check2 = true;  // wi wj wk square-free when j's parity differs from i's and k's
  bool check3 =
      true;  // no square of half-length 3215 at starts 2..3215 of wi wj wk (i != j, k != j)
  bool allHold() const { return check1 && check2 && check3; }
};

BaseVerdicts checkBaseWords(const RawBaseWords &raw);

}  // namespace recheck
