#pragma once
// One search cut into parts that can run apart: stretches that the planner runs itself, and
// pieces, each the whole subtree below an open position at or beyond the split depth. The
// planner runs the search as usual but hands on every such open position that would accept a
// letter; the search then goes on from the state the piece ends in (its word with the last
// letter to be advanced next). Every step and every result line belongs to exactly one part,
// in the order of the search.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Alphabet.h"
#include "Explorer.h"
#include "ResultList.h"
#include "StageRules.h"

namespace recheck {

struct SearchSetup {
  std::string name;  // "stage1", "seed-1-2", ...
  bool secondStage = false;
  std::vector<Letter> start;  // the stored word, the last position open or a letter
  int floor = 0;
  int errorLength = FIRST_ERROR_LENGTH;
  int aShift = 0;
  int splitDepth = 0;  // open positions whose word has at least this many letters become pieces
};

struct Part;

struct PartResult {
  bool done = false;
  std::uint64_t steps = 0;
  std::vector<ResultPair> lines;
  StateKey start;      // the state it ran from
  StateKey end;        // the state it left
  bool error = false;  // a step began above the error length
  // A piece cut while it ran: its own steps end in `end`, and what remained of it follows as
  // these parts, in order, from `end` down to the piece's floor. (A deque: a part handed on to
  // another thread stays where it is while the piece is cut again.)
  std::deque<Part> rest;
};

struct Part {
  bool piece = false;
  // Pieces only: the word with its open position, or, for what remained of a cut piece, the
  // word whose last letter is advanced next.
  std::vector<Letter> start;
  StateKey startKey;
  int floor = 0;
  PartResult result;  // the planner's own stretches come with theirs
};

struct SearchPlan {
  SearchSetup setup;
  std::vector<Part> parts;
  std::size_t pieceCount() const;
};

// Everything a search's rules need, shared read-only by all the threads.
struct RuleSet {
  const BlockTest *blocks = nullptr;
  int baseACount = 0;
  const std::vector<std::int32_t> *bounds = nullptr;  // second stage only
};

SearchPlan planSearch(const SearchSetup &setup, const RuleSet &rules, Explorer &explorer);

// Decides when a running piece is cut and where the cut-off part goes: after every `budget()`
// steps a piece asks whether work is `wanted()` (threads wait for it). If so, with n the word's
// length and f the floor the piece runs to, it takes k halfway between them: it goes on only
// down to k, and what the search does after leaving W[1..k] (the advance of W[k] and on, down to
// f) becomes a part of its own, given to `handOn`, which must run it once.
class PieceCutter {
public:
  virtual ~PieceCutter() = default;
  virtual std::uint64_t budget() const = 0;
  virtual bool wanted() const = 0;
  virtual void handOn(const SearchSetup &setup, const RuleSet &rules, Part &part) = 0;
};

// Runs one piece of a plan on the given explorer into piece.result; without a cutter it runs
// to its end.
void runPiece(const SearchSetup &setup, Part &piece, const RuleSet &rules, Explorer &explorer,
              PieceCutter *cutter = nullptr);

// A piece's result with the parts of its rest joined in: its steps and lines, and the state it
// finally left; not done when the rest does not follow on or has not all run.
PartResult flattenPiece(const Part &piece);

// A whole search as it ended: its outcome, steps and result lines, after the check that its
// parts follow on one another exactly.
struct SearchTotal {
  bool covered = false;
  std::string coverProblem;  // why the parts do not make up the search
  std::string outcome;       // "normal end" or "stopped: error"
  std::uint64_t steps = 0;
  std::vector<ResultPair> lines;
};

// The parts in order must each begin in the state the one before ended in, the first in the
// search's start, and the last end at or below the floor (or in an error, after which nothing
// counts). Pieces of a plan whose result is missing leave it uncovered.
SearchTotal joinParts(const SearchPlan &plan);

}  // namespace recheck
