// The parallel search on 64 to 1024 ranks, simulated through the real coordinator on the
// synthetic tree of the example job (bench/ClusterSimulation.h, bench/SyntheticTree.h).
//
//   simulate_cluster [--ranks 64,256,1024] [--tree stage1|stage2|both] [--seed N]
//                    [--latency-us US] [--step-rate STEPS] [--split-us US]
//                    [--task-end-ms MS] [--save-pause-ms MS] [--start-ms MS]
//                    [--scratch DIR] | --help
//
// Per tree: its largest subtree per depth beside the measured one, then per rank count and
// entry model the makespan over total / P (1.00 is perfect; P the workers, ranks - 1), the
// critical path over total / P, the tasks made by splits, the split requests and those
// answered without one, and the shares of the workers' time spent idle, entering tasks and
// putting their result files on the disk. CALIBRATION below is what it was held against and
// how far it fell short: on threads within 0.003 of the measured ratio at 2 and 4 workers,
// up to 0.03 below it at 15 on a shared machine.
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

// What the model was held against, printed with --help and above every table.
constexpr const char *CALIBRATION =
    "calibration: held against stage1 and the seed 1 + 2 on threads "
    "(bench/simulator-calibration.sh,\n"
    "  15 cores, 3 rounds; bench/results/*-simulator.md), makespan/ideal simulated less measured:\n"
    "  2 workers -0.002 to +0.001, 4 -0.003 to +0.001, 8 -0.014 to 0.000 (once -0.062: a last "
    "task\n"
    "  slowed by the machine's other load), 15 -0.031 to -0.014 (the machine shared, load 12-28:\n"
    "  waits the model has not). MPI's start, a network slower than --latency-us and cores shared\n"
    "  with other work are not in it: its figures are lower bounds on the loss, not forecasts.\n";

constexpr const char *USAGE =
    "usage: simulate_cluster [--ranks 64,256,1024] [--tree stage1|stage2|both] [--seed N]\n"
    "                        [--latency-us US] [--step-rate STEPS] [--split-us US]\n"
    "                        [--task-end-ms MS] [--save-pause-ms MS] [--start-ms MS]\n"
    "                        [--scratch DIR] | --help\n";

[[noreturn]] void usage() {
  std::fputs(USAGE, stderr);
  std::exit(2);
}

void help() {
  ClusterParams d;
  std::printf("%s", USAGE);
  std::printf(
      "Simulates the parallel search on a cluster through the real coordinator, on a synthetic\n"
      "tree of the example job's shape: makespan over the ideal total / P (P the workers).\n"
      "  --ranks LIST        rank counts, rank 0 coordinating (default 64,256,1024)\n"
      "  --tree NAME         stage1, stage2 (seed 1 + 2) or both (default both)\n"
      "  --seed N            the synthetic tree's seed (default 1)\n"
      "  --latency-us US     a message's time on the wire (default %.0f)\n"
      "  --step-rate STEPS   steps per second of one worker (default %.0f)\n"
      "  --split-us US       a worker's loop stopped to cut its task (default %.0f)\n"
      "  --task-end-ms MS    a task's result file put on the disk (default %.2f for stage1,\n"
      "                      0 for stage2, whose tasks write none)\n"
      "  --save-pause-ms MS  every worker's pause per save, every %.0f s (default %.1f)\n"
      "  --start-ms MS       a worker's start before its first task (default %.0f)\n"
      "  --scratch DIR       where the coordinator's state file goes (default a new one in "
      "TMPDIR)\n"
      "%s",
      d.latency * 1e6, d.stepRate, d.splitCost * 1e6, d.taskEnd * 1e3, d.savePeriod,
      d.savePause * 1e3, d.start * 1e3, CALIBRATION);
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

// A number of the command line, at least 0 (above 0 where `positive`).
double parseAmount(const char *text, bool positive) {
  char *end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0) || (positive && !(value > 0))) usage();
  return value;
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
  ClusterParams base;
  bool taskEndGiven = false;
  std::string scratch;
  for (int i = 1; i < argc; ++i) {
    const auto value = [&]() -> const char * {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (std::strcmp(argv[i], "--help") == 0) {
      help();
      return 0;
    } else if (std::strcmp(argv[i], "--ranks") == 0) {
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
      base.latency = parseAmount(value(), false) * 1e-6;
    } else if (std::strcmp(argv[i], "--step-rate") == 0) {
      base.stepRate = parseAmount(value(), true);
    } else if (std::strcmp(argv[i], "--split-us") == 0) {
      base.splitCost = parseAmount(value(), false) * 1e-6;
    } else if (std::strcmp(argv[i], "--task-end-ms") == 0) {
      base.taskEnd = parseAmount(value(), false) * 1e-3;
      taskEndGiven = true;
    } else if (std::strcmp(argv[i], "--save-pause-ms") == 0) {
      base.savePause = parseAmount(value(), false) * 1e-3;
      if (base.savePause >= base.savePeriod) usage();  // the run would never end
    } else if (std::strcmp(argv[i], "--start-ms") == 0) {
      base.start = parseAmount(value(), false) * 1e-3;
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
    if (!mkdtemp(pattern.data())) {
      std::perror("simulate_cluster: mkdtemp");
      return 1;
    }
    scratch = pattern;
    ownScratch = true;
  }

  std::printf("%s\n", CALIBRATION);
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
    std::printf("  %6s %8s %15s %15s %7s %9s %9s %6s %7s %7s\n", "ranks", "model", "makespan/ideal",
                "critical/ideal", "splits", "requests", "no split", "idle", "entry", "end");
    for (const int p : ranks) {
      const int workers = p - 1;
      const double ideal = static_cast<double>(params.total) / base.stepRate / workers;
      for (const Model &model : MODELS) {
        ClusterParams cluster = base;
        // the second stage's tasks find no result line, so they put no result file on the disk
        if (std::strcmp(name, "stage2") == 0 && !taskEndGiven) cluster.taskEnd = 0;
        cluster.ranks = p;
        cluster.entry = model.entry;
        cluster.capacity = shape.deepest + 2;
        cluster.scratchDir = scratch;
        const ClusterRun run = simulateCluster(tree, cluster);
        if (run.steps != params.total) {
          std::fprintf(stderr, "simulate_cluster: %lld steps simulated, the tree has %lld\n",
                       static_cast<long long>(run.steps), static_cast<long long>(params.total));
          return 1;
        }
        const double workerTime = run.makespan * workers;
        // (a save's pause is neither idle nor work: it is in the makespan only)
        const double paused = static_cast<double>(run.saves) * cluster.savePause * workers;
        const double idle = (workerTime - paused - run.busySeconds - run.entrySeconds -
                             run.endSeconds - run.splitSeconds) /
                            workerTime;
        std::printf("  %6d %8s %15.3f %15.3f %7lld %9lld %9lld %5.1f%% %6.1f%% %6.1f%%\n", p,
                    model.name, run.makespan / ideal,
                    static_cast<double>(shape.criticalPath) / cluster.stepRate / ideal,
                    static_cast<long long>(run.splits), static_cast<long long>(run.requests),
                    static_cast<long long>(run.emptyReplies), 100 * idle,
                    100 * run.entrySeconds / workerTime, 100 * run.endSeconds / workerTime);
        std::fflush(stdout);
      }
    }
    std::printf("\n");
  }
  if (ownScratch) rmdir(scratch.c_str());
  return 0;
}
