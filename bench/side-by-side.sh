#!/usr/bin/env bash
# The parallel search and separate copies on the same machine at the same time: P cores run the
# parallel program round after round, the other cores each run a copy of the sequential program
# on the same search, started again whenever it ends, so that the load stays the same from the
# first round to the last. The rounds go on until every copy has ended at least once; then it
# prints the rate per copy and per worker of the parallel program (steps over wall time, the
# parallel program's start, entries and end included) and the workers' share of the copies'
# rate. Runs taken one after another on this machine differ by a quarter within minutes; side
# by side, both see the same machine.
#
#   bash bench/side-by-side.sh [stage1|stage2] [threads|mpi] [P]
#
# stage1: the late part of the first stage (examples/stage1-near-end.txt; a copy takes 6-9 s
# here); stage2: seed 1 + 2 under the whole job's bound list (a copy takes 70-100 s, and the
# bound list first needs one `stage1 --jobs` run of the whole first stage). P defaults to half
# the cores, rounded down; the copies take the rest. MPIRUN as in bench/mpi-speedup.sh. The
# result list of every stage1 round and copy must equal the sequential one.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-stage1}
transport=${2:-threads}
cores=$(nproc)
p=${3:-$((cores / 2))}
((p >= 1 && p < cores)) || { echo "P must leave a core for the copies" >&2; exit 2; }
source "$repo/bench/speedup-common.sh"
read -r -a mpirun <<<"${MPIRUN:-mpirun --oversubscribe --bind-to none}"
((EUID == 0)) && mpirun+=(--allow-run-as-root)

build_programs stage1 stage2 resultsort seedmake
[[ $transport == mpi ]] && build_programs stage1-mpi stage2-mpi
bin=$repo/build
work=$(mktemp -d "${TMPDIR:-/tmp}/side-XXXXXX")
copyPids=()
# descendants PID: the processes below PID, deepest last.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
# Ends the copy loops and the copies they are running.
stop_copies() {
  local all=() below pid
  for pid in "${copyPids[@]}"; do
    mapfile -t below < <(descendants "$pid")
    all+=("$pid" "${below[@]}")
  done
  ((${#all[@]})) && kill "${all[@]}" 2>/dev/null
  wait 2>/dev/null || true
}
trap 'stop_copies; rm -rf "$work"' EXIT

if [[ $which == stage1 ]]; then
  steps=$NEAR_END_STEPS
  program=stage1
  setup() { fresh "$1" "$repo/examples/stage1-near-end.txt"; }
  setup "$work/reference"
  (cd "$work/reference" && "$bin/stage1/stage1" >/dev/null)
  reference=$work/reference/first_res.txt
else
  steps=$SEED_STEPS
  program=stage2
  fresh "$work/whole"
  (cd "$work/whole" && "$bin/stage1/stage1" --jobs "$cores" >/dev/null)
  make_seed "$work/whole/first_res.txt" "$work/seed"
  setup() { seed_copy "$work/seed" "$1"; }
  reference=""
fi

# copy_loop CORE: the sequential program on CORE again and again; each run's wall time goes to
# a line of copy-CORE/seconds, a differing result list to copy-CORE/differs.
copy_loop() {
  local core=$1 dir=$work/copy-$1 t
  while :; do
    rm -rf "$dir/run"
    setup "$dir/run"
    t=$(seconds "$dir/run" taskset -c "$core" "$bin/$program/$program")
    if [[ -n $reference ]] && ! cmp -s "$dir/run/first_res.txt" "$reference"; then
      touch "$dir/differs"
    fi
    echo "$t" >>"$dir/seconds"
  done
}

parallel_round() {
  local dir=$1
  setup "$dir"
  if [[ $transport == mpi ]]; then
    seconds "$dir" taskset -c "0-$((p - 1))" "${mpirun[@]}" -np "$p" "$bin/$program/$program-mpi"
  else
    seconds "$dir" taskset -c "0-$((p - 1))" "$bin/$program/$program" --jobs "$p"
  fi
}

for ((core = p; core < cores; core++)); do
  mkdir -p "$work/copy-$core"
  : >"$work/copy-$core/seconds"
  copy_loop "$core" &
  copyPids+=($!)
done

all_copies_ended() {
  local core
  for ((core = p; core < cores; core++)); do
    [[ -s $work/copy-$core/seconds ]] || return 1
  done
}

: >"$work/rounds"
differs=0
round=0
while ((round < 3)) || ! all_copies_ended; do
  round=$((round + 1))
  parallel_round "$work/round-$round" >>"$work/rounds"
  echo >>"$work/rounds"
  if [[ -n $reference ]] && ! cmp -s "$work/round-$round/first_res.txt" "$reference"; then
    differs=1
  fi
  rm -rf "$work/round-$round"
done
stop_copies
copyPids=()

# rate STEPS-PER-RUN DIVISOR < SECONDS: runs, shortest, longest and the mean rate in M steps/s.
rate() {
  awk -v s="$1" -v d="$2" '
    { r += s / $1 / d / 1e6; if (NR == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
    END { printf "%d %.2f %.2f %.2f\n", NR, lo, hi, r / NR }'
}
read -r copyRuns copyLo copyHi copyRate < <(cat "$work"/copy-*/seconds | rate "$steps" 1)
read -r parRuns parLo parHi parRate < <(rate "$steps" "$p" <"$work/rounds")
echo "$which, $transport on cores 0-$((p - 1)), copies on cores $p-$((cores - 1)), side by side"
printf 'copies:  %2d cores, %3d runs, %7.2f-%7.2f s, %6.2f M steps/s per copy\n' \
  "$((cores - p))" "$copyRuns" "$copyLo" "$copyHi" "$copyRate"
printf '%-8s %2d cores, %3d runs, %7.2f-%7.2f s, %6.2f M steps/s per worker\n' \
  "$transport:" "$p" "$parRuns" "$parLo" "$parHi" "$parRate"
awk -v c="$copyRate" -v w="$parRate" 'BEGIN { printf "workers at %.0f %% of the copies'"'"' rate\n", 100 * w / c }'
if [[ -n $reference ]]; then
  if ((differs)) || compgen -G "$work/copy-*/differs" >/dev/null; then
    echo "result lists: one DIFFERS from the sequential list"
  else
    echo "result lists: every round's and every copy's identical to the sequential list"
  fi
fi
