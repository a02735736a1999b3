// The two real searches for a fixed number of steps, each with the plain square detector
// (core/engine/PlainSquareIndex.h) and with the program's own, in the same run:
//   stage1: the example base words, from the fresh start "2" / "b." / "0";
//   stage2: the seed of base words 1 and 2, under the bound list of the single pair (96, 353),
//           whose s = 883 * 353 - 3215 * 96 = 3059 is the largest s of the full job, so the bound
//           table is exactly the full job's.
// The programs' rules, files and checkpoint calls are used as they are; only the clock stands
// still, so no save is ever written. Every run must end in the same state (length, aCount and
// letters) for both detectors; the best rate of the repetitions and the ratio are printed.
//
// Usage: bench_workloads [--benchmark_repetitions=N] [--benchmark_filter=100M|20M|10M|...]
// (20M is the length for cachegrind: `--benchmark_filter=stage1/index/20M` runs it once.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "BoundTable.h"
#include "SearchSetUp.h"
#include "Stage1Rules.h"
#include "Stage2Rules.h"
#include "engine/BaseWords.h"
#include "engine/Explorer.h"
#include "engine/PlainSquareIndex.h"
#include "engine/Search.h"
#include "files/Platform.h"
#include "files/TextFile.h"

using namespace words;

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) std::abort();
}

// A working directory of its own with the base words, the bound list and both start files.
fs::path &workDir() {
  static fs::path dir = [] {
    char pattern[] = "/tmp/bench_workloads-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    const fs::path d(pattern);
    std::string seed;
    for (int r = 1; r <= BASE_WORD_COUNT; ++r) {
      const std::string name = baseWordFileName(r);
      const std::string text = readText(fs::path(EXAMPLES_DIR) / name);
      if (text.size() < static_cast<std::size_t>(BASE_LENGTH)) std::abort();
      writeText(d / name, text);
      if (r <= 2) seed += text.substr(0, BASE_LENGTH);
    }
    writeText(d / "fres.txt", "1\r\n96 353\r\n");
    writeText(d / "save.txt", "2\r\nb.\r\n0\r\n");
    writeText(d / "save1.txt", std::to_string(TWO_BLOCKS + 1) + "\r\n" + seed + ".\r\n0\r\n");
    if (chdir(d.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

BaseWordSet &baseWords() {
  static BaseWordSet base = [] {
    workDir();
    BaseWordSet set{};
    loadBaseWords(set);
    return set;
  }();
  return base;
}

BoundTable &bounds() {
  static std::unique_ptr<BoundTable> table = [] {
    workDir();
    auto t = std::make_unique<BoundTable>();
    buildBoundTable(*t, "fres.txt");
    return t;
  }();
  return *table;
}

template <class Rules, std::int64_t Limit> struct Limited : Rules {
  static constexpr std::int64_t stepLimit = Limit;
};

struct FinalState {
  std::int32_t length = 0;
  std::int32_t aCount = 0;
  std::string letters;
  bool operator==(const FinalState &) const = default;
};

std::map<std::string, FinalState> finalStates;  // by workload and step count, first run
std::map<std::string, double> bestRates;        // by benchmark name
std::map<std::string, std::string> mismatches;

template <class State> FinalState stateOf(const State &s) {
  FinalState f{s.word.length, s.aCount, {}};
  for (std::int32_t i = 1; i <= s.word.length; ++i) {
    f.letters.push_back(cellChar(s.word.letters[i]));
  }
  return f;
}

// Loads the start, runs the limited search under the timer and checks its final state against
// the other detector's.
template <class State, class Profile>
void runLimited(benchmark::State &bench, const std::string &workload, const char *start,
                const std::function<Profile()> &makeProfile) {
  constexpr std::int64_t steps = Profile::stepLimit;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto search = std::make_unique<State>();
    testing_support::startSearch(*search, start, Profile::floorLength);
    Profile profile = makeProfile();
    bench.ResumeTiming();
    explore(profile, *search);
    bench.PauseTiming();
    setTickSource(nullptr);
    if (search->word.length <= Profile::floorLength) bench.SkipWithError("the search ended early");
    const FinalState f = stateOf(*search);
    const std::string key = workload + "/" + std::to_string(steps);
    const auto [it, fresh] = finalStates.emplace(key, f);
    if (!fresh && !(it->second == f)) {
      mismatches[key] = "length " + std::to_string(f.length) + " vs " +
                        std::to_string(it->second.length) + ", aCount " + std::to_string(f.aCount) +
                        " vs " + std::to_string(it->second.aCount);
      bench.SkipWithError("final state differs between the detectors");
    }
    bench.ResumeTiming();
  }
  bench.counters["steps"] = static_cast<double>(steps);
  bench.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(steps) * static_cast<double>(bench.iterations()),
                         benchmark::Counter::kIsRate);
}

TextFile stage1Results;  // "first_res.txt" of the workload directory

template <class Index, std::int64_t Limit> void stage1Workload(benchmark::State &bench) {
  using State = SearchState<Stage1Traits, Index>;
  using Profile = Limited<Stage1Profile, Limit>;
  baseWords();
  runLimited<State, Profile>(bench, "stage1", "save.txt", [] {
    openWrite(stage1Results, "first_res.txt");
    closeFile(stage1Results);
    openAppend(stage1Results, "first_res.txt");
    return Profile{{baseWords(), stage1Results}};
  });
  closeFile(stage1Results);
}

template <class Index, std::int64_t Limit> void stage2Workload(benchmark::State &bench) {
  using State = SearchState<Stage2Traits, Index>;
  using Profile = Limited<Stage2Profile, Limit>;
  baseWords();
  bounds();
  runLimited<State, Profile>(bench, "stage2", "save1.txt", [] {
    return Profile{{baseWords(), bounds()}};
  });
}

std::string familyOf(const std::string &name) {
  const auto cut = name.find("/iterations");
  return cut == std::string::npos ? name : name.substr(0, cut);
}

class BestRateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("steps_per_s");
      if (it == run.counters.end()) continue;
      double &best = bestRates[familyOf(run.benchmark_name())];
      if (it->second.value > best) best = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

constexpr std::int64_t MILLION = 1000000;

template <std::int64_t Limit> void registerAll(const std::string &tag) {
  benchmark::RegisterBenchmark(("stage1/plain/" + tag).c_str(),
                               stage1Workload<PlainSquareIndex<Stage1Traits>, Limit>);
  benchmark::RegisterBenchmark(("stage1/index/" + tag).c_str(),
                               stage1Workload<SquareIndex<Stage1Traits>, Limit>);
  benchmark::RegisterBenchmark(("stage2/plain/" + tag).c_str(),
                               stage2Workload<PlainSquareIndex<Stage2Traits>, Limit>);
  benchmark::RegisterBenchmark(("stage2/index/" + tag).c_str(),
                               stage2Workload<SquareIndex<Stage2Traits>, Limit>);
}

}  // namespace

int main(int argc, char **argv) {
  registerAll<100 * MILLION>("100M");
  registerAll<20 * MILLION>("20M");
  registerAll<10 * MILLION>("10M");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BestRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("best of the repetitions, steps per second:\n");
  const std::pair<const char *, std::int64_t> tags[] = {
      {"100M", 100 * MILLION}, {"20M", 20 * MILLION}, {"10M", 10 * MILLION}};
  for (const auto &[tag, limit] : tags) {
    for (const char *stage : {"stage1", "stage2"}) {
      const std::string plain = std::string(stage) + "/plain/" + tag;
      const std::string index = std::string(stage) + "/index/" + tag;
      const auto p = bestRates.find(plain), x = bestRates.find(index);
      if (p == bestRates.end() || x == bestRates.end()) continue;
      const auto state = finalStates.find(std::string(stage) + "/" + std::to_string(limit));
      std::printf("%s %-4s plain %10.0f  index %10.0f  ratio %.2f", stage, tag, p->second,
                  x->second, x->second / p->second);
      if (state != finalStates.end()) {
        std::printf("  (final length %d, aCount %d)", state->second.length, state->second.aCount);
      }
      std::printf("\n");
    }
  }
  for (const auto &[key, text] : mismatches)
    std::printf("MISMATCH %s: %s\n", key.c_str(), text.c_str());
  std::error_code ignored;
  fs::remove_all(workDir(), ignored);
  return mismatches.empty() ? 0 : 1;
}
