#!/usr/bin/env bash
# The whole job on the bundled example base words, to its normal end: builds the programs,
# copies the base words into DIR (default: a new directory under $TMPDIR or /tmp) and runs the
# chain driver there with its defaults: basecheck, stage1 on every core, resultsort, then the
# eight seeds of stage2 one after another, each on every core (RUN_CHAIN_JOBS=N runs N seeds
# at a time, sharing the cores; see tools/run-chain). Run it again with the same DIR after a
# stop to resume. On Debian, what it needs is installed first when run as root; otherwise the
# missing packages are named with the command that adds them.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/tools/packages.sh"
needPackages "${BUILD_PACKAGES[@]}" "${CHAIN_PACKAGES[@]}"
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" -j "$(nproc)" --target basecheck stage1 resultsort seedmake stage2 chainfacts >/dev/null
dir=${1:-$(mktemp -d "${TMPDIR:-/tmp}/full-job-XXXXXX")}
mkdir -p "$dir"
for r in 1 2 3 4; do
  [[ -f $dir/basicword$r.txt ]] || cp "$repo/examples/basicword$r.txt" "$dir/"
done
echo "working directory: $dir"
started=$(date +%s)
status=0
bash "$repo/tools/run-chain" "$dir" || status=$?
echo "wall time: $(($(date +%s) - started)) s on $(nproc) cores"
exit $status
