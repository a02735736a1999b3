// resultsort's work on a result list: reading it with the repeats dropped, then the sort and
// the compaction (the write of the bound list is left out). Two kinds of pairs:
//
// - spread: neighbouring pairs as the first stage writes them (letters a near 883/3215 of
//   lengths from 6430 on), in a shuffled order;
// - crafted: pairs made to defeat the hash table the reader used to find repeats in (murmur3's
//   64-bit finaliser of x << 32 | y, its low 19 bits the slot, linear probing). The finaliser
//   is a bijection, so running it backwards from the hashes i << 19 gives distinct pairs that
//   all fall in slot 0: one probe run as long as the list, a quadratic read.
//
// Each list has 200000 distinct pairs, read once alone and once among repeats to 3,000,000
// lines. The reader must take well under a second for each, whatever the pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "ResultList.h"
#include "files/TextFile.h"

using namespace words;

namespace {

PairList list;
TextFile file;

constexpr std::int64_t DISTINCT_PAIRS = 200000;

// The inverse of an odd multiplier modulo 2^64, by Newton's iteration (each step doubles the
// correct low bits, from 3 to more than 64).
constexpr std::uint64_t inverseOf(std::uint64_t odd) {
  std::uint64_t inverse = odd;
  for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
  return inverse;
}

// The old reader's hash before its slot mask was taken, run backwards: key ^= key >> 33 undoes
// itself, and each multiplication is undone by the inverse of its multiplier.
std::uint64_t unmix(std::uint64_t hash) {
  constexpr std::uint64_t first = 0xff51afd7ed558ccdULL, second = 0xc4ceb9fe1a85ec53ULL;
  static_assert(first * inverseOf(first) == 1 && second * inverseOf(second) == 1);
  hash ^= hash >> 33;
  hash *= inverseOf(second);
  hash ^= hash >> 33;
  hash *= inverseOf(first);
  hash ^= hash >> 33;
  return hash;
}

// The distinct pairs of a list, crafted or spread.
std::vector<ResultPair> distinctPairs(bool crafted) {
  std::vector<ResultPair> pairs;
  std::mt19937_64 random(DISTINCT_PAIRS);
  for (std::int64_t i = 0; i < DISTINCT_PAIRS; ++i) {
    if (crafted) {
      const std::uint64_t key = unmix(static_cast<std::uint64_t>(i + 1) << 19);
      pairs.push_back({static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32)),
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(key))});
    } else {
      const std::int64_t y = 6430 + i / 4;
      const std::int64_t x = y * 883 / 3215 + i % 4 * 17 - 20;
      pairs.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
  }
  if (!crafted) std::shuffle(pairs.begin(), pairs.end(), random);
  return pairs;
}

// "first_res.txt" of `lines` lines in the temporary directory: every distinct pair once, in
// order, then repeats drawn at random from them.
std::string resultList(bool crafted, std::int64_t lines) {
  const char *base = std::getenv("TMPDIR");
  const std::string name = std::string(base && *base ? base : "/tmp") + "/bench_first_res_" +
                           std::to_string(getpid()) + (crafted ? "_crafted_" : "_spread_") +
                           std::to_string(lines) + ".txt";
  std::FILE *f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return name;
  const std::vector<ResultPair> pairs = distinctPairs(crafted);
  std::mt19937_64 random(lines);
  std::uniform_int_distribution<std::size_t> pick(0, pairs.size() - 1);
  for (std::int64_t line = 0; line < lines; ++line) {
    const ResultPair &p =
        pairs[line < DISTINCT_PAIRS ? static_cast<std::size_t>(line) : pick(random)];
    std::fprintf(f, "%d/%d\r\n", p.x, p.y);
  }
  std::fclose(f);
  return name;
}

// One read, sort and compaction per iteration; the time per line is "per_line" (seconds).
void readSortCompact(benchmark::State &state, bool crafted) {
  const std::int64_t lines = state.range(0);
  const std::string name = resultList(crafted, lines);
  for (auto _ : state) {
    openRead(file, name);
    const ReadFault fault = readResultList(file, list);
    closeFile(file);
    sortPairs(list);
    removeDuplicates(list);
    if (fault.kind != LineFault::None || list.count != DISTINCT_PAIRS) {
      state.SkipWithError("the list was not read whole");
      break;
    }
    benchmark::DoNotOptimize(list.pairs[0]);
  }
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  std::remove(name.c_str());
}

void BM_ResultListSpread(benchmark::State &state) { readSortCompact(state, false); }
BENCHMARK(BM_ResultListSpread)->Arg(200000)->Arg(3000000)->Unit(benchmark::kMillisecond);

void BM_ResultListCrafted(benchmark::State &state) { readSortCompact(state, true); }
BENCHMARK(BM_ResultListCrafted)->Arg(200000)->Arg(3000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
