#!/usr/bin/env bash
# The cluster tests, one after another, on the programs of BUILD_DIR (default: build):
# the README's Slurm recipes on a one-node Slurm, the MPI programs over three hosts made of
# network namespaces, and a seed's job on a Slurm of three nodes in network namespaces that
# loses one. Each prints its own "passed" / "skipped: REASON" / "FAILED" lines; a test
# that cannot run here (not root, packages missing) is skipped with its reason.
#   bash tests/cluster/run.sh [BUILD_DIR]
# Exits with 0 when no test failed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
status=0
for test in slurm-single-node three-hosts slurm-three-nodes; do
  [[ -f $here/$test.sh ]] || continue
  started=$SECONDS
  bash "$here/$test.sh" "$build" || { status=1; echo "cluster tests: $test FAILED"; }
  echo "cluster tests: $test took $((SECONDS - started)) s"
done
exit $status
