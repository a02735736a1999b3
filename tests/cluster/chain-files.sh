# shellcheck shell=bash
# Sourced by the cluster tests that run the chain driver: a chain directory compared with an
# uninterrupted one. The caller defines `fail MESSAGE`.
#
#   chainFiles DIR              the files a chain's run leaves in DIR, one a line, sorted
#   compareChains DIR REFERENCE prints the number of files compared; a failure for each
#                               difference (and status 1)

# The files of a chain directory that a chain's run leaves, apart from the driver's own
# (.chain/), the record, which names hosts and dates, and the programs' accounts of their last
# run (the end files and the step counts beside the checkpoints, which name the checkpoint a
# resumed run started from).
chainFiles() {
  (cd "$1" && find . -type f ! -path './.chain/*' ! -name chain-record.json ! -name '*.end' \
    ! -name '*.steps' | sort)
}

compareChains() {
  local file count=0 differ=0
  if [[ $(chainFiles "$1") != $(chainFiles "$2") ]]; then
    fail "the chain's files are not those of the uninterrupted chain: $(diff <(chainFiles "$1") <(chainFiles "$2") | tr '\n' ' ')"
    differ=1
  fi
  while read -r file; do
    count=$((count + 1))
    cmp -s "$1/$file" "$2/$file" || { fail "$file differs from the uninterrupted chain's"; differ=1; }
  done < <(chainFiles "$2")
  echo "$count"
  return "$differ"
}
