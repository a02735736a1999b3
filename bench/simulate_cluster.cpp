// The parallel search on 64 to 1024 ranks, simulated through the real coordinator on the
// synthetic tree of the example job (bench/ClusterSimulation.h, bench/SyntheticTree.h).
//
//   simulate_cluster [--ranks 64,256,1024] [--tree stage1|stage2|both] [--seed N]
//                    [--latency-us US] [--scratch DIR]
//
// Per tree: its largest subtree per depth beside the measured one, then per rank count and
// entry model the makespan over total / P (1.00 is perfect; P the workers, ranks - 1), the
// critical path over total / P, the tasks made by splits, the split requests and those
// answered without one, and the shares of the workers' time spent idle and entering tasks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "ClusterSimulation.h"
#include "SyntheticTree.h"

namespace {

using namespace words;

// Exits with status 2 and never returns, which lets callers use it in the middle of an expression
// or condition without handling a result.
[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: simulate_cluster [--ranks 64,256,1024] [--tree stage1|stage2|both] "
                       "[--seed N] [--latency-us US] [--scratch DIR]\n");
  std::exit(2);
}

// Walks the comma-separated list with strtol, each pass starting where the last number ended:
// "64,256" yields 64, stops at the comma, steps past it and yields 256. A count below 2 is refused
// because main divides by the workers, ranks - 1. The upper limit is 1 << 20, as the shift binds
// tighter than the comparison. A trailing comma is accepted, and an empty text gives an empty
// list.
std::vector<int> parseRanks(const char *text) {
  std::vector<int> ranks;
  for (const char *at = text; *at;) {
    char *end = nullptr;
    const long value = std::strtol(at, &end, 10);
    if (end == at || value < 2 || value > 1 << 20 || (*end != ',' && *end != '\0')) usage();
    ranks.push_back(static_cast<int>(value));
    at = *end == ',' ? end + 1 : end;
  }
  return ranks;
}

// Pairs a task entry model with the label printed in its table row.
struct Model {
  const char *name;
  TaskEntry entry;
};
constexpr Model MODELS[] = {{"ranks", TaskEntry::WholeWord},
                            {"replay", TaskEntry::Replay},
                            {"process", TaskEntry::Process}};

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> ranks{64, 256, 1024};
  std::vector<const char *> trees{"stage1", "stage2"};
  std::uint64_t seed = 1;
  double latencyUs = 3.0;
  std::string scratch;
  for (int i = 1; i < argc; ++i) {
    // Captures i by reference and advances it, so the loop does not read an option's value as the
    // next option. An option at the end of the line without its value goes to usage().
    const auto value = [&]() -> const char * {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (std::strcmp(argv[i], "--ranks") == 0) {
      ranks = parseRanks(value());
    } else if (std::strcmp(argv[i], "--tree") == 0) {
      const char *name = value();
      if (std::strcmp(name, "both") == 0) {
        trees = {"stage1", "stage2"};
      } else if (std::strcmp(name, "stage1") == 0 || std::strcmp(name, "stage2") == 0) {
        trees = {name};
      } else {
        usage();
      }
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      seed = std::strtoull(value(), nullptr, 10);
    } else if (std::strcmp(argv[i], "--latency-us") == 0) {
      latencyUs = std::atof(value());
    } else if (std::strcmp(argv[i], "--scratch") == 0) {
      scratch = value();
    } else {
      usage();
    }
  }
  bool ownScratch = false;
  if (scratch.empty()) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/simulate-cluster-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer;
    // afterwards pattern holds the real directory name.
    if (!mkdtemp(pattern.data())) {
      std::perror("simulate_cluster: mkdtemp");
      return 1;
    }
    scratch = pattern;
    // Only a directory created here is removed at the end; one named with --scratch is left to the
    // caller.
    ownScratch = true;
  }

  for (const char *name : trees) {
    const TreeParams &params = treeParams(name);
    const SyntheticTree tree(params, seed);
    const SyntheticTree::Shape shape = tree.shape();
    std::printf("%s: synthetic tree against the measured one (largest subtree / total)\n", name);
    std::printf("  depth     ");
    for (const std::int32_t d : params.depths) std::printf(" %8d", d);
    std::printf("\n  measured  ");
    for (const double share : params.measuredShares) std::printf(" %8.4f", share);
    std::printf("\n  synthetic ");
    for (const double share : shape.largestShares) std::printf(" %8.4f", share);
    std::printf("\n  critical path (steps on the longest root-to-leaf path) %.3g; %lld nodes, "
                "deepest at %d\n",
                static_cast<double>(shape.criticalPath), static_cast<long long>(shape.nodes),
                shape.deepest);
    std::printf("  %6s %8s %15s %15s %7s %9s %9s %6s %7s\n", "ranks", "model", "makespan/ideal",
                "critical/ideal", "splits", "requests", "no split", "idle", "entry");
    for (const int p : ranks) {
      const int workers = p - 1;
      // Seconds the whole tree would take if the workers shared its steps evenly and without
      // overhead; 64 ranks divide it by 63. The step rate is the default one, which the runs below
      // leave unchanged.
      const double ideal = static_cast<double>(params.total) / ClusterParams{}.stepRate / workers;
      for (const Model &model : MODELS) {
        ClusterParams cluster;
        cluster.ranks = p;
        cluster.entry = model.entry;
        cluster.latency = latencyUs * 1e-6;
        cluster.capacity = shape.deepest + 2;
        cluster.scratchDir = scratch;
        const ClusterRun run = simulateCluster(tree, cluster);
        // However the tree is split among the workers, the steps must add up to its total, or the
        // ratios to the ideal time would compare different amounts of work.
        if (run.steps != params.total) {
          std::fprintf(stderr, "simulate_cluster: %lld steps simulated, the tree has %lld\n",
                       static_cast<long long>(run.steps), static_cast<long long>(params.total));
          return 1;
        }
        const double workerTime = run.makespan * workers;
        // What remains of the workers' time after searching and entering tasks. With 63 workers
        // and a makespan of 10 s there are 630 s; 567 busy and 31.5 entering leave 31.5, or 5%
        // idle.
        const double idle = (workerTime - run.busySeconds - run.entrySeconds) / workerTime;
        // The step rate cancels out of the critical path ratio, leaving path * workers / total: a
        // path of 1% of the steps gives 0.63 for 63 workers and 2.55 for 255.
        std::printf("  %6d %8s %15.3f %15.3f %7lld %9lld %9lld %5.1f%% %6.1f%%\n", p, model.name,
                    run.makespan / ideal,
                    static_cast<double>(shape.criticalPath) / cluster.stepRate / ideal,
                    static_cast<long long>(run.splits), static_cast<long long>(run.requests),
                    static_cast<long long>(run.emptyReplies), 100 * idle,
                    100 * run.entrySeconds / workerTime);
        // Shows each row as soon as its simulation ends, even when the output goes to a pipe or
        // file.
        std::fflush(stdout);
      }
    }
    std::printf("\n");
  }
  // rmdir removes only an empty directory, so anything still inside is kept.
  if (ownScratch) rmdir(scratch.c_str());
  return 0;
}
