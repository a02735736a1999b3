#!/usr/bin/env bash
# Builds everything and runs every test.
#   bash tools/test.sh                    Release build in build/
#   bash tools/test.sh --sanitize         AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   ... --build-only                      the build alone, no test run (CI builds ahead this way)
# On Debian, what the build and the tests need (Open MPI for the MPI programs included) is
# installed first when run as root; otherwise the missing packages are named with the command
# that adds them. A test that still cannot run here (no libfaketime, no MPI, not root for a
# small file system) is skipped, and the run ends with one line per reason: how many tests it
# skipped and why.
# WORDS_WERROR=ON in the environment turns every warning into an error.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${MPI_PACKAGES[@]}")
if ! needPackages "${packages[@]}"; then
  # Without libfaketime, strace, jq, gnuplot or Open MPI the tests that need them are skipped;
  # without a compiler, CMake, GoogleTest or Google Benchmark nothing can be tested.
  if [[ -n $(missingPackages "${BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev) ]]; then
    exit 1
  fi
  echo "going on: the tests that need the missing packages are skipped" >&2
fi

build=build
options=(-DCMAKE_BUILD_TYPE=Release)
build_only=0
for argument in "$@"; do
  case $argument in
    --sanitize)
      build="build-asan"
      options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DWORDS_SANITIZE=ON) ;;
    --build-only) build_only=1 ;;
    *) echo "usage: bash tools/test.sh [--sanitize] [--build-only]" >&2; exit 2 ;;
  esac
done
options+=(-DWORDS_TESTS=ON -DWORDS_WERROR="${WORDS_WERROR:-OFF}")
jobs=$(nproc)

cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
((build_only)) && exit 0
log=$build/Testing/Temporary/LastTest.log
rm -f "$log"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?

# The skipped tests grouped by the reason each gave (GoogleTest's skip message, which CTest
# keeps in its log), the largest group first: one line per reason.
skippedGroups() {
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { reason = ""; inSkip = 0; next }
    /^[^ ].*:[0-9]+: Skipped$/ { inSkip = 1; reason = ""; next }
    inSkip && /^\[  SKIPPED \]/ { inSkip = 0; next }
    inSkip && NF { reason = reason (reason == "" ? "" : " ") $0; next }
    /^Skip regular expression found in output/ {
      if (reason == "") reason = "no reason given"
      count[reason]++
    }
    END {
      for (r in count) printf "%d\tskipped %d test%s: %s\n", count[r], count[r], count[r] == 1 ? "" : "s", r
    }' "$1" | sort -k1,1nr -k2 | cut -f2-
}
if [[ -f $log ]]; then
  groups=$(skippedGroups "$log")
  if [[ -n $groups ]]; then
    echo
    echo "$groups"
    echo "(which tests: CTest's list above; their output: $log)"
  fi
fi
if command -v dpkg-query >/dev/null; then
  mapfile -t missing < <(missingPackages "${packages[@]}")
  if ((${#missing[@]})); then
    echo "missing Debian packages: ${missing[*]}"
    packageHint "${missing[@]}" 2>&1
  fi
fi
exit $status
