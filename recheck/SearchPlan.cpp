/*
 * Splits a search into parts, runs the pieces and joins the results back into one total.
 * planSearch runs the stretches between pieces itself and leaves the pieces' results empty for
 * runPiece to fill. A running piece may be cut again and again, what is cut off being kept in its
 * `rest`, so results form a tree. Joining walks that tree in search order, carrying the state each
 * part must start from, and stops at the first gap or error.
 */
#include "SearchPlan.h"

#include <cassert>

namespace recheck {

namespace {

struct DepthFrontier {
  int depth;
  bool operator()(int wordLength) const { return wordLength >= depth; }
};

// `limit` is held against result.steps, which keeps counting over repeated calls, so callers pass
// a total and not an increment. Only first-stage rules are given the list of lines to fill.
template <class Frontier> RunEnd runWith(const SearchSetup &setup, const RuleSet &rules,
                                         Explorer &explorer, const Frontier &frontier, int floor,
                                         PartResult &result, std::uint64_t limit = UINT64_MAX) {
  BlockTest const &blocks = *rules.blocks;
  if (setup.secondStage) {
    SecondStageRules second(blocks, *rules.bounds);
    return explorer.run(second, frontier, floor, setup.errorLength, result.steps, limit);
  }
  FirstStageRules first(blocks, rules.baseACount, &result.lines);
  return explorer.run(first, frontier, floor, setup.errorLength, result.steps, limit);
}

// Going: the next part may follow. Stopped: a part ended in an error, which validly ends the
// search. Broken: the parts do not fit, and coverProblem says why.
enum class Joined { Going, Stopped, Broken };

template <class Parts> Joined joinSequence(const Parts &parts, const std::string &name,
                                           StateKey &expected, SearchTotal &total);

// Adds one part's steps and lines to the total, the part beginning where the one before it
// ended (`expected`); a cut piece's rest is joined in right after its own steps.
Joined joinPart(const Part &part, const std::string &where, StateKey &expected,
                SearchTotal &total) {
  if (!part.result.done) {
    total.coverProblem = where + " has no result";
    return Joined::Broken;
  }
  // Both keys are compared: the start the part was given and the start its run recorded, so a
  // result from another start is refused.
  if (!(part.startKey == expected) || !(part.result.start == expected)) {
    total.coverProblem = where + " does not begin where the part before it ended";
    return Joined::Broken;
  }
  if (part.piece && (part.floor >= part.startKey.length || part.floor < 0)) {
    total.coverProblem = where + " has a floor that is not below its word";
    return Joined::Broken;
  }
  total.steps += part.result.steps;
  total.lines.insert(total.lines.end(), part.result.lines.begin(), part.result.lines.end());
  // The steps and lines up to the error are already counted; later parts are not looked at, even
  // if they have no result.
  if (part.result.error) return Joined::Stopped;
  expected = part.result.end;
  if (part.result.rest.empty()) return Joined::Going;
  const Joined rest = joinSequence(part.result.rest, where + " (cut)", expected, total);
  // A rest can follow on without a gap and still stop too early, so the floor is checked once it
  // has been joined.
  if (rest == Joined::Going && expected.length > part.floor) {
    total.coverProblem = where + ": its rest ends above its floor";
    return Joined::Broken;
  }
  return rest;
}

// The parts in order, each through joinPart.
template <class Parts> Joined joinSequence(const Parts &parts, const std::string &name,
                                           StateKey &expected, SearchTotal &total) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Joined joined =
        joinPart(parts[i], name + " part " + std::to_string(i + 1), expected, total);
    if (joined != Joined::Going) return joined;
  }
  return Joined::Going;
}

}  // namespace

std::size_t SearchPlan::pieceCount() const {
  std::size_t count = 0;
  for (const Part &p : parts) count += p.piece;
  return count;
}

SearchPlan planSearch(const SearchSetup &setup, const RuleSet &rules, Explorer &explorer) {
  SearchPlan plan;
  plan.setup = setup;
  explorer.load(setup.start, setup.aShift);
  const DepthFrontier frontier{setup.splitDepth};
  for (;;) {
    Part stretch;
    stretch.startKey = explorer.key();
    stretch.floor = setup.floor;
    stretch.result.start = stretch.startKey;
    const RunEnd end = runWith(setup, rules, explorer, frontier, setup.floor, stretch.result);
    stretch.result.end = explorer.key();
    stretch.result.done = true;
    stretch.result.error = end == RunEnd::Error;
    plan.parts.push_back(std::move(stretch));
    if (end != RunEnd::Piece) break;
    Part piece;
    piece.piece = true;
    // The word must be copied before skipPiece moves the explorer on. With the floor one below the
    // length, a piece of length 6144 runs to floor 6143.
    piece.start = explorer.word();
    piece.startKey = plan.parts.back().result.end;
    piece.floor = explorer.length() - 1;
    plan.parts.push_back(std::move(piece));
    explorer.skipPiece();
  }
  return plan;
}

// The word W[1..k] with its last letter to be advanced next: the state the search is in when it
// leaves W[1..k].
std::vector<Letter> leavingState(const Explorer &explorer, int k) {
  std::vector<Letter> word = explorer.word();
  word.resize(static_cast<std::size_t>(k));
  return word;
}

void runPiece(const SearchSetup &setup, Part &piece, const RuleSet &rules, Explorer &explorer,
              PieceCutter *cutter) {
  PartResult &result = piece.result;
  result = PartResult{};
  explorer.load(piece.start, setup.aShift);
  result.start = explorer.key();
  int floor = piece.floor;
  for (;;) {
    // Without a cutter the limit is the largest count, so the Budget branch, which uses the
    // cutter, is not meant to be reached.
    const std::uint64_t limit = cutter ? result.steps + cutter->budget() : UINT64_MAX;
    const RunEnd end = runWith(setup, rules, explorer, NoFrontier{}, floor, result, limit);
    if (end != RunEnd::Budget) {
      result.end = explorer.key();
      result.error = end == RunEnd::Error;
      result.done = true;
      return;
    }
    // At least two levels above the floor are needed, or k would equal the floor and the cut-off
    // part would have nothing to run. Otherwise the run goes on from the explorer's present state.
    if (!cutter->wanted() || explorer.length() < floor + 2) continue;
    // With floor 10 and length 15, k is 12: this run goes on down to 12, and the new part goes
    // from 12 to 10. A later cut at length 17 gives k = 14 and a part from 14 to 12, placed in
    // front.
    const int k = floor + (explorer.length() - floor) / 2;
    assert(k > floor && k < explorer.length());
    Part after;
    after.piece = true;
    after.start = leavingState(explorer, k);
    after.startKey = keyOf(after.start);
    after.floor = floor;
    // It runs after this piece's own steps and before the parts cut off earlier (they lie
    // further out).
    result.rest.push_front(std::move(after));
    floor = k;
    cutter->handOn(setup, rules, result.rest.front());
  }
}

// Yields a result without a rest, which joins like that of an uncut piece. A rest that does not
// fit leaves `done` false, so a later join reports the piece as having no result.
PartResult flattenPiece(const Part &piece) {
  if (piece.result.rest.empty()) return piece.result;
  SearchTotal total;
  StateKey expected = piece.startKey;
  PartResult flat;
  const Joined joined = joinPart(piece, "piece", expected, total);
  flat.done = joined != Joined::Broken;
  flat.steps = total.steps;
  flat.lines = std::move(total.lines);
  flat.start = piece.result.start;
  flat.end = expected;
  flat.error = joined == Joined::Stopped;
  return flat;
}

SearchTotal joinParts(const SearchPlan &plan) {
  SearchTotal total;
  StateKey expected = keyOf(plan.setup.start);
  const Joined joined = joinSequence(plan.parts, plan.setup.name, expected, total);
  // `covered` stays false here, though steps and lines may already hold a partial sum.
  if (joined == Joined::Broken) return total;
  if (joined == Joined::Going && expected.length > plan.setup.floor) {
    total.coverProblem = plan.setup.name + ": the last part ends above the floor";
    return total;
  }
  total.covered = true;
  total.outcome = joined == Joined::Stopped ? "stopped: error" : "normal end";
  return total;
}

}  // namespace recheck
