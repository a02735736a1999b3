#!/usr/bin/env bash
# A short chain run by the driver (the late part of the first stage, then seeds 1-2 and 3-4),
# then recomputed by recheck through `run-chain --recheck`: ends with 0 only when the chain
# ended normally and recheck agrees with every line of it. Needs a build in build/ (or
# RUN_CHAIN_BUILD). Usage: bash tools/recheck-short-chain.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-$(mktemp -d "${TMPDIR:-/tmp}/short-chain.XXXXXX")}
mkdir -p "$dir"
cp examples/basicword[1-4].txt "$dir/"
cp tests/data/stage1-late-save.txt "$dir/save.txt"
printf '1990/7249\r\n2263/8243\r\n' >"$dir/first_res.txt"
export RUN_CHAIN_NOTE=0
tools/run-chain "$dir" 1-2 3-4
tools/run-chain --recheck "$dir"
[[ -n ${1:-} ]] || rm -rf "$dir"
