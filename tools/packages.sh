# shellcheck shell=bash
# Sourced by the build and test scripts: the Debian packages each of them needs, and
# `needPackages`, which adds the missing ones (as root, through apt-get) or names the command
# that adds them. (Each list is read by a script that sources this file, hence the
# directive before it: on its own this file reads none of them.)

# shellcheck disable=SC2034
BUILD_PACKAGES=(cmake g++ make libssl-dev)
# the chain driver (tools/run-chain): jq for its record, ps for the processes below a program
# shellcheck disable=SC2034
CHAIN_PACKAGES=(jq procps)
# shellcheck disable=SC2034
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev faketime jq procps gnuplot-nox strace shellcheck groff-base)
# shellcheck disable=SC2034
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# shellcheck disable=SC2034
FORMAT_PACKAGES=(clang-format)
# shellcheck disable=SC2034
MPI_PACKAGES=(libopenmpi-dev openmpi-bin)
# the cluster tests (tests/cluster): a one-node Slurm with munge, and hosts made of network
# namespaces (ip netns, a bridge) cut off with nftables
# shellcheck disable=SC2034
CLUSTER_PACKAGES=(slurmctld slurmd slurm-client munge iproute2 nftables)

missingPackages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# aptGet ARG...: apt-get without its progress output, and without debconf's notes on how it
# configures (no apt-utils, no terminal for a dialog); its errors stay on the console.
aptGet() {
  local status=0
  DEBIAN_FRONTEND=noninteractive apt-get -qq "$@" 2>&1 >/dev/null |
    { grep -v -e '^debconf: ' -e '^dpkg-preconfigure: unable to re-open stdin' >&2 || true; } ||
    status=$?
  return $status
}

# needPackages PACKAGE...: returns 0 once every package is installed. As root (with apt-get) it
# installs the missing ones first, each on its own when they cannot all be had at once, and
# names those it could not install; as another user it names the missing ones with the command
# that adds them. Either way it returns 1 while one is missing.
needPackages() {
  command -v dpkg-query >/dev/null || return 0  # not a Debian system: the build will tell
  local missing p
  mapfile -t missing < <(missingPackages "$@")
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "installing: ${missing[*]}"
    aptGet update || true
    if ! aptGet install -y "${missing[@]}"; then
      for p in "${missing[@]}"; do aptGet install -y "$p" || true; done
    fi
    mapfile -t missing < <(missingPackages "$@")
    ((${#missing[@]})) || return 0
    echo "could not install the Debian packages: ${missing[*]}" >&2
    return 1
  fi
  echo "missing Debian packages: ${missing[*]}" >&2
  packageHint "${missing[@]}"
  return 1
}

# packageHint PACKAGE...: the command that adds the packages, with sudo or as root.
packageHint() {
  echo "add them with: sudo apt-get install -y $*" >&2
  echo "   or, as root: apt-get install -y $*" >&2
}
