/*
 * Generates a binary tree on demand and measures its shape. A node is only an id, a depth and a
 * size; children() seeds a fresh random stream from the tree's seed and that id, so asking twice,
 * or in another order, gives the same answer. It splits a node's steps exactly between its chain
 * and two children, or reports a leaf. shape() walks the tree through children() and gathers
 * totals that can be set against the measured shares in the parameter tables.
 */
#include "SyntheticTree.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace words {

namespace {

// Largest subtree / total at a depth above the floor, measured on the example job.
const TreeParams STAGE1{"stage1",
                        5'564'000'000,
                        1.0 / 600,
                        1.0,
                        40'000,
                        0,
                        true,
                        {1024, 4096, 8192, 16384, 24576},
                        {0.2633, 0.0692, 0.0301, 0.0023, 0.0004}};
// The depths count from the floor, so with floor 6430 the entry 1536 stands for tree depth 7966.
const TreeParams STAGE2{"stage2",
                        1'572'000'000,
                        1.0 / 1100,
                        1.0,
                        40'000,
                        6430,
                        false,
                        {1536, 4096, 8192, 16384, 24576},
                        {0.7051, 0.5827, 0.1409, 0.0121, 0.0018}};

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The draws of one node: a SplitMix64 stream seeded from the tree's seed and the node's id.
class NodeRandom {
public:
  NodeRandom(std::uint64_t seed, std::uint64_t id)
      : state_(mix(seed) ^ mix(id + 0x632be59bd9b4e019ULL)) {}

  // Uniform in [0, 1).
  double uniform() {
    state_ += 0x9e3779b97f4a7c15ULL;
    // The shift leaves 53 bits, which a double holds exactly, so the result never rounds up to 1.
    return static_cast<double>(mix(state_) >> 11) * 0x1.0p-53;
  }
  // 1 - uniform() lies in (0, 1], which keeps the logarithm finite.
  double exponential(double rate) { return -std::log(1.0 - uniform()) / rate; }
  double normal() {
    const double u = 1.0 - uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * uniform());
  }
  // Gamma(shape, 1): the exponential for shape 1, else Marsaglia and Tsang's method.
  double gamma(double shape) {
    if (shape == 1.0) return exponential(1.0);
    if (shape < 1.0) return gamma(shape + 1.0) * std::pow(uniform(), 1.0 / shape);
    const double d = shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
      double x;
      double v;
      do {
        x = normal();
        v = 1.0 + c * x;
      } while (v <= 0.0);
      v = v * v * v;
      const double u = uniform();
      if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v)) return d * v;
    }
  }
  double beta(double a, double b) {
    const double y = gamma(a);
    // A zero first draw returns early, since a zero second draw would make the quotient 0 / 0.
    return y == 0.0 ? 0.0 : y / (y + gamma(b));
  }

private:
  std::uint64_t state_;  // the stream's counter
};

}  // namespace

const TreeParams &treeParams(const char *name) {
  if (std::strcmp(name, "stage1") == 0) return STAGE1;
  if (std::strcmp(name, "stage2") == 0) return STAGE2;
  throw std::invalid_argument(std::string("no tree named ") + name);
}

SyntheticTree::SyntheticTree(const TreeParams &params, std::uint64_t seed)
    : params_(params), seed_(seed) {}

bool SyntheticTree::children(const TreeNode &node, Branching &out) const {
  if (node.size < params_.grain) return false;
  NodeRandom random(seed_, node.id);
  // The draws must keep this order, levels before the share, or the same seed gives another tree.
  // The cap keeps the cast within 32 bits.
  auto levels = static_cast<std::int32_t>(
      1 + std::min(random.exponential(params_.branch), static_cast<double>(INT32_MAX / 4)));
  std::int64_t rest = node.size - 2 * static_cast<std::int64_t>(levels);
  // With grain 40000 and one level, a node of 80001 steps leaves 79999 and stays a leaf; 80002 is
  // the least that can branch.
  if (rest < 2 * params_.grain) return false;
  double u = random.beta(params_.beta, params_.beta);
  if (node.id == ROOT_ID && params_.halves) {
    levels = 1;  // the first stage's b and c halves, equal by symmetry
    u = 0.5;
    rest = node.size - 2;
  }
  // Keeps an extreme draw from leaving either child without steps.
  u = std::clamp(u, 1e-4, 1 - 1e-4);
  const std::int32_t below = node.depth + levels;
  const auto firstSize = static_cast<std::int64_t>(static_cast<double>(rest) * u);
  out.levels = levels;
  out.first = {mix(node.id * 2 + 1), below, firstSize};
  // Subtracting instead of multiplying by 1 - u keeps the sum exact despite the truncation above.
  out.second = {mix(node.id * 2 + 2), below, rest - firstSize};
  assert(out.first.id != ROOT_ID && out.second.id != ROOT_ID);
  return true;
}

SyntheticTree::Shape SyntheticTree::shape() const {
  Shape shape;
  shape.largestShares.assign(params_.depths.size(), 0.0);
  struct Pending {
    TreeNode node;
    std::int64_t path;  // steps from the root down to the node
  };
  std::vector<Pending> stack{{root(), 0}};
  const auto total = static_cast<double>(params_.total);
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    ++shape.nodes;
    shape.deepest = std::max(shape.deepest, at.node.depth);
    Branching split;
    if (!children(at.node, split)) {
      shape.criticalPath = std::max(shape.criticalPath, at.path + at.node.size);
      shape.steps += at.node.size;
      continue;
    }
    shape.steps += 2 * static_cast<std::int64_t>(split.levels);
    const std::int32_t above = at.node.depth - params_.floor;
    for (std::size_t k = 0; k < params_.depths.size(); ++k) {
      const std::int32_t d = params_.depths[k];
      // The chain covers the depths just below its node down to its children: from 1000 with 100
      // levels, 1001 to 1100, so 1024 counts. The share uses the size at the chain's top.
      if (above < d && d <= above + split.levels) {
        shape.largestShares[k] =
            std::max(shape.largestShares[k], static_cast<double>(at.node.size) / total);
      }
    }
    const std::int64_t path = at.path + 2 * static_cast<std::int64_t>(split.levels);
    stack.push_back({split.second, path});
    stack.push_back({split.first, path});
  }
  return shape;
}

}  // namespace words
