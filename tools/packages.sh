# Sourced by the build and test scripts: the Debian packages each of them needs, and
# `needPackages`, which adds the missing ones (as root, through apt-get) or names the one
# command that adds them.

BUILD_PACKAGES=(cmake g++ make)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev faketime jq gnuplot-nox strace)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
FORMAT_PACKAGES=(clang-format)
MPI_PACKAGES=(libopenmpi-dev openmpi-bin)

missingPackages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# needPackages PACKAGE...: returns 0 once every package is installed; otherwise, when not root
# (or without apt-get), prints what is missing with the command that adds it and returns 1.
needPackages() {
  command -v dpkg-query >/dev/null || return 0  # not a Debian system: the build will tell
  local missing
  mapfile -t missing < <(missingPackages "$@")
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    return 0
  fi
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "add them with: sudo apt-get install -y ${missing[*]}" >&2
  return 1
}
