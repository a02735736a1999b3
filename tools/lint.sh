#!/usr/bin/env bash
# Checks the tree's shell scripts with shellcheck and fails on any finding, of any severity.
#   bash tools/lint.sh            every shell script git knows of
#   bash tools/lint.sh FILE...    only these (paths from the root of the tree), silent when clean
# A script is a file named *.sh or *.sbatch, or one whose first line starts it with sh or bash
# (#!); a sourced part without a #! line says its shell in a `# shellcheck shell=bash` line.
# Sourced files are followed (-x) from the root of the tree, so that what a script reads from
# them is known; each is also checked on its own.
#
# The parts of the chain driver (tools/chain/*.sh) share the driver's globals, so each part on
# its own turns off the two checks of an unset or an unused variable. Those two are checked
# here on the driver read as one file, every part in place of the line that sources it: a
# global that no part sets, or that none reads, is told at its own file and line.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v shellcheck >/dev/null || { echo "lint: shellcheck is not installed (apt-get install shellcheck)" >&2; exit 2; }

# isScript FILE: true for a shell script by its name or by its #! line.
isScript() {
  local first
  case $1 in *.sh | *.sbatch) return 0 ;; esac
  IFS= read -r first <"$1" 2>/dev/null || return 1
  [[ $first =~ ^\#!.*(/|[[:space:]])(ba)?sh([[:space:]]|$) ]]
}

if (($#)); then
  scripts=("$@")
else
  scripts=()
  while IFS= read -r file; do
    [[ -f $file && ! -L $file ]] && isScript "$file" && scripts+=("$file")
  done < <(git ls-files)
fi
((${#scripts[@]})) || { echo "lint: no shell script found" >&2; exit 2; }

status=0
shellcheck -x "${scripts[@]}" || status=1

# The driver as one file: each `source "$parts/NAME.sh"` line of tools/run-chain replaced by
# tools/chain/NAME.sh (its first line, the directive for the part alone, left out). A second
# file maps each line of it to its origin, for the findings' places.
driverAsOne() {
  local whole=$1 origins=$2
  awk -v origins="$origins" '
    function emit(text, where) { print text; print where > origins }
    /^source "\$parts\/[a-z]+\.sh"$/ {
      part = $2; gsub(/"|\$parts\//, "", part); part = "tools/chain/" part
      n = 0
      while ((getline text < part) > 0) {
        n++
        emit(n == 1 && text ~ /^# shellcheck shell=bash/ ? "#" : text, part ":" n)
      }
      close(part)
      if (n == 0) { print "lint: cannot read " part > "/dev/stderr"; exit 1 }
      next
    }
    { emit($0, FILENAME ":" FNR) }' tools/run-chain >"$whole"
}

checkDriverGlobals() {
  local findings
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/lint-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  driverAsOne "$scratch/run-chain" "$scratch/origins" || return 1
  findings=$(shellcheck -f gcc -i SC2034,SC2154 "$scratch/run-chain" || true)
  [[ -z $findings ]] && return 0
  # "FILE:LINE:COLUMN: ..." with the line of the joined file turned into the part's own
  awk -F: -v OFS=: 'NR == FNR { origin[FNR] = $0; next }
    { line = $2; $1 = ""; $2 = ""; sub(/^::/, ""); print origin[line] ":" $0 }' \
    "$scratch/origins" - <<<"$findings"
  echo "(the chain driver read as one file: a global of the driver unset or unused across its parts)"
  return 1
}

driverChecked=0
for file in "${scripts[@]}"; do
  [[ $file == tools/run-chain || $file == tools/chain/*.sh ]] && driverChecked=1
done
if ((driverChecked)); then checkDriverGlobals || status=1; fi

if ((status == 0 && $# == 0)); then echo "lint: ${#scripts[@]} shell scripts, no finding"; fi
exit $status
