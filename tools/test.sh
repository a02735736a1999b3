#!/usr/bin/env bash
# Builds everything and runs every test.
#   bash tools/test.sh                    Release build in build/
#   bash tools/test.sh --sanitize         AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
# On Debian, what the build and the tests need is installed first when run as root; otherwise
# the missing packages are named with the command that adds them. A test that still cannot run
# here (no libfaketime, not root for a small file system) is listed as skipped at the end.
# WORDS_WERROR=ON in the environment turns every warning into an error.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

if ! needPackages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"; then
  # Without libfaketime, jq or gnuplot the tests that need them are skipped; without a
  # compiler, CMake or GoogleTest nothing can be tested.
  if [[ -n $(missingPackages "${BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev) ]]; then
    exit 1
  fi
  echo "going on: the tests that need the missing packages are skipped" >&2
fi

build=build
options=(-DCMAKE_BUILD_TYPE=Release)
if [[ "${1:-}" == "--sanitize" ]]; then
  build=build-asan
  options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DWORDS_SANITIZE=ON)
fi
options+=(-DWORDS_TESTS=ON -DWORDS_WERROR="${WORDS_WERROR:-OFF}")
jobs=$(nproc)

cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
