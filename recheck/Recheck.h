#pragma once
// Rechecks a chain directory: recomputes every verdict of the chain from its inputs by the
// search's rules and prints one line per item, "agrees" or the first difference.

#include <ostream>
#include <string>

namespace recheck {

struct RecheckOptions {
  enum class Mode { Whole, Piece, Join } mode = Mode::Whole;
  std::string dir;
  int jobs = 1;
  int pieceSet = 0;  // 1..pieceCount with Mode::Piece
  int pieceCount = 0;
  int splitFirst = 6144;   // first-stage words of this many letters become pieces
  int splitSecond = 8192;  // second-stage words of this many letters after the seed
  bool timings = false;    // the phases' times and the threads' idle share on the error stream
};

// Exit status: 0 everything agrees (or, for --piece, the pieces were written), 1 something
// differs, 2 bad input (the message on `err` names the file).
int runRecheck(const RecheckOptions &options, std::ostream &out, std::ostream &err);

}  // namespace recheck
