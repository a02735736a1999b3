#!/usr/bin/env bash
# Two builds of the programs against each other under the same load: on the late part of the
# first stage (examples/stage1-near-end.txt, 6-12 s a copy), one sequential copy on every core
# but the last, build A on the even cores and build B on the odd ones, then the other way round
# in the next round. Each round prints both builds' mean seconds a copy and B's over A's; the
# end, the mean of the rounds' ratios and their range. Every copy's result list must be the
# same. Runs one after another on this machine differ by a quarter within minutes, and one core
# from another by a tenth, so only builds run at the same time on alternating cores compare;
# even so one build against itself gave 0.87-1.06 a round here (mean 0.99 over four rounds), so
# a difference of a few percent needs a dozen rounds or more.
#
#   bash bench/two-builds.sh BUILD_A BUILD_B [ROUNDS]
#
# BUILD_A and BUILD_B are build trees (each with stage1/stage1), for instance one of the
# commit before a change and one of the change itself; ROUNDS defaults to 6.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
(($# >= 2)) || { echo "usage: bash bench/two-builds.sh BUILD_A BUILD_B [ROUNDS]" >&2; exit 2; }
a=$(cd "$1" && pwd)/stage1/stage1
b=$(cd "$2" && pwd)/stage1/stage1
rounds=${3:-6}
[[ -x $a && -x $b ]] || { echo "both builds need stage1/stage1" >&2; exit 2; }
source "$repo/bench/speedup-common.sh"
cores=$(($(nproc) - 1))
((cores >= 2)) || { echo "two cores at least, besides one for the rest" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/two-builds-XXXXXX")
trap 'rm -rf "$work"' EXIT

ratios=()
for ((r = 0; r < rounds; r++)); do
  for ((i = 0; i < cores; i++)); do
    rm -rf "${work:?}/$i"
    fresh "$work/$i" "$repo/examples/stage1-near-end.txt"
    if (((i + r) % 2 == 0)); then bin=$a tag=A; else bin=$b tag=B; fi
    (echo "$tag $(seconds "$work/$i" taskset -c "$i" "$bin")" >"$work/$i.time") &
  done
  wait
  if (($(sha256sum "$work"/*/first_res.txt | cut -d' ' -f1 | sort -u | wc -l) != 1)); then
    echo "round $r: the copies' result lists DIFFER" >&2
    exit 1
  fi
  line=$(cat "$work"/*.time | awk -v r="$r" '
    { s[$1] += $2; c[$1]++ }
    END {
      ta = s["A"] / c["A"]; tb = s["B"] / c["B"]
      printf "round %d: A %.2f s, B %.2f s a copy, B/A %.3f\n", r, ta, tb, tb / ta
    }')
  echo "$line"
  ratios+=("${line##* }")
done
printf '%s\n' "${ratios[@]}" | awk '
  { s += $1; if (NR == 1 || $1 < lo) lo = $1; if (NR == 1 || $1 > hi) hi = $1 }
  END { printf "B/A over %d rounds: mean %.3f, range %.3f-%.3f\n", NR, s / NR, lo, hi }'
