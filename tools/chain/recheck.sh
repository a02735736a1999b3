# shellcheck shell=bash disable=SC2034,SC2154
# (a part of tools/run-chain, which sources it: the globals set and read here are the driver's,
# and tools/lint.sh checks their use across the parts, on the driver read as one file)
# run-chain --recheck DIR: the verdict of an ended chain recomputed by `recheck`, a second
# implementation of the search's rules that shares no code with the programs.

# Runs `recheck --jobs T DIR` on the ended chain (T: RUN_CHAIN_THREADS, else every core), shows
# its lines and keeps them in .chain/recheck.log, and records what it vouched for in
# .chain/recheck.json and the chain's record (`recheck`), as a cross-check does. Exits with
# recheck's status: 0 everything agrees, 1 something differs, 2 the chain has not ended or
# recheck could not read it.
recheck_main() {
  chain_ended || exit 2
  if [[ ! -f $dir/chain-record.json ]]; then
    echo "run-chain: $dir holds no chain-record.json (run-chain $dir writes it)" >&2
    exit 2
  fi
  find_program recheck
  local jobs=$threads status outcome differing
  ((jobs > 0)) || jobs=$(nproc)
  say "recheck: the chain recomputed by recheck, which shares no code with the programs, on $jobs threads"
  "${PROGRAM[recheck]}" --jobs "$jobs" "$dir" | tee "$state/recheck.log"
  status=${PIPESTATUS[0]}
  differing=$(sed -n 's/^\([^:]*\): differs.*/\1/p' "$state/recheck.log" | awk '!seen[$0]++' | paste -sd ' ')
  case $status in
    0) outcome=agrees ;;
    1) outcome="DIFFERS: ${differing:-(see .chain/recheck.log)}" ;;
    *) outcome="could not recheck (exit status $status; see .chain/recheck.log)" ;;
  esac
  record recheck "$outcome"
  local -a names=(basecheck stage1 resultsort)
  mapfile -t -O 3 names < <(chain_seeds | sed 's/^/seed-/')
  keep_opinion recheck "$outcome" "recheck, a second implementation" "${names[@]}"
  under_record_lock add_opinions_to_record
  opinion_line recheck
  case $status in 0 | 1) exit "$status" ;; *) exit 2 ;; esac
}
