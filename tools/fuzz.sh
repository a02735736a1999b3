#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs them.
#
#   tools/fuzz.sh --corpus-only   every target once over its committed seed corpus
#   tools/fuzz.sh SECONDS         every target for SECONDS, all at once; new inputs are kept in
#                                 build-fuzz/corpus/<target>, findings in build-fuzz/artifacts
#
# Needs clang++ and, for libFuzzer, its runtime (Debian: clang, libclang-rt-14-dev). Where
# libFuzzer does not link the targets replay the corpus only, and SECONDS runs are refused.
# Ends with one line "N passed, N failed" and a non-zero status when a target failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
mode="${1:-}"
if [[ "$mode" != "--corpus-only" && ! "$mode" =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh --corpus-only | SECONDS" >&2
  exit 2
fi

cxx="${CXX:-clang++}"
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
libfuzzer=$(grep -c '^WORDS_HAVE_LIBFUZZER:INTERNAL=1$' "$build/CMakeCache.txt" || true)

# The targets write their inputs to files in a scratch directory of their own under TMPDIR;
# this run's scratch directories go in one that is removed at its end.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/words-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

targets=(checkpoint integer resultlist boundtable basewords taskstate listwalk)
passed=0
failed=0
mkdir -p "$build/artifacts" "$build/logs"

if [[ "$mode" == "--corpus-only" ]]; then
  for t in "${targets[@]}"; do
    if "$build/fuzz_$t" -runs=0 "$root/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1; then
      echo "fuzz_$t: corpus of $(find "$root/fuzz/corpus/$t" -mindepth 1 -maxdepth 1 | wc -l) inputs passed"
      passed=$((passed + 1))
    else
      echo "fuzz_$t: FAILED on its corpus"; tail -n 30 "$build/logs/$t.log"
      failed=$((failed + 1))
    fi
  done
else
  if [[ "$libfuzzer" != 1 ]]; then
    echo "libFuzzer does not link here: only tools/fuzz.sh --corpus-only can run" >&2
    exit 2
  fi
  pids=()
  for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t"
    "$build/fuzz_$t" -max_total_time="$mode" -print_final_stats=1 -timeout=20 -rss_limit_mb=4096 \
      -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
      >"$build/logs/$t.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    if wait "${pids[$i]}"; then
      runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || echo '?')
      echo "fuzz_$t: $mode s, $runs executions, no finding"
      passed=$((passed + 1))
    else
      echo "fuzz_$t: FINDING (see $build/logs/$t.log and $build/artifacts/)"
      grep -m 5 -E 'ERROR|property broken|SUMMARY' "$build/logs/$t.log" || true
      failed=$((failed + 1))
    fi
  done
fi
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
