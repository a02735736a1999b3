#!/usr/bin/env bash
# The cluster simulation held against the real search on threads: the whole first stage and
# the second stage of seed 1 + 2 (under the whole job's bound list) with `--jobs N` for each N
# given (default 2 4 8 15), built with WORDS_TIME_ACCOUNT in build-time/ so that every worker
# tells where its time went, then `simulate_cluster` on the synthetic tree of the same search
# with N workers at the step rate the run's workers made. Per run: the load average as it
# began (the machine is shared), the wall time, the measured makespan over ideal (wall time
# over the workers' search time / N: 1.00 is perfect), the simulation's (the model of
# persistent ranks replaying the letters that differ), their difference, and the tasks of
# both; below it what the workers spent their time on, from which the model's costs are set.
#
#   bash bench/simulator-calibration.sh [stage1|stage2|both] [N ...]
#
# The runs take about 6 minutes on 15 cores (stage1 on 2 workers alone about 2.5), on N cores
# each: the sum of N over the runs is what the machine gives up. The measured ratio includes
# what the simulation leaves out (start, the saves every 30 s, the result files) as well as
# what it models; the phases are printed so that each part can be told apart.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-both}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(2 4 8 15)
source "$repo/bench/speedup-common.sh"

build_programs resultsort seedmake simulate_cluster
timed=$repo/build-time
cmake -S "$repo" -B "$timed" -DCMAKE_BUILD_TYPE=Release -DWORDS_TIME_ACCOUNT=ON \
  -DWORDS_TESTS=OFF -DWORDS_BENCH=OFF >/dev/null
cmake --build "$timed" -j "$(nproc)" --target stage1 stage2 >/dev/null
simulate=$repo/build/bench/simulate_cluster
work=$(mktemp -d "${TMPDIR:-/tmp}/calibration-XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%-8s %4s %5s %8s %8s %9s %9s %7s %13s\n' search jobs load seconds "M st/s/w" measured \
  simulated error "tasks (sim.)"

# measure WHAT TREE STEPS N DIR COMMAND...: runs it, then the simulation of the same N workers
# at the step rate its workers made, and prints its row and a line of what its workers spent:
# the phases above 0.1 % of their time, and per task the entry and the result file, per split
# the cut, per worker the start, per save the pause (paused and saving).
measure() {
  local what=$1 tree=$2 steps=$3 n=$4 dir=$5 load wall facts rate measured tasks simulated splits
  shift 5
  read -r load _ </proc/loadavg
  wall=$( (seconds "$dir" "$@") 2>"$dir/accounting")
  facts=$(grep '^worker ' "$dir/accounting" |
    awk -v t="$wall" -v n="$n" -v steps="$steps" '
      { tasks += $4; total += $6; for (i = 8; i <= NF; i += 2) ms[$i] += $(i + 1) }
      END {
        search = ms["search"]; saves = int(t / 30)
        printf "%.3f %.4f %d ", steps / (search / 1000) / 1e6, t / (search / 1000 / n), tasks
        for (p in ms) if (p != "search" && ms[p] / total >= 0.001) printf "%s=%.1f%% ", p, 100 * ms[p] / total
        printf "| entry %.3f ms/task, result file %.3f ms/task, cut %.0f us/split, start %.1f ms",
          ms["entry"] / tasks, ms["results"] / tasks, 1000 * ms["split"] / (tasks > 1 ? tasks - 1 : 1),
          ms["start"] / n
        if (saves > 0) printf ", pause %.1f ms/save", (ms["paused"] + ms["save"]) / n / saves
        printf "\n"
      }')
  read -r rate measured tasks _ <<<"$facts"
  read -r simulated splits < <("$simulate" --tree "$tree" --ranks $((n + 1)) --step-rate "${rate}e6" |
    awk -v p=$((n + 1)) '$1 == p && $2 == "replay" { print $3, $5; exit }') || simulated=nan
  printf '%-8s %4s %5s %8.2f %8.2f %9.3f %9.3f %+7.3f %6s %6s\n' "$what" "$n" "$load" "$wall" \
    "$rate" "$measured" "$simulated" "$(awk -v a="$simulated" -v b="$measured" 'BEGIN { print a - b }')" \
    "$tasks" "$((${splits:-0} + 1))"
  echo "    ${facts#* * * }"
}

if [[ $which == stage1 || $which == both || ! -f $work/results/first_res.txt ]]; then
  for n in "${counts[@]}"; do
    fresh "$work/s$n"
    if [[ $which == stage2 ]]; then
      (cd "$work/s$n" && "$timed/stage1/stage1" --jobs "$(nproc)" >/dev/null 2>&1)
    else
      measure stage1 stage1 "$STAGE1_STEPS" "$n" "$work/s$n" "$timed/stage1/stage1" --jobs "$n"
    fi
    mkdir -p "$work/results"
    cp "$work/s$n/first_res.txt" "$work/results/"
    rm -rf "$work/s$n"
    [[ $which == stage2 ]] && break
  done
fi
if [[ $which == stage2 || $which == both ]]; then
  seed=$work/seed
  make_seed "$work/results/first_res.txt" "$seed"
  for n in "${counts[@]}"; do
    cp "$seed/save1.start" "$seed/save1.txt"
    measure seed1+2 stage2 "$SEED_STEPS" "$n" "$seed" "$timed/stage2/stage2" --jobs "$n"
  done
fi
