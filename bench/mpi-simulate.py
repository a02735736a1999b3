#!/usr/bin/env python3
"""Work stealing of the MPI search on many ranks, simulated on a synthetic search tree.

    python3 bench/mpi-simulate.py [--ranks 64,256,1024] [--tree stage1|stage2|both] [--seed N]

What is simulated (the protocol of core/parallel/MpiSearch.h):
  * one coordinator and P workers. A worker runs one task depth first; the coordinator keeps
    the ready tasks, hands one to each idle worker, and while workers are idle with no task
    ready it asks running workers for a cut, one request per victim at a time, in turn;
  * a victim answers at its next periodic call (every 1000 steps) by cutting its task at the
    middle of its path: the first pending alternative at or above (floor + depth) / 2 (else
    the deepest below), the thief getting that alternative and every one below it;
  * every message costs one latency LAT (default 3 us) on the wire and 1 us of the
    coordinator's time; the coordinator handles one message at a time;
  * a task start costs either re-registering its word in a persistent rank (0.2 us per
    letter, the "ranks" model, which is what stage1-mpi does) or starting a process and loading
    a checkpoint (5 ms + 0.4 us per letter, the "process" model);
  * a worker makes 16 million steps per second; saves (every 30 s) are left out, since at
    these rank counts the whole job takes seconds.

The tree is synthetic, not the measured one: a binary tree generated lazily and the same for
every run. A subtree of S steps at depth d is a chain of single-child levels (geometric length,
mean 1/B levels, 2 steps per level) ending in a binary node whose two children share the rest
as U and 1 - U, U drawn from Beta(A, A) (the first stage's root: two equal halves, as its b and
c halves are); subtrees under GRAIN steps are leaves whose steps are
run in one go (a leaf holds no alternative that a cut could take, an approximation of the
many small side branches of the real tree). B, A and GRAIN are chosen so that the largest
subtree at depth d, as a share of the total, follows the tables measured on the example job
with an instrumented explorer; the run prints both side by side. Totals: stage1 5.56e9 steps,
the seed 1 + 2 1.57e9 steps.

Reported per P: makespan / (total / P) (1.00 is perfect), the critical path of the tree over
total / P, the tasks made by cuts, and the share of worker time spent idle or starting tasks.
"""

import argparse
import heapq
import math
import random

STEP_RATE = 16e6  # steps per second of one worker
CHECK_IN = 1000 / STEP_RATE  # seconds between two periodic calls
COORDINATOR_US = 1e-6  # coordinator time per message

TREES = {
    # name: total steps, branchings per level B, Beta parameter A, leaf size GRAIN, depth offset
    "stage1": dict(total=5.564e9, branch=1 / 600, beta=1.0, grain=4e4, floor=0, halves=True),
    "stage2": dict(total=1.572e9, branch=1 / 1100, beta=1.0, grain=4e4, floor=6430),
}

# Largest subtree / total at a depth (after the seed for stage2), measured on the example job.
MEASURED = {
    "stage1": {1024: 0.2633, 4096: 0.0692, 8192: 0.0301, 16384: 0.0023, 24576: 0.0004},
    "stage2": {1536: 0.7051, 4096: 0.5827, 8192: 0.1409, 16384: 0.0121, 24576: 0.0018},
}


class Tree:
    """The synthetic tree, generated on demand from (seed, node id): the same for every run."""

    def __init__(self, params, seed):
        self.params = params
        self.seed = seed

    def children(self, node):
        """(chain levels, first child, second child) of an inner node, or None for a leaf."""
        ident, depth, size = node
        if size < self.params["grain"]:
            return None
        rng = random.Random(hash((self.seed, ident)))
        levels = 1 + int(rng.expovariate(self.params["branch"]))
        rest = size - 2 * levels
        if rest < 2 * self.params["grain"]:
            return None
        u = rng.betavariate(self.params["beta"], self.params["beta"])
        if ident == 0 and self.params.get("halves"):
            levels, u = 1, 0.5  # the first stage's b and c halves, equal by symmetry
        u = min(max(u, 1e-4), 1 - 1e-4)
        below = depth + levels
        first = (2 * ident + 1, below, rest * u)
        second = (2 * ident + 2, below, rest * (1 - u))
        return levels, first, second

    def shape(self, depths, limit=200000):
        """The largest subtree at each depth as a share of the total, and the critical path."""
        largest = {d: 0.0 for d in depths}
        stack = [(0, self.params["floor"], self.params["total"], 0.0)]
        critical = 0.0
        visited = 0
        while stack and visited < limit:
            node = stack.pop()
            ident, depth, size, path = node
            visited += 1
            split = self.children((ident, depth, size))
            if split is None:
                critical = max(critical, path + size)
                continue
            levels, first, second = split
            for d in depths:
                if depth - self.params["floor"] < d <= depth - self.params["floor"] + levels:
                    largest[d] = max(largest[d], size / self.params["total"])
            for child in (first, second):
                if child[2] / self.params["total"] > 1e-5 or child is first:
                    stack.append((*child, path + 2 * levels))
        return largest, critical


class Simulation:
    def __init__(self, tree, workers, model, latency, rng):
        self.tree, self.workers, self.model, self.lat, self.rng = tree, workers, model, latency, rng
        self.events = []  # (time, order, kind, data)
        self.order = 0
        self.coordinator_free = 0.0
        self.ready = []  # tasks: (floor, stack of pending nodes with their depths)
        self.idle = list(range(workers))
        self.asked = set()
        self.holding = set()  # workers the coordinator has sent a task and not heard done from
        # Workers without an alternative to cut: they would answer every request with none
        # until their next branching, so the simulation does not ask them until then (the
        # real coordinator asks again at once; that costs one message per periodic call).
        self.dry = set()
        self.next_victim = 0
        self.task = [None] * workers  # running task: floor, alternatives, next node, depth
        self.start_cost = 0.0
        self.cuts = 0

    def at(self, time, kind, data):
        self.order += 1
        heapq.heappush(self.events, (time, self.order, kind, data))

    def start_seconds(self, letters):
        if self.model == "process":
            return 5e-3 + 0.4e-6 * letters
        return 0.2e-6 * letters

    def to_coordinator(self, now, kind, data):
        """A message to the coordinator: the wire, then its turn at the coordinator."""
        arrive = now + self.lat
        handled = max(arrive, self.coordinator_free) + COORDINATOR_US
        self.coordinator_free = handled
        self.at(handled, kind, data)

    def run(self):
        root = (0, self.tree.params["floor"], self.tree.params["total"])
        self.ready.append((self.tree.params["floor"], [(root, self.tree.params["floor"])]))
        self.dispatch(0.0)
        now = 0.0
        while self.events:
            now, _, kind, data = heapq.heappop(self.events)
            if kind == "step":
                self.step(now, data)
            elif kind == "cut":
                self.cut(now, data)
            elif kind == "reply":
                victim, piece = data
                self.asked.discard(victim)
                if piece is not None:
                    self.ready.append(piece)
                self.dispatch(now)
            elif kind == "done":
                self.holding.discard(data)
                self.dry.discard(data)
                self.idle.append(data)
                self.dispatch(now)
            elif kind == "task":
                worker, piece = data
                floor, stack = piece
                letters = stack[-1][1]
                cost = self.start_seconds(letters)
                self.start_cost += cost
                self.task[worker] = {"floor": floor, "stack": stack, "next": None,
                                     "depth": letters}
                self.at(now + cost, "step", worker)
        return now

    def dispatch(self, now):
        """The coordinator's turn: ready tasks to idle workers, then cut requests."""
        while self.ready and self.idle:
            worker = self.idle.pop()
            self.holding.add(worker)
            self.coordinator_free = max(now, self.coordinator_free) + COORDINATOR_US
            self.at(self.coordinator_free + self.lat, "task", (worker, self.ready.pop()))
        wanted = len(self.idle) - len(self.ready) - len(self.asked)
        tried = 0
        while wanted > 0 and tried < self.workers:
            tried += 1
            self.next_victim = (self.next_victim + 1) % self.workers
            v = self.next_victim
            if v not in self.holding or v in self.asked or v in self.dry:
                continue
            self.asked.add(v)
            wanted -= 1
            self.coordinator_free = max(now, self.coordinator_free) + COORDINATOR_US
            # the request waits on the wire, then for the victim's next periodic call
            self.at(self.coordinator_free + self.lat + self.rng.uniform(0, CHECK_IN), "cut", v)

    def step(self, now, worker):
        """The worker runs its next node: a leaf whole, or a chain down to its branching, whose
        first child it enters next while the second waits on the stack of alternatives."""
        task = self.task[worker]
        if task is None:
            return
        if task["next"] is None and not task["stack"]:
            self.task[worker] = None
            self.to_coordinator(now, "done", worker)
            return
        node = task["next"] if task["next"] is not None else task["stack"].pop()[0]
        task["next"] = None
        task["depth"] = node[1]
        split = self.tree.children(node)
        if split is None:
            self.at(now + node[2] / STEP_RATE, "step", worker)
            return
        levels, first, second = split
        task["stack"].append((second, second[1]))
        if worker in self.dry:
            self.dry.discard(worker)
            self.dispatch(now)
        task["next"] = first
        self.at(now + 2 * levels / STEP_RATE, "step", worker)

    def cut(self, now, victim):
        """The victim's periodic call: the cut at the middle of its path, or none. The stack
        holds the alternatives by depth, the deepest on top; the thief takes the shallowest one
        at or above the middle (else the deepest below it) and every one below that, the victim
        keeps the deeper ones and the cut depth as its floor."""
        task = self.task[victim]
        piece = None
        # Only alternatives above the current depth can be cut off (the one a task begins with,
        # and one at the end of the chain being run, are not alternatives yet).
        stack = task["stack"] if task is not None else []
        count = sum(1 for _, d in stack if d < task["depth"]) if stack else 0
        if count:
            middle = max(task["floor"] + 1, (task["floor"] + task["depth"]) // 2)
            pick = next((i for i in range(count) if stack[i][1] >= middle), count - 1)
            piece = (task["floor"], stack[: pick + 1])
            task["floor"] = stack[pick][1]
            task["stack"] = stack[pick + 1 :]
            self.cuts += 1
        else:
            self.dry.add(victim)
        self.to_coordinator(now, "reply", (victim, piece))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ranks", default="64,256,1024")
    parser.add_argument("--tree", default="both", choices=["stage1", "stage2", "both"])
    parser.add_argument("--latency-us", type=float, default=3.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    names = ["stage1", "stage2"] if args.tree == "both" else [args.tree]
    for name in names:
        tree = Tree(TREES[name], args.seed)
        depths = sorted(MEASURED[name])
        largest, critical = tree.shape(depths)
        print(f"{name}: synthetic tree against the measured one (largest subtree / total)")
        print("  depth     " + " ".join(f"{d:>8}" for d in depths))
        print("  measured  " + " ".join(f"{MEASURED[name][d]:8.4f}" for d in depths))
        print("  synthetic " + " ".join(f"{largest[d]:8.4f}" for d in depths))
        total = TREES[name]["total"]
        print(f"  critical path (steps on the longest root-to-leaf path) {critical:.3g}")
        print(f"  {'ranks':>6} {'model':>8} {'makespan/ideal':>15} {'critical/ideal':>15}"
              f" {'cuts':>7} {'idle':>6} {'starts':>7}")
        for ranks in [int(r) for r in args.ranks.split(",")]:
            workers = ranks - 1
            ideal = total / STEP_RATE / workers
            for model in ("ranks", "process"):
                sim = Simulation(tree, workers, model, args.latency_us * 1e-6,
                                 random.Random(args.seed))
                makespan = sim.run()
                busy = total / STEP_RATE
                idle = (makespan * workers - busy - sim.start_cost) / (makespan * workers)
                print(f"  {ranks:>6} {model:>8} {makespan / ideal:>15.3f}"
                      f" {critical / STEP_RATE / ideal:>15.3f} {sim.cuts:>7}"
                      f" {idle:>6.1%} {sim.start_cost / (makespan * workers):>7.1%}")
        print()


if __name__ == "__main__":
    main()
