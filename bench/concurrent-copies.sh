#!/usr/bin/env bash
# What running side by side costs a search, against what the parallel search makes of the same
# cores: N separate copies of one sequential run started at once, each in a directory of its
# own, beside one copy alone, and the same run with `--jobs N`. Two runs: the late part of the
# first stage (examples/stage1-near-end.txt) and the second stage of seed 1 + 2 under the whole
# job's bound list (the run of bench/parallel-speedup.sh). For each N given (default: every
# core) it prints the per-copy wall times and rate, the copies' slowdown against one alone and
# their throughput in lone copies, then the parallel program's speed-up over the lone copy and
# its share of the copies' throughput. Every copy's and the parallel run's result list must
# equal the lone copy's (stage1; stage2 writes none).
#
#   bash bench/concurrent-copies.sh [stage1|stage2|both] [N ...]
#
# The stage1 run takes about 6 s alone; stage2 about 85 s, and the whole job's bound list first
# needs one `stage1 --jobs` run of the whole first stage (about 30 s on 15 cores).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-both}
shift || true
counts=("$@")
((${#counts[@]})) || counts=("$(nproc)")
source "$repo/bench/speedup-common.sh"

build_programs stage1 stage2 resultsort seedmake
bin=$repo/build
work=$(mktemp -d "${TMPDIR:-/tmp}/copies-XXXXXX")
trap 'rm -rf "$work"' EXIT

# copies N PREFIX SETUP COMMAND...: N directories PREFIX1 .. PREFIXN made by SETUP DIR, the
# command started in all of them at once; each one's wall time is left in DIR/seconds.
copies() {
  local n=$1 prefix=$2 setup=$3 i
  shift 3
  for ((i = 1; i <= n; i++)); do "$setup" "$prefix$i"; done
  for ((i = 1; i <= n; i++)); do
    (seconds "$prefix$i" "$@" && echo) >"$prefix$i/seconds" &
  done
  wait
}

# summary N PREFIX STEPS ALONE: min, max, per-copy rate (mean over the copies) and the
# slowdown and throughput against the lone copy's ALONE seconds.
summary() {
  cat "$2"*/seconds | awk -v n="$1" -v s="$3" -v a="$4" '
    { t[NR] = $1; r += s / $1 / 1e6; if (NR == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
    END { printf "%6.2f %6.2f %9.2f %8.2f %8.1f", lo, hi, r / n, (r / n) / (s / a / 1e6), r / (s / a / 1e6) }'
}

# lone_row WHAT SECONDS STEPS CHECK: the copy alone.
lone_row() {
  awk -v w="$1" -v t="$2" -v s="$3" -v k="$4" 'BEGIN {
    printf "%-10s %6s %6.2f %6.2f %9.2f %8.2f %8.1f   %s\n", w, 1, t, t, s / t / 1e6, 1, 1, k }'
}

# parallel_row WHAT N SECONDS ALONE COPY-THROUGHPUT CHECK
parallel_row() {
  awk -v w="$1" -v n="$2" -v t="$3" -v a="$4" -v c="$5" -v k="$6" 'BEGIN {
    printf "%-10s %4s   --jobs %-3s %7.2f s  speed-up %6.2f   %4.0f %% of the copies   %s\n",
      w, "", n, t, a / t, 100 * (a / t) / c, k }'
}

# same_results PREFIX REFERENCE: "identical" when every PREFIX*/first_res.txt equals REFERENCE.
same_results() {
  local d
  for d in "$1"*/; do cmp -s "$d/first_res.txt" "$2" || { echo DIFFERS; return; }; done
  echo identical
}

near_end() { fresh "$1" "$repo/examples/stage1-near-end.txt"; }
seed_here() { seed_copy "$seed" "$1"; }

printf '%-10s %6s %6s %6s %9s %8s %8s   %s\n' run copies "min s" "max s" "M steps/s" "vs alone" "x alone" "result lists"
if [[ $which == stage1 || $which == both ]]; then
  near_end "$work/s1-alone"
  alone=$(seconds "$work/s1-alone" "$bin/stage1/stage1")
  reference=$work/s1-alone/first_res.txt
  lone_row stage1-end "$alone" $NEAR_END_STEPS "$(wc -l <"$reference") lines"
  for n in "${counts[@]}"; do
    copies "$n" "$work/s1-$n-" near_end "$bin/stage1/stage1"
    line=$(summary "$n" "$work/s1-$n-" $NEAR_END_STEPS "$alone")
    printf '%-10s %6s %s   %s\n' stage1-end "$n" "$line" "$(same_results "$work/s1-$n-" "$reference")"
    near_end "$work/s1-j$n"
    t=$(seconds "$work/s1-j$n" "$bin/stage1/stage1" --jobs "$n")
    if cmp -s "$work/s1-j$n/first_res.txt" "$reference"; then check=identical; else check=DIFFERS; fi
    parallel_row stage1-end "$n" "$t" "$alone" "$(echo "$line" | awk '{ print $5 }')" "$check"
  done
fi
if [[ $which == stage2 || $which == both ]]; then
  fresh "$work/whole"
  (cd "$work/whole" && "$bin/stage1/stage1" --jobs "$(nproc)" >/dev/null)
  seed=$work/seed
  make_seed "$work/whole/first_res.txt" "$seed"
  seed_here "$work/s2-alone"
  alone=$(seconds "$work/s2-alone" "$bin/stage2/stage2")
  lone_row seed1+2 "$alone" $SEED_STEPS -
  for n in "${counts[@]}"; do
    copies "$n" "$work/s2-$n-" seed_here "$bin/stage2/stage2"
    line=$(summary "$n" "$work/s2-$n-" $SEED_STEPS "$alone")
    printf '%-10s %6s %s   -\n' seed1+2 "$n" "$line"
    seed_here "$work/s2-j$n"
    t=$(seconds "$work/s2-j$n" "$bin/stage2/stage2" --jobs "$n")
    parallel_row seed1+2 "$n" "$t" "$alone" "$(echo "$line" | awk '{ print $5 }')" "-"
  done
fi
