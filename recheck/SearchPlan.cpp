#include "SearchPlan.h"

namespace recheck {

namespace {

struct DepthFrontier {
  int depth;
  bool operator()(int wordLength) const { return wordLength >= depth; }
};

template <class Frontier> RunEnd runWith(const SearchSpec &spec, const RuleSet &rules,
                                         Explorer &explorer, const Frontier &frontier, int floor,
                                         PartResult &result) {
  BlockTest const &blocks = *rules.blocks;
  if (spec.secondStage) {
    SecondStageRules second(blocks, *rules.bounds);
    return explorer.run(second, frontier, floor, spec.errorLength, result.steps);
  }
  FirstStageRules first(blocks, rules.baseACount, &result.lines);
  return explorer.run(first, frontier, floor, spec.errorLength, result.steps);
}

}  // namespace

std::size_t SearchPlan::pieceCount() const {
  std::size_t count = 0;
  for (const Part &p : parts) count += p.piece;
  return count;
}

SearchPlan planSearch(const SearchSpec &spec, const RuleSet &rules, Explorer &explorer) {
  SearchPlan plan;
  plan.spec = spec;
  explorer.load(spec.start, spec.aShift);
  const DepthFrontier frontier{spec.splitDepth};
  for (;;) {
    Part stretch;
    stretch.startKey = explorer.key();
    stretch.floor = spec.floor;
    stretch.result.start = stretch.startKey;
    const RunEnd end = runWith(spec, rules, explorer, frontier, spec.floor, stretch.result);
    stretch.result.end = explorer.key();
    stretch.result.done = true;
    stretch.result.error = end == RunEnd::Error;
    plan.parts.push_back(std::move(stretch));
    if (end != RunEnd::Piece) break;
    Part piece;
    piece.piece = true;
    piece.start = explorer.word();
    piece.startKey = plan.parts.back().result.end;
    piece.floor = explorer.length() - 1;
    plan.parts.push_back(std::move(piece));
    explorer.skipPiece();
  }
  return plan;
}

PartResult runPiece(const SearchSpec &spec, const Part &piece, const RuleSet &rules,
                    Explorer &explorer) {
  PartResult result;
  explorer.load(piece.start, spec.aShift);
  result.start = explorer.key();
  const RunEnd end = runWith(spec, rules, explorer, NoFrontier{}, piece.floor, result);
  result.end = explorer.key();
  result.error = end == RunEnd::Error;
  result.done = true;
  return result;
}

SearchTotal joinParts(const SearchPlan &plan) {
  SearchTotal total;
  StateKey expected = keyOf(plan.spec.start);
  for (std::size_t i = 0; i < plan.parts.size(); ++i) {
    const Part &part = plan.parts[i];
    const std::string where = plan.spec.name + " part " + std::to_string(i + 1);
    if (!part.result.done) {
      total.coverProblem = where + " has no result";
      return total;
    }
    if (!(part.startKey == expected) || !(part.result.start == expected)) {
      total.coverProblem = where + " does not begin where the part before it ended";
      return total;
    }
    if (part.piece && part.floor != part.startKey.length - 1) {
      total.coverProblem = where + " has a floor that is not its open position's word";
      return total;
    }
    total.steps += part.result.steps;
    total.lines.insert(total.lines.end(), part.result.lines.begin(), part.result.lines.end());
    if (part.result.error) {
      total.covered = true;
      total.outcome = "stopped: error";
      return total;
    }
    expected = part.result.end;
  }
  if (expected.length > plan.spec.floor) {
    total.coverProblem = plan.spec.name + ": the last part ends above the floor";
    return total;
  }
  total.covered = true;
  total.outcome = "normal end";
  return total;
}

}  // namespace recheck
