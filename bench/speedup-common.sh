# shellcheck shell=bash
# The parts that the bench/*.sh scripts share: the record of each run, the build, fresh
# working directories, wall times and the seed's directory. Sourced, with `repo` set and the
# script's own arguments still in place.
: "${repo:?the root of the source tree, set by the script that sources this file}"

# Every run is kept: what the script prints goes to the console and, indented as a block, to
# bench/results/DATE-COMMIT-HOST.md under a heading with the command, the time, the commit and
# the machine, so that a figure in docs/performance.md names the run it comes from. Runs of one
# day, commit and host share a file. BENCH_RESULTS=0 keeps a run on the console only.
record_results() {
  [[ ${BENCH_RESULTS:-1} == 0 ]] && return 0
  local commit host cpu file
  commit=$(git -C "$repo" describe --always --dirty 2>/dev/null || echo unknown)
  host=$(hostname -s 2>/dev/null || uname -n)
  cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
  mkdir -p "$repo/bench/results"
  file=$repo/bench/results/$(date -u +%Y-%m-%d)-$commit-$host.md
  [[ -s $file ]] || printf '# Benchmark runs of %s on %s\n' "$commit" "$host" >"$file"
  {
    # the command as it was given (a script may have shifted its arguments before this)
    printf '\n## bench/%s' "${0##*/}"
    if [[ -r /proc/$$/cmdline ]]; then
      tr '\0' '\n' </proc/$$/cmdline | awk -v me="$0" 'after { printf " %s", $0 } $0 == me { after = 1 }'
    else
      (($#)) && printf ' %s' "$@"
    fi
    printf '\n\n- date: %s\n- commit: %s\n' "$(date -u '+%Y-%m-%d %H:%M:%S UTC')" "$commit"
    printf -- '- machine: %s, %s cores, %s\n\n' "$host" "$(nproc)" "${cpu:-unknown processor}"
  } >>"$file"
  echo "this run is kept in ${file#"$repo"/}"
  exec > >(tee >(sed -u 's/^/    /' >>"$file"))
}
record_results "$@"

# The step counts of the two real searches (docs/performance.md: the example job), read by the
# scripts that source this file.
# shellcheck disable=SC2034
STAGE1_STEPS=5564328420
# shellcheck disable=SC2034
SEED_STEPS=1571853614
# Steps of the stage1 run from examples/stage1-near-end.txt to its end, as
# `build/tools/searchcount stage1` counts them in a directory holding that checkpoint.
# shellcheck disable=SC2034
NEAR_END_STEPS=150890421

# build_programs TARGET...: a Release build in build/, as the README's install command makes it.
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
