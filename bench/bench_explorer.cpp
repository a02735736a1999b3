// Explorer throughput on a fixed workload: the first-stage rules with the base density 883/3215,
// started from "2" / "b." / "0" and run for the 842543 steps after which the word first holds
// more than 99000 letters (the program itself would stop at the next step with "error"). The
// base words are words the search never meets (each holds the square "aa"), so the cut rule
// costs its comparisons and never fires.
//
// The same workload runs twice: with the square index, and with a direct square test that
// compares every half-length letter by letter. Both rates and their ratio are printed, and
// both runs must pass 99000 letters exactly at their last step. The index is to come out at
// least 100 times faster than the direct test (it did: 6.4 M against 45 k steps per second, 143
// times).
#include <benchmark/benchmark.h>

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "SearchSetUp.h"
#include "Stage1Rules.h"
#include "WordOracle.h"
#include "engine/BaseWords.h"
#include "engine/Explorer.h"
#include "engine/Search.h"
#include "engine/TwoBlocks.h"
#include "files/Platform.h"
#include "files/TextFile.h"

using namespace words;

namespace {

constexpr std::int64_t WORKLOAD_STEPS = 842543;

// The square test without an index: every half-length 1 .. n div 2, compared from the ends
// backwards. Registration has nothing to do.
template <class Traits> class DirectSquareTest {
public:
  const Letter *word = nullptr;
  void prepareSquareIndex(const Letter *letters) { word = letters; }
  void enterFirstPosition() {}
  void clearSlotTable() {}
  void registerPosition(std::int32_t) {}
  void unregisterPosition(std::int32_t) {}
  bool noSquareEndsAt(std::int32_t n) const {
    return !testing_support::squareAtEnd(testing_support::lettersUpTo(word, n));
  }
};

using IndexState = Stage1Search;
using DirectState = SearchState<Stage1Traits, DirectSquareTest<Stage1Traits>>;

BaseWordSet &benchBase() {
  static BaseWordSet base = [] {
    BaseWordSet set{};
    for (int r = 1; r <= BASE_WORD_COUNT; ++r) {
      for (int k = 1; k <= BASE_LENGTH; ++k) set.cells[r - 1][k] = k <= 883 ? LETTER_A : LETTER_B;
    }
    completeBaseWordSet(set);
    return set;
  }();
  return base;
}

// The stage1 profile's rules, run for the workload's steps. The error length lies beyond the
// workload, so that a search that went astray returns to be counted instead of halting; the
// run then checks that the word passed the program's error length at the last step and not
// before it.
template <class State> struct BenchProfile {
  static constexpr std::int64_t stepLimit = WORKLOAD_STEPS;
  static constexpr std::int32_t errorLength = Stage1Traits::capacity - 1;
  static constexpr std::int32_t floorLength = Stage1Profile::floorLength;
  static constexpr std::int32_t aCountShift = Stage1Profile::aCountShift;
  static constexpr const char *checkpointName = "bench_explorer_save.txt";  // never written

  Stage1Profile rules;

  bool admits(std::int32_t n, std::int32_t aCount) const { return rules.admits(n, aCount); }
  bool cuts(const State &s, std::int32_t n) {
    if constexpr (std::same_as<State, Stage1Search>) {
      return rules.cuts(s, n);
    } else {
      const std::int32_t e = n - 1;
      if (e < TWO_BLOCKS) return false;
      if (!endsInTwoBlocks(s.word.letters, rules.base, e)) return false;
      std::abort();  // the workload's base words never end a square-free word
    }
  }
};

// The workload ran as the program would: every step began with at most 99000 letters (the
// extremes are not reset, as no save wrote), and the last one left more.
template <class State> bool ranAsProgram(const State &s) {
  constexpr std::int32_t LIMIT = Stage1Profile::errorLength;
  return s.word.maxLength <= LIMIT && s.word.length > LIMIT;
}

std::string startFile() {
  static const std::string path = [] {
    char pattern[] = "/tmp/bench_explorer-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    const char text[] = "2\r\nb.\r\n0\r\n";
    if (write(fd, text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1)) std::abort();
    close(fd);
    return std::string(pattern);
  }();
  return path;
}

double rateWithIndex = 0;
double rateDirect = 0;

template <class State> void runWorkload(benchmark::State &bench) {
  TextFile unusedResults;  // closed: a block return would end the run with error 103
  for (auto _ : bench) {
    bench.PauseTiming();
    auto search = std::make_unique<State>();
    // The saves are called every 1000 steps as in the program, but the clock stands still, so
    // none writes.
    testing_support::startSearch(*search, startFile().c_str(), Stage1Profile::floorLength);
    BenchProfile<State> profile{Stage1Profile{benchBase(), unusedResults}};
    bench.ResumeTiming();
    explore(profile, *search);
    bench.PauseTiming();
    if (!ranAsProgram(*search)) {
      bench.SkipWithError(("after " + std::to_string(WORKLOAD_STEPS) + " steps the word holds " +
                           std::to_string(search->word.length) + " letters, " +
                           std::to_string(search->word.maxLength) + " at most before")
                              .c_str());
    }
    setTickSource(nullptr);
    bench.ResumeTiming();
  }
  bench.counters["steps"] = static_cast<double>(WORKLOAD_STEPS);
  bench.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(WORKLOAD_STEPS) *
                                                         static_cast<double>(bench.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void BM_ExplorerWithSquareIndex(benchmark::State &bench) { runWorkload<IndexState>(bench); }
void BM_ExplorerWithDirectTest(benchmark::State &bench) { runWorkload<DirectState>(bench); }

// Collects each run's rate for the ratio.
class RateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      const auto it = run.counters.find("steps_per_s");
      if (it == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      if (name.find("SquareIndex") != std::string::npos) rateWithIndex = it->second.value;
      if (name.find("DirectTest") != std::string::npos) rateDirect = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_ExplorerWithSquareIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExplorerWithDirectTest)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::remove(startFile().c_str());
  std::printf("square index: %.0f steps/s\n", rateWithIndex);
  std::printf("direct test:  %.0f steps/s\n", rateDirect);
  if (rateWithIndex > 0 && rateDirect > 0) {
    std::printf("ratio:        %.1f%s\n", rateWithIndex / rateDirect,
                rateWithIndex / rateDirect < 100 ? "  (below the target of 100)" : "");
  }
  return 0;
}
