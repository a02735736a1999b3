#!/usr/bin/env bash
# Where the parallel search's time goes: the programs built with WORDS_TIME_ACCOUNT in
# build-time/ (core/parallel/WorkerTime.h), then the whole first stage and the second stage of
# seed 1 + 2 under the whole job's bound list on N workers (default every core), on threads and
# over MPI. Each run prints its wall time, the tasks its workers entered, and the share of the
# workers' time in each phase, summed over the workers; stage1's result list is checked against
# the threads' list of the same run.
#
#   bash bench/time-accounting.sh [--near-end] [N]
#
# --near-end: stage1 from examples/stage1-near-end.txt (about 1 s on 15 cores), and the seed
# under that part's result lines. The whole job's runs take about 25 s (stage1) and 6 s (the
# seed) each on 15 cores. MPIRUN as in bench/mpi-speedup.sh.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/bench/speedup-common.sh"

start=""
if [[ ${1:-} == --near-end ]]; then
  start=$repo/examples/stage1-near-end.txt
  shift
fi
n=${1:-$(nproc)}
read -r -a mpirun <<<"${MPIRUN:-mpirun --oversubscribe}"
((EUID == 0)) && mpirun+=(--allow-run-as-root)

build_programs resultsort seedmake
timed=$repo/build-time
cmake -S "$repo" -B "$timed" -DCMAKE_BUILD_TYPE=Release -DWORDS_TIME_ACCOUNT=ON \
  -DWORDS_TESTS=OFF -DWORDS_BENCH=OFF >/dev/null
cmake --build "$timed" -j "$(nproc)" --target stage1 stage2 >/dev/null
mpi=0
cmake --build "$timed" -j "$(nproc)" --target stage1-mpi stage2-mpi >/dev/null 2>&1 && mpi=1
work=$(mktemp -d "${TMPDIR:-/tmp}/accounting-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The phases as the workers name them in their lines, taken from the first run's first line;
# the table's header follows them.
phases=()

# account WHAT DIR COMMAND...: runs it in DIR with the workers' lines on its standard error,
# and prints the row (after the header, the first time).
account() {
  local what=$1 dir=$2 t
  shift 2
  t=$( (seconds "$dir" "$@") 2>"$dir/accounting")
  if ((${#phases[@]} == 0)); then
    read -r -a phases < <(grep -m1 '^worker ' "$dir/accounting" |
      awk '{ for (i = 8; i <= NF; i += 2) printf "%s ", $i; print "" }') ||
      { echo "$what: no worker lines on its standard error ($dir/accounting)" >&2; exit 1; }
    printf '%-16s %7s %6s' run seconds tasks
    printf ' %7s' "${phases[@]}"
    echo
  fi
  grep '^worker ' "$dir/accounting" | awk -v w="$what" -v t="$t" -v names="${phases[*]}" '
    { tasks += $4; total += $6; for (i = 8; i <= NF; i += 2) ms[$i] += $(i + 1) }
    END {
      printf "%-16s %7.2f %6d", w, t, tasks
      n = split(names, name, " ")
      for (i = 1; i <= n; i++) printf " %6.1f%%", (total > 0 ? 100 * ms[name[i]] / total : 0)
      printf "\n"
    }'
}

fresh "$work/t" "$start"
account "stage1 threads" "$work/t" "$timed/stage1/stage1" --jobs "$n"
if ((mpi)); then
  fresh "$work/m" "$start"
  account "stage1 mpi" "$work/m" "${mpirun[@]}" -np "$n" "$timed/stage1/stage1-mpi"
  cmp -s "$work/t/first_res.txt" "$work/m/first_res.txt" || echo "stage1: the MPI list DIFFERS"
fi
seed=$work/seed
make_seed "$work/t/first_res.txt" "$seed"
cp "$seed/save1.start" "$seed/save1.txt"
account "seed1+2 threads" "$seed" "$timed/stage2/stage2" --jobs "$n"
if ((mpi)); then
  cp "$seed/save1.start" "$seed/save1.txt"
  account "seed1+2 mpi" "$seed" "${mpirun[@]}" -np "$n" "$timed/stage2/stage2-mpi"
fi
