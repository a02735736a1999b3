#!/usr/bin/env bash
# The whole chain on the bundled example base words, run the way an operator runs it, in a
# fresh scratch directory: basecheck; stage1 from a fresh start until its first checkpoint,
# interrupted, resumed and interrupted again; resultsort; seedmake; stage2 to its normal end.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

say() { printf '\n== %s\n' "$*"; }
lines_in() { if [[ -f $1 ]]; then wc -l <"$1" | tr -d ' '; else echo 0; fi; }

source tools/packages.sh
needPackages "${BUILD_PACKAGES[@]}"

say "building the programs (Release) in build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target basecheck stage1 resultsort seedmake stage2 >/dev/null
bin=$repo/build

work=$(mktemp -d "${TMPDIR:-/tmp}/chain-demo-XXXXXX")
cp examples/basicword[1-4].txt "$work/"
cd "$work"
echo "working directory: $work"
started=$(date +%s)

say "basecheck: are the four base words fit for the search? (three scans, one verdict each)"
status=0
"$bin/basecheck/basecheck" </dev/null || status=$?
echo "-> exit status $status"
[[ $status -eq 0 ]] || exit 1

# Runs stage1 in the background until its console shows `want` lines or `limit` seconds pass,
# then stops it as an operator would (a background job ignores Ctrl-C, so SIGTERM).
run_stage1() {
  local want=$1 limit=$2 log=$3
  "$bin/stage1/stage1" >"$log" &
  local pid=$! waited=0
  while ((waited < limit * 10)) && kill -0 "$pid" 2>/dev/null; do
    (($(lines_in "$log") >= want)) && break
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sed 's/\r$//; s/^/   progress (longest, shortest length since the last save): /' "$log"
}

say "stage1, fresh start from \"2 / b. / 0\": records block returns at once; its first checkpoint and progress line come after 30 s"
printf '2\r\nb.\r\n0\r\n' >save.txt
run_stage1 1 120 stage1-first.log
first_lines=$(lines_in first_res.txt)
cp first_res.txt first_res.before-restart
echo "-> interrupted after its first save: $first_lines result lines; save.txt holds a word of $(head -n1 save.txt | tr -d '\r') letters"

say "stage1 again: resumes from save.txt (repeating the steps since that save) for 3 s, then interrupted"
run_stage1 1000000 3 stage1-second.log
if cmp -s -n "$(stat -c %s first_res.before-restart)" first_res.before-restart first_res.txt; then
  kept="all $first_lines earlier lines kept"
else
  kept="EARLIER LINES LOST"
fi
echo "-> $(lines_in first_res.txt) result lines ($kept; lines repeated after the restart are removed by resultsort)"
[[ $kept != "EARLIER LINES LOST" ]] || exit 1

# The same search on every core, beside the sequential one: the last part of the whole job, from
# a checkpoint that stage1 saved near its end, each in a directory of its own.
near_end() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cp basicword[1-4].txt "$dir/"
  cp "$repo/examples/stage1-near-end.txt" "$dir/save.txt"
  : >"$dir/first_res.txt"
  local started
  started=$(date +%s%N)
  (cd "$dir" && "$bin/stage1/stage1" "$@" >/dev/null)
  awk -v ns=$(($(date +%s%N) - started)) 'BEGIN { printf "%.1f", ns / 1e9 }'
}
cores=$(nproc)
say "stage1 and stage1 --jobs $cores beside each other: the last part of the whole job, from a checkpoint stage1 saved near its end (examples/stage1-near-end.txt)"
one=$(near_end near-end-1)
all=$(near_end "near-end-$cores" --jobs "$cores")
if cmp -s near-end-1/first_res.txt "near-end-$cores/first_res.txt"; then same="byte for byte the same"; else same="DIFFERENT"; fi
printf -- '-> stage1: %s s; stage1 --jobs %s: %s s; both recorded %s result lines, %s\n' \
  "$one" "$cores" "$all" "$(lines_in near-end-1/first_res.txt)" "$same"
[[ $same != DIFFERENT ]] || exit 1

say "resultsort: sorts the result list and removes repeated pairs -> fres.txt"
status=0
"$bin/resultsort/resultsort" || status=$?
echo "-> exit status $status; fres.txt begins:"
head -n 4 fres.txt | sed 's/\r$//; s/^/   /'
largest=$(tail -n +2 fres.txt | tr -d '\r' | awk '{ s = 883 * $2 - 3215 * $1; if (NR == 1 || s > m) m = s } END { print m }')
# Steps of the second stage after seed 1 + 2 for the largest s of its bound list, as measured.
case $largest in
  3024) size="about 1.0 million" ;;
  3031) size="about 4.3 million" ;;
  3038) size="about 19 million" ;;
  3045) size="about 82 million" ;;
  3052) size="about 359 million" ;;
  3059) size="1,571,853,614 (the whole job's list)" ;;
  *) size="not measured for this value" ;;
esac
echo "   (largest 883 * y - 3215 * x of the list: $largest; the second stage after seed 1 + 2 then takes $size steps)"
[[ $status -eq 0 ]] || exit 1

say "seedmake basicword1.txt basicword2.txt: the seed of the second stage -> save1.txt"
"$bin/seedmake/seedmake" basicword1.txt basicword2.txt
echo "-> save1.txt: $(stat -c %s save1.txt) bytes, a word of $(head -n1 save1.txt | tr -d '\r') positions (two base words and the open slot)"

say "stage2: every continuation of the seed under the bound list, to its normal end"
stage2_started=$(date +%s)
set +e
"$bin/stage2/stage2" | sed 's/\r$//; s/^/   progress (longest, shortest length since the last save): /'
status=${PIPESTATUS[0]}
set -e
echo "-> exit status $status after $(($(date +%s) - stage2_started)) s: the search after seed 1 + 2 is exhausted"
[[ $status -eq 0 ]] || exit 1

say "done in $(($(date +%s) - started)) s; files left in $work"
# shellcheck disable=SC2012  # a listing for the reader, not parsed
ls -l "$work" | tail -n +2 | sed 's/^/   /'
