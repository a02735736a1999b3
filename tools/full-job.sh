#!/usr/bin/env bash
# The whole job on the bundled example base words, to its normal end: builds the programs,
# copies the base words into DIR (default: a new directory under $TMPDIR or /tmp) and runs the
# chain driver there (stage1, resultsort, the eight seeds of stage2 in parallel). Run it again
# with the same DIR after a stop to resume.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" -j "$(nproc)" --target basecheck stage1 resultsort seedmake stage2 >/dev/null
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
