#!/usr/bin/env bash
# The MPI programs against the threads on one machine, both at the same time: each round runs
# `--jobs P` on one half of the cores and `mpirun -np P` on the other half, the halves swapped
# from round to round, and prints both wall times and MPI's time over the threads'. Runs taken
# one after the other differ by a quarter within minutes here; side by side both see the same
# machine. Every stage1 round's two result lists must equal each other.
#
#   bash bench/mpi-beside-threads.sh [stage1|stage2] [ROUNDS] [MPIRUN ARG ...]
#
# stage1: the whole first stage (about 50 s a round on 7 + 7 cores); stage2: seed 1 + 2 under
# the whole job's bound list (about 13 s a round; the bound list first needs one `stage1 --jobs`
# run of the whole first stage). P is half the cores, rounded down. The launcher is
# "mpirun --bind-to none" and the arguments given after ROUNDS (for one machine,
# `--mca pml ob1`: see docs/cluster.md); as root --allow-run-as-root is added.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-stage2}
rounds=${2:-6}
shift 2 || shift $#
cores=$(nproc)
p=$((cores / 2))
((p >= 1)) || { echo "this needs two cores at least" >&2; exit 2; }
source "$repo/bench/speedup-common.sh"
mpirun=(mpirun --bind-to none "$@")
((EUID == 0)) && mpirun+=(--allow-run-as-root)

build_programs stage1 stage2 stage1-mpi stage2-mpi resultsort seedmake
bin=$repo/build
work=$(mktemp -d "${TMPDIR:-/tmp}/beside-XXXXXX")
trap 'rm -rf "$work"' EXIT

program=$which
if [[ $which == stage1 ]]; then
  setup() { fresh "$1"; }
else
  program=stage2
  fresh "$work/whole"
  (cd "$work/whole" && "$bin/stage1/stage1" --jobs "$cores" >/dev/null)
  make_seed "$work/whole/first_res.txt" "$work/seed"
  setup() { seed_copy "$work/seed" "$1"; }
fi

low="0-$((p - 1))" high="$p-$((2 * p - 1))"
printf '%-6s %-9s %9s %9s %9s\n' round "MPI cores" threads MPI "MPI/thr"
for ((r = 1; r <= rounds; r++)); do
  threads=$low mpi=$high
  ((r % 2)) || { threads=$high mpi=$low; }
  rm -rf "$work/threads" "$work/mpi"
  setup "$work/threads"
  setup "$work/mpi"
  seconds "$work/mpi" taskset -c "$mpi" "${mpirun[@]}" -np "$p" "$bin/$program/$program-mpi" \
    >"$work/mpi.seconds" &
  seconds "$work/threads" taskset -c "$threads" "$bin/$program/$program" --jobs "$p" \
    >"$work/threads.seconds"
  wait
  t=$(<"$work/threads.seconds") m=$(<"$work/mpi.seconds")
  awk -v r="$r" -v c="$mpi" -v t="$t" -v m="$m" 'BEGIN { printf "%-6s %-9s %9.2f %9.2f %9.3f\n", r, c, t, m, m / t }'
  if [[ $which == stage1 ]] && ! cmp -s "$work/threads/first_res.txt" "$work/mpi/first_res.txt"; then
    echo "round $r: the two result lists differ" >&2
    exit 1
  fi
done
