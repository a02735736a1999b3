// The bound table build: the linear build on a 200000-pair list next to the plain algorithm
// (193570 updates with a 64-bit division per pair) on short lists. Both report the time per
// pair ("per_pair", seconds), so the ratio of the two is the speedup per pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "BoundTable.h"

using namespace words;

namespace {

BoundTable table;

// A bound list of realistic pairs (letters a near 883/3215 of lengths 6430..200000), written
// once per size to a file in the temporary directory.
std::string boundList(std::int64_t pairs) {
  const char *base = std::getenv("TMPDIR");
  const std::string name = std::string(base && *base ? base : "/tmp") + "/bench_fres_" +
                           std::to_string(getpid()) + "_" + std::to_string(pairs) + ".txt";
  std::FILE *f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return name;
  std::mt19937_64 random(pairs);
  std::fprintf(f, "%lld\r\n", static_cast<long long>(pairs));
  for (std::int64_t i = 0; i < pairs; ++i) {
    const std::int64_t y = std::uniform_int_distribution<std::int64_t>(6430, 200000)(random);
    const std::int64_t x =
        y * 883 / 3215 + std::uniform_int_distribution<std::int64_t>(-20, 60)(random);
    std::fprintf(f, "%lld %lld\r\n", static_cast<long long>(x), static_cast<long long>(y));
  }
  std::fclose(f);
  return name;
}

void perPair(benchmark::State &state, std::int64_t pairs) {
  state.counters["pairs"] = static_cast<double>(pairs);
  state.counters["per_pair"] =
      benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// One build of the table per iteration, by the linear build or by the plain one.
template <void (*Build)(BoundTable &, const std::string &)>
void buildEachIteration(benchmark::State &state) {
  const std::int64_t pairs = state.range(0);
  const std::string name = boundList(pairs);
  for (auto _ : state) {
    Build(table, name);
    benchmark::DoNotOptimize(table.entries[BOUND_TABLE_SIZE - 1]);
  }
  perPair(state, pairs);
  std::remove(name.c_str());
}

void BM_BuildBoundTable(benchmark::State &state) { buildEachIteration<buildBoundTable>(state); }
BENCHMARK(BM_BuildBoundTable)->Arg(1)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_BuildBoundTableReference(benchmark::State &state) {
  buildEachIteration<buildBoundTableReference>(state);
}
BENCHMARK(BM_BuildBoundTableReference)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
