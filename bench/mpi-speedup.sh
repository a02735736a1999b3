#!/usr/bin/env bash
# Speed-up of the MPI search on this machine beside the threads, in the same run: for each
# worker count N given (default 1 2 4 8 and every core), `stage1 --jobs N` and
# `mpirun -np N stage1-mpi` (N ranks search, rank 0 coordinating beside its own), each in a fresh directory
# from the same start, then the seed 1 + 2 the same way with stage2; first the sequential
# programs of the same build, unless --no-sequential. Prints the wall times, the speed-ups over
# the sequential run, the MPI time over the threads' time, the steps per second of one MPI
# worker (full size) and a byte-for-byte check of stage1's result lists against the first list
# of the run. Beside them, "mpi empty": the wall time of the same mpirun with `--version`, a job
# whose ranks start MPI and end it and do nothing else, which is what Open MPI's launch and end
# alone cost; and the MPI time less that over the threads' time.
#
#   bash bench/mpi-speedup.sh [--small] [--no-sequential] [stage1|stage2|both] [N ...]
#
# --small: stage1 from examples/stage1-near-end.txt (about 10 s of work) and the seed under the
# bound list of that part's result lines (about 110 s): a check that the script works. At full
# size the searches are the example job's (sequential: stage1 about 6 minutes, the seed about
# 2). MPIRUN (default "mpirun --oversubscribe") is the launcher; as root --allow-run-as-root is
# added.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/bench/speedup-common.sh"

small=0 sequential=1
while [[ ${1:-} == --* ]]; do
  case $1 in
    --small) small=1 ;;
    --no-sequential) sequential=0 ;;
    *) echo "usage: bench/mpi-speedup.sh [--small] [--no-sequential] [stage1|stage2|both] [N ...]" >&2; exit 2 ;;
  esac
  shift
done
which=${1:-both}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(1 2 4 8 "$(nproc)")
read -r -a mpirun <<<"${MPIRUN:-mpirun --oversubscribe}"
((EUID == 0)) && mpirun+=(--allow-run-as-root)
start=""
((small)) && start=$repo/examples/stage1-near-end.txt

build_programs stage1 stage2 stage1-mpi stage2-mpi resultsort seedmake
bin=$repo/build
work=$(mktemp -d "${TMPDIR:-/tmp}/mpi-speedup-XXXXXX")
trap 'rm -rf "$work"' EXIT

# row WHAT WORKERS THREADS MPI BASE STEPS EMPTY CHECK
row() {
  awk -v w="$1" -v n="$2" -v t="$3" -v m="$4" -v b="$5" -v s="$6" -v e="$7" -v c="$8" \
    -v small=$small 'BEGIN {
    up = b > 0 ? sprintf("%9.2f %9.2f", b / t, b / m) : sprintf("%9s %9s", "-", "-")
    rate = small ? "-" : sprintf("%.2f", s / m / n / 1e6)
    printf "%-8s %7s %9.2f %9.2f %s %9.3f %11s %9.2f %10.3f   %s\n", w, n, t, m, up, m / t, rate, e,
      (m - e) / t, c }'
}

# empty PROGRAM WORKERS: the wall time of an MPI job of the program that only starts and ends.
empty() { seconds "$work" "${mpirun[@]}" -np "$2" "$bin/$1/$1-mpi" --version; }

same() { if cmp -s "$1" "$2"; then echo identical; else echo DIFFERS; fi; }

printf '%-8s %7s %9s %9s %9s %9s %9s %11s %9s %10s   %s\n' search workers threads mpi "up thr" \
  "up mpi" "mpi/thr" "Msteps/s/w" "mpi empty" "(-empty)/thr" "result lists"
reference=""
if [[ $which == stage1 || $which == both ]]; then
  base=0
  if ((sequential)); then
    fresh "$work/seq" "$start"
    base=$(seconds "$work/seq" "$bin/stage1/stage1")
    reference=$work/seq/first_res.txt
    printf '%-8s %7s %9.1f   (sequential, %s lines)\n' stage1 seq "$base" "$(wc -l <"$reference")"
  fi
  for n in "${counts[@]}"; do
    fresh "$work/t$n" "$start"
    fresh "$work/m$n" "$start"
    t=$(seconds "$work/t$n" "$bin/stage1/stage1" --jobs "$n")
    m=$(seconds "$work/m$n" "${mpirun[@]}" -np "$n" "$bin/stage1/stage1-mpi")
    [[ -n $reference ]] || reference=$work/t$n/first_res.txt
    check="threads $(same "$reference" "$work/t$n/first_res.txt"), mpi $(same "$reference" "$work/m$n/first_res.txt")"
    row stage1 "$n" "$t" "$m" "$base" "$STAGE1_STEPS" "$(empty stage1 "$n")" "$check"
  done
fi
if [[ $which == stage2 || $which == both ]]; then
  if [[ -z $reference ]]; then
    fresh "$work/list" "$start"
    (cd "$work/list" && "$bin/stage1/stage1" --jobs "$(nproc)" >/dev/null)
    reference=$work/list/first_res.txt
  fi
  seed=$work/seed
  make_seed "$reference" "$seed"
  base=0
  if ((sequential)); then
    base=$(seconds "$seed" "$bin/stage2/stage2")
    printf '%-8s %7s %9.1f   (sequential)\n' seed1+2 seq "$base"
  fi
  for n in "${counts[@]}"; do
    cp "$seed/save1.start" "$seed/save1.txt"
    t=$(seconds "$seed" "$bin/stage2/stage2" --jobs "$n")
    cp "$seed/save1.start" "$seed/save1.txt"
    m=$(seconds "$seed" "${mpirun[@]}" -np "$n" "$bin/stage2/stage2-mpi")
    row seed1+2 "$n" "$t" "$m" "$base" "$SEED_STEPS" "$(empty stage2 "$n")" "-"
  done
fi
