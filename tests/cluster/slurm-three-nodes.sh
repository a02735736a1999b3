#!/usr/bin/env bash
# examples/slurm/seeds-array.sbatch over a Slurm of three nodes, each a network namespace of its
# own (hostname node1 .. node3, its own /tmp) on a bridge, the controller in a fourth, Debian's
# slurm-wlm and munge started by hand in a private directory and stopped at the end: one seed's
# stage2-mpi under `srun --mpi=pmix` through the driver, two ranks a node, and node 2 lost in
# the middle of its search:
#   1. node 2's processes killed (its slurmd, the step daemon and the ranks);
#   2. node 2 cut off by nftables (everything on it goes on running, unreachable).
# Each time the job must end within LOST_NODE_SECONDS of the loss, not be requeued by Slurm (the
# script says --no-requeue), its output whole, and leave a state that the same script,
# submitted again on the two nodes that are left, resumes to files byte-identical to an
# uninterrupted run of the seed. The seconds from the loss to the job's end, to the end of what
# was left on a node cut off, and to the node's DOWN in Slurm are printed.
#
#   bash tests/cluster/slurm-three-nodes.sh [BUILD_DIR]     (default: build)
# Prints "slurm three nodes: passed: ..." per part, or "slurm three nodes: skipped: REASON" and
# exits with 0 where it cannot run (not root, Slurm, munge or nftables not installed, no network
# namespaces, no MPI programs); exits with 1 on a failure, after the daemons' logs.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$repo/build}" 2>/dev/null && pwd) || { echo "slurm three nodes: no build directory ${1:-$repo/build}"; exit 1; }
source "$repo/tests/cluster/netns-hosts.sh"
source "$repo/tests/cluster/slurm-cluster.sh"
source "$repo/tests/cluster/chain-files.sh"
NODES=3
TASKS_PER_NODE=2
# The controller sets a node that has not answered for 20 s DOWN (Slurm's default: 300 s) and
# ends its jobs; the programs themselves notice a lost rank sooner, and end the job with it.
export SLURM_TEST_SLURMD_TIMEOUT=20
LOST_NODE_SECONDS=${LOST_NODE_SECONDS:-20}
# how long the job's end and node 2's DOWN are waited for
WATCH_SECONDS=90
# the seed the job runs: line 1 of .chain/seeds
SEED=1-2

say() { echo "slurm three nodes: $*"; }
skip() { say "skipped: $*"; exit 0; }
failures=0
fail() { say "FAILED: $*"; failures=$((failures + 1)); }

[[ -x $build/stage2/stage2-mpi ]] || skip "the MPI programs were not built in $build (no MPI found)"
reason=$(slurmCanRun)
[[ -z $reason ]] || skip "$reason"
reason=$(netnsCanRun)
[[ -z $reason ]] || skip "$reason"
command -v nsenter >/dev/null || skip "nsenter is not installed (Debian package: util-linux)"

# Not in /tmp: every node has a /tmp of its own, and this directory is the file system they share.
work=$(mktemp -d /var/tmp/slurm-three-nodes.XXXXXX)
reference_pid=""
cleanup() {
  local status=$?
  [[ -n $reference_pid ]] && kill -TERM "$reference_pid" 2>/dev/null && wait "$reference_pid" 2>/dev/null
  ((failures)) && slurmShowLogs
  slurmStop
  netnsStop
  if ((failures)) || [[ -n ${KEEP_CLUSTER_TEST:-} ]]; then echo "slurm three nodes: kept $work"; else rm -rf "$work"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export PATH="$repo/tools:$PATH" RUN_CHAIN_BUILD="$build" RUN_CHAIN_NOTE=0
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
# less SECONDS BOUND: true when SECONDS <= BOUND
less() { awk -v t="$1" -v b="$2" 'BEGIN { exit !(t <= b) }'; }

# The seeds prepared once on this machine's threads, from the checkpoint near the end of the
# example job's first stage (a second of search); the reference runs the seed on threads.
prepared=$work/prepared
mkdir -p "$prepared" "$work/out"
cp "$repo"/examples/basicword[1-4].txt "$prepared/"
cp "$repo/examples/stage1-near-end.txt" "$prepared/save.txt"
: >"$prepared/first_res.txt"
RUN_CHAIN_THREADS=$((NODES * TASKS_PER_NODE)) run-chain --prepare-seeds "$prepared" >"$work/prepared.log" 2>&1 ||
  { fail "run-chain --prepare-seeds: $(tail -n 15 "$work/prepared.log")"; exit 1; }
[[ $(head -n 1 "$prepared/.chain/seeds") == "$SEED" ]] || { fail "seed $SEED is not on line 1 of .chain/seeds"; exit 1; }
cp -a "$prepared" "$work/reference"
RUN_CHAIN_THREADS=$((NODES * TASKS_PER_NODE)) run-chain --only "$SEED" "$work/reference" >"$work/reference.log" 2>&1 &
reference_pid=$!

started=$SECONDS
netnsStart "words$$" $((NODES + 1)) || { failures=1; exit 1; }
slurmStartNodes "$work/slurm" "$NODES" || { failures=1; exit 1; }
say "cluster up: slurmctld and $NODES slurmd of Debian's slurm-wlm $("${slurm_client[@]}" sinfo -V | cut -d' ' -f2), each node in a network namespace of its own with $SLURM_TEST_NODE_CPUS CPUs, SlurmdTimeout=$SLURM_TEST_SLURMD_TIMEOUT, in $((SECONDS - started)) s"
wait "$reference_pid" || { fail "the uninterrupted seed did not end normally: $(tail -n 15 "$work/reference.log")"; exit 1; }
reference_pid=""

# seedJob DIR NAME SBATCH_ARG...: seeds-array.sbatch as array task 1 in DIR; the job's id in
# job_id, its output in $work/out/NAME.out.
seedJob() {
  local dir=$1 name=$2
  shift 2
  job_id=$("${slurm_client[@]}" sbatch --parsable --chdir="$dir" --output="$work/out/$name.out" --array=1 \
    --time=5 "$@" "$repo/examples/slurm/seeds-array.sbatch") || { fail "$name: sbatch refused seeds-array.sbatch"; return 1; }
  job_id=${job_id%%;*}
}

# The state of job ID as squeue shows it, empty once it has left the queue.
queued() { "${slurm_client[@]}" squeue -h -j "$1" -o %T 2>/dev/null; }
nodeState() { "${slurm_client[@]}" sinfo -h -n "node$1" -o %T 2>/dev/null; }

# lose NAME ACTION: the seed's job over the three nodes; a second after its parallel state's
# first save and with ranks running on node 2, ACTION (a command) on node 2. The job must end
# within LOST_NODE_SECONDS, not requeued, its output whole; what is left on node 2 is ended;
# then the job submitted again on nodes 1 and 3 resumes the seed to the uninterrupted files.
# Sets lost_seconds (to the job's end), down_seconds (to node 2's DOWN, "-" if not within
# WATCH_SECONDS), left_seconds (to the end of node 2's ranks, "-" if they still ran at the DOWN,
# and were killed) and the job's state and the seed's outcome.
lose() {
  local name=$1 action=$2 dir=$work/$1 n hit state now_state ended="" down="" ranks_gone=""
  cp -a "$work/prepared" "$dir"
  seedJob "$dir" "$name" --nodes="$NODES" --ntasks-per-node="$TASKS_PER_NODE" --ntasks=$((NODES * TASKS_PER_NODE)) || return 1
  for ((n = 0; n < 1200; n++)); do
    [[ -e $dir/seed-$SEED/save1.txt.jobs ]] && netnsPids 2 | xargs -r ps -o comm= -p | grep -q stage2-mpi && break
    sleep 0.05
  done
  sleep 1
  [[ $(queued "$job_id") == RUNNING && -e $dir/seed-$SEED/save1.txt.jobs ]] ||
    { fail "$name: the seed's job was not running on node 2 with a saved state: $(cat "$work/out/$name.out")"; return 1; }
  $action 2
  hit=$(now)
  # the job's end: its batch script has ended (COMPLETING, while Slurm waits for the lost node,
  # or gone from the queue); node 2 DOWN; node 2's ranks gone by then (on a node cut off they
  # outlive both, stuck in their MPI_Abort, which cannot reach srun: 72 s once)
  local deadline=$((SECONDS + WATCH_SECONDS))
  while ((SECONDS < deadline)); do
    now_state=$(queued "$job_id")
    [[ -z $ended && $now_state != RUNNING && $now_state != CONFIGURING ]] && ended=$(now)
    [[ -z $down && $(nodeState 2) == down* ]] && down=$(now)
    [[ -z $ranks_gone ]] && ! netnsPids 2 | xargs -r ps -o comm= -p | grep -q stage2-mpi && ranks_gone=$(now)
    [[ -n $ended && -n $down ]] && break
    sleep 0.1
  done
  [[ -n $ended ]] || { fail "$name: the job had not ended $WATCH_SECONDS s after node 2 was lost"; return 1; }
  lost_seconds=$(elapsed "$hit" "$ended")
  down_seconds=- left_seconds=-
  [[ -n $down ]] && down_seconds=$(elapsed "$hit" "$down")
  [[ -n $ranks_gone ]] && left_seconds=$(elapsed "$hit" "$ranks_gone")
  # what is left on a node cut off (the ranks, unless they ended by themselves) goes before the
  # rerun, as the README says
  netnsPids 2 | while read -r pid; do
    [[ $(ps -o comm= -p "$pid") == stage2-mpi ]] && kill -KILL "$pid"
  done
  for ((n = 0; n < 600; n++)); do [[ -z $(queued "$job_id") ]] && break; sleep 0.1; done
  state=$(slurmJobField "$job_id" JobState)
  job_state="$state $(slurmJobField "$job_id" ExitCode)"
  outcome=$(cat "$dir/.chain/seed-$SEED.outcome" 2>/dev/null)
  less "$lost_seconds" "$LOST_NODE_SECONDS" ||
    fail "$name: the job ended $lost_seconds s after node 2 was lost, more than $LOST_NODE_SECONDS s"
  [[ $(slurmJobField "$job_id" Restarts) == 0 && $(slurmJobField "$job_id" Requeue) == 0 ]] ||
    fail "$name: Slurm requeued the job (Requeue=$(slurmJobField "$job_id" Requeue) Restarts=$(slurmJobField "$job_id" Restarts))"
  [[ $state == FAILED || $state == NODE_FAIL ]] || fail "$name: the job ended $job_state, not FAILED or NODE_FAIL"
  if ! grep -q "^[0-9-]* [0-9:]* start stage2 $SEED: resuming" "$work/out/$name.out" ||
    ! grep -q "^seed-$SEED  *$outcome " "$work/out/$name.out"; then
    fail "$name: the job's output lacks the start or the table: $(cat "$work/out/$name.out")"
  fi
  [[ -s $dir/seed-$SEED/save1.txt.jobs ]] || { fail "$name: no parallel state was left to resume"; return 1; }

  # the same script again, on the two nodes that are left
  started=$(now)
  seedJob "$dir" "$name-resumed" --nodes=$((NODES - 1)) --exclude=node2 --ntasks-per-node="$TASKS_PER_NODE" \
    --ntasks=$(((NODES - 1) * TASKS_PER_NODE)) || return 1
  state=$(slurmWaitForJob "$job_id" 300)
  resume_seconds=$(elapsed "$started" "$(now)")
  [[ $state == COMPLETED ]] ||
    { fail "$name: the resumed job ended $state: $(tail -n 20 "$work/out/$name-resumed.out")"; return 1; }
  [[ ! -e $dir/seed-$SEED/save1.txt.jobs ]] || { fail "$name: the resumed run left its state"; return 1; }
  files=$(compareChains "$dir" "$work/reference") || { fail "$name: $files"; return 1; }
}

# node 2 back, idle, for the next part
restoreNode() {
  local n
  for ((n = 0; n < 600; n++)); do [[ $(nodeState 2) == idle ]] && return 0; sleep 0.1; done
  fail "node 2 did not come back within 60 s: $(nodeState 2)"
  return 1
}

# --- 1. node 2's processes killed
report() {
  say "passed: node 2 $1: the job ended $lost_seconds s later ($job_state, not requeued; the seed's outcome \"$outcome\"; node 2 DOWN after $down_seconds s; bound $LOST_NODE_SECONDS s), resumed on nodes 1 and 3 in $resume_seconds s, $files files byte-identical to the uninterrupted seed"
}
if lose killed netnsKillHost; then
  ((failures)) || report "killed (slurmd, step daemon, ranks: SIGKILL)"
fi
slurmStartNode 2 && restoreNode

# --- 2. node 2 cut off
if ((failures == 0)) && lose cut netnsCut; then
  if [[ $left_seconds == - ]]; then left="its ranks still ran at the DOWN, and were killed"; else left="its ranks ended after $left_seconds s"; fi
  ((failures)) || report "cut off (nftables drops its packets; $left)"
fi
netnsUncut 2 2>/dev/null
((failures == 0))
