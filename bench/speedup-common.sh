# shellcheck shell=bash
# The parts that bench/parallel-speedup.sh and bench/mpi-speedup.sh share: the build, fresh
# working directories, wall times and the seed's directory. Sourced, with `repo` set; the step
# counts are read by the scripts that source it.
: "${repo:?the root of the source tree, set by the script that sources this file}"

# The step counts of the two real searches (README: Results on the example set).
# shellcheck disable=SC2034
STAGE1_STEPS=5564328420
# shellcheck disable=SC2034
SEED_STEPS=1571853614
# Steps of the stage1 run from examples/stage1-near-end.txt to its end, as
# `build/tools/searchcount stage1` counts them in a directory holding that checkpoint.
# shellcheck disable=SC2034
NEAR_END_STEPS=150890421

# build_programs TARGET...: a Release build in build/, as the README's commands make it.
build_programs() {
  cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$repo/build" -j "$(nproc)" --target "$@" >/dev/null
}

# fresh DIR [CHECKPOINT]: the base words and a fresh first stage, or the given checkpoint with
# an empty result list.
fresh() {
  mkdir -p "$1"
  cp "$repo"/examples/basicword[1-4].txt "$1/"
  if [[ -n ${2:-} ]]; then
    cp "$2" "$1/save.txt"
    : >"$1/first_res.txt"
  else
    printf '2\r\nb.\r\n0\r\n' >"$1/save.txt"
  fi
}

# seconds DIR COMMAND...: runs the command in DIR, prints its wall time.
seconds() {
  local dir=$1 start
  shift
  start=$(date +%s%N)
  (cd "$dir" && "$@" >/dev/null)
  awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }'
}

# make_seed RESULTS DIR: the seed 1 + 2 in DIR under the bound list of the result list RESULTS,
# its first checkpoint kept as save1.start.
make_seed() {
  mkdir -p "$2"
  cp "$repo"/examples/basicword[1-4].txt "$1" "$2/"
  [[ ${1##*/} == first_res.txt ]] || mv "$2/${1##*/}" "$2/first_res.txt"
  (cd "$2" && "$repo/build/resultsort/resultsort" && "$repo/build/seedmake/seedmake" basicword1.txt basicword2.txt)
  cp "$2/save1.txt" "$2/save1.start"
}

# seed_copy SEED DIR: a fresh run of the seed made by make_seed in SEED: its files in DIR, the
# first checkpoint as save1.txt.
seed_copy() {
  mkdir -p "$2"
  cp "$1"/basicword[1-4].txt "$1"/first_res.txt "$1"/fres.txt "$2/"
  cp "$1/save1.start" "$2/save1.txt"
}
