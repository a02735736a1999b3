#!/usr/bin/env bash
# Speed-up of the parallel search on the real example job: the sequential stage1 and stage2
# (seed 1 + 2 under the whole job's bound list), then `--jobs N` for each N given (default
# 1 2 4 8 and every core), each in a fresh directory from the same start, with the wall time,
# the speed-up over the sequential program of the same build, the steps per second of one
# worker, and a byte-for-byte check of stage1's result list against the sequential one.
#
#   bash bench/parallel-speedup.sh [stage1|stage2|both] [N ...]
#
# It takes about 25 minutes on 15 cores (the sequential stage1 alone about 6). The step
# counts of the two searches are known exactly (docs/performance.md: the example job).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-both}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(1 2 4 8 "$(nproc)")
source "$repo/bench/speedup-common.sh"

build_programs stage1 stage2 resultsort seedmake
bin=$repo/build
work=$(mktemp -d "${TMPDIR:-/tmp}/speedup-XXXXXX")
trap 'rm -rf "$work"' EXIT

row() {  # row WHAT JOBS SECONDS BASE STEPS CHECK
  awk -v w="$1" -v j="$2" -v t="$3" -v b="$4" -v s="$5" -v c="$6" 'BEGIN {
    printf "%-8s %6s %9.1f %9.2f %14.2f   %s\n", w, j, t, b / t, s / t / (j == "seq" ? 1 : j) / 1e6, c }'
}

printf '%-8s %6s %9s %9s %14s   %s\n' search jobs seconds speed-up "M steps/s/wkr" "result list"
if [[ $which == stage1 || $which == both ]]; then
  fresh "$work/seq"
  base=$(seconds "$work/seq" "$bin/stage1/stage1")
  row stage1 seq "$base" "$base" $STAGE1_STEPS "$(wc -l <"$work/seq/first_res.txt") lines"
  for n in "${counts[@]}"; do
    fresh "$work/j$n"
    t=$(seconds "$work/j$n" "$bin/stage1/stage1" --jobs "$n")
    if cmp -s "$work/seq/first_res.txt" "$work/j$n/first_res.txt"; then check=identical; else check=DIFFERS; fi
    row stage1 "$n" "$t" "$base" $STAGE1_STEPS "$check"
  done
fi
if [[ $which == stage2 || $which == both ]]; then
  if [[ ! -f $work/seq/first_res.txt ]]; then
    fresh "$work/seq"
    (cd "$work/seq" && "$bin/stage1/stage1" --jobs "$(nproc)" >/dev/null)
  fi
  seed=$work/seed
  make_seed "$work/seq/first_res.txt" "$seed"
  base=$(seconds "$seed" "$bin/stage2/stage2")
  row seed1+2 seq "$base" "$base" $SEED_STEPS "-"
  for n in "${counts[@]}"; do
    cp "$seed/save1.start" "$seed/save1.txt"
    t=$(seconds "$seed" "$bin/stage2/stage2" --jobs "$n")
    row seed1+2 "$n" "$t" "$base" $SEED_STEPS "-"
  done
fi
