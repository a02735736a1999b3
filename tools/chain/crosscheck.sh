# shellcheck shell=bash disable=SC2034,SC2154
# (a part of tools/run-chain, which sources it: the globals set and read here are the driver's,
# and tools/lint.sh checks their use across the parts, on the driver read as one file)
# run-chain --cross-check DIR [I-J ...]: the second opinion on an ended chain.

# The chain's result list CHAIN against the rerun's REFERENCE (chainfacts list-walk): the
# chain's list must be the rerun's as runs write it, a restarted run repeating the lines since a
# save only where the driver began a run (.chain/stage1.starts; without that file, an older
# chain's, anywhere). Prints the first problem, nothing when there is none.
list_problem() {
  local -A facts=()
  local -a starts=()
  [[ -f $chain_state/stage1.starts ]] && starts=("$chain_state/stage1.starts")
  facts_of list-walk "$1" "$2" "${starts[@]}"
  case ${facts[walk]:-} in
    agrees) ;;
    differs) echo "${facts[problem]}" ;;
    unreadable) echo "${facts[file]##*/} cannot be read" ;;
    *) echo "the walk of ${1##*/} gave no answer (build the project again)" ;;
  esac
}

# The program whose line of the cross-check names a file of the record: the one that wrote it
# (fres.txt resultsort, a seed's copies the seed), else stage1 (its base words, its start and
# first_res.txt).
owner_of() {
  case $1 in
    fres.txt) echo resultsort ;;
    seed-*/*) echo "${1%%/*}" ;;
    *) echo stage1 ;;
  esac
}

# What the chain's record says that the files on disk do not, for NAME's line of the cross-check,
# one problem a line: every digest and count the record holds is compared with the file it
# describes (on the line of owner_of), a seed's inputs must be the record's bound list and base
# words, and each outcome the one kept in .chain.
record_problems() {
  local name=$1 record="$dir/chain-record.json" file sum have told
  while IFS=$'\t' read -r file sum; do
    [[ $(owner_of "$file") == "$name" ]] || continue
    have=$(file_digest "$dir/$file")
    [[ $have == "$sum" ]] || echo "$file does not match the record: sha256 $have, the record has $sum"
  done < <(jq -r '(.base_words[]?, .first_stage_results // empty, .bound_list // empty,
                   (.programs[]? | .inputs // [] | .[])) | [.file, .sha256] | @tsv' "$record")
  case $name in
    stage1)
      told=$(jq -r '.first_stage_results.lines // empty' "$record")
      have=$(lines_in "$dir/first_res.txt")
      [[ $have == "$told" ]] ||
        echo "first_res.txt does not match the record: $have lines, the record has ${told:-none}" ;;
    resultsort)
      have=$(bound_list_facts | jq -r '"\(.pairs) pairs, largest 883y-3215x \(.largest_883y_minus_3215x)"')
      told=$(jq -r '.bound_list // {} | "\(.pairs) pairs, largest 883y-3215x \(.largest_883y_minus_3215x)"' "$record")
      [[ $have == "$told" ]] || echo "fres.txt does not match the record: $have, the record has $told" ;;
    seed-*)
      jq -r --arg name "$name" '.bound_list.sha256 as $bound
        | ([.base_words[]? | {key: .file, value: .sha256}] | from_entries) as $bases
        | .programs[]? | select(.name == $name) | .inputs[]? | (.file | sub("^[^/]*/"; "")) as $copy
        | if $copy == "fres.txt" then (if .sha256 != $bound then "it ran under another fres.txt than the record'"'"'s" else empty end)
          elif .sha256 != $bases[$copy] then "it ran on another \($copy) than the record'"'"'s" else empty end' "$record"
      have=$(cat "$state/$name.save1-sha256" 2>/dev/null)
      told=$(jq -r --arg name "$name" '.programs[]? | select(.name == $name) | .save1_sha256_as_made // empty' "$record")
      [[ $have == "$told" ]] ||
        echo "its save1.txt as made does not match the record: sha256 ${have:-none}, the record has ${told:-none}" ;;
  esac
  told=$(jq -r --arg name "$name" '.programs[]? | select(.name == $name) | .outcome' "$record")
  [[ $told == "$(outcome_of "$name")" ]] ||
    echo "its outcome in the record is ${told:-missing}, in .chain/$name.outcome $(outcome_shown "$name")"
}

# The lines given, each once, joined with "; ".
joined() { awk '!seen[$0]++ { printf "%s%s", n++ ? "; " : "", $0 }'; }

# verdict NAME PROBLEM: NAME's line of the cross-check, "agrees" when PROBLEM is empty.
verdict() {
  if [[ -z $2 ]]; then printf '%-14s agrees' "$1"
  else printf '%-14s DIFFERS: %s' "$1" "$2"
  fi
}

# The chain has ended: the first stage and resultsort normally, every seed in some way other
# than by an interruption.
chain_ended() {
  local name o
  for name in basecheck stage1 resultsort "${seeds[@]/#/seed-}"; do
    o=$(outcome_of "$name")
    if [[ -z $o || $o == interrupted || ( $name != seed-* && $o != "normal end" ) ]]; then
      echo "run-chain: the chain in $dir has not ended ($name: ${o:-not run})" >&2
      return 1
    fi
  done
}

# The scratch directory of a cross-check, made anew: the base words and the first stage's
# start as the chain had it.
prepare_scratch() {
  local scratch=$1 r
  rm -rf "$scratch" && mkdir -p "$scratch/.chain" || return 1
  for r in 1 2 3 4; do cp "$dir/basicword$r.txt" "$scratch/" || return 1; done
  cp "$state/$START_SAVE" "$scratch/${CHECKPOINT[stage1]}" && cp "$state/$START_RESULTS" "$scratch/first_res.txt"
}

# run-chain --cross-check DIR: the second opinion on an ended chain. First every digest and
# count of the chain's record must match the files on disk (record_problems). Then in the
# scratch directory DIR/.chain/cross-check, a chain directory of its own, the first stage is
# rerun with --plain-index from the copy of its start, then resultsort, then every seed with
# --plain-index, one after another on every core. The chain's result list must be the rerun's
# with only repeats added (list_problem), the bound lists equal byte for byte, each seed made
# alike and each program must end as it ended in the chain. Prints one line per program, records
# "agrees" or the programs that differ in DIR/.chain/cross-check.outcome, and exits with 0 when
# everything agrees, 1 otherwise (2: the chain has not ended, or its start or record was not
# kept).
cross_check() {
  local chain_dir=$dir chain_state=$state scratch="$state/cross-check" name problem seed
  chain_ended || exit 2
  if [[ ! -e $state/$START_SAVE ]]; then
    echo "run-chain: $state holds no copy of the first stage's start (the chain began before the driver kept one)" >&2
    exit 2
  fi
  if [[ ! -f $dir/chain-record.json ]]; then
    echo "run-chain: $dir holds no chain-record.json to check the files against (run-chain $dir writes it)" >&2
    exit 2
  fi
  local -A found=()
  for name in stage1 resultsort "${seeds[@]/#/seed-}"; do
    found[$name]=$(record_problems "$name" | joined)
  done
  prepare_scratch "$scratch" || { echo "run-chain: cannot prepare $scratch" >&2; exit 2; }
  # the scratch directory is a chain directory of its own: its --status sees this driver
  # shellcheck disable=SC2015  # a failure of any of the three is the one told
  exec 8>"$scratch/.chain/lock" && flock -n 8 && put "$scratch/.chain/driver.pid" "$$ 8 cross-check-of"$'\n' ||
    { echo "run-chain: cannot lock $scratch" >&2; exit 2; }
  say "cross-check: the first stage and ${#seeds[@]} seeds again with the plain square detector, in $scratch"
  index_option=(--plain-index)
  seeds_at_once=1
  seed_threads=$threads
  ((threads > 0)) && seed_jobs_note=", on $seed_threads threads"
  dir=$scratch
  state="$scratch/.chain"
  run_stage1 && run_resultsort && run_seeds
  local -a lines=()
  if ! ended_normally stage1; then problem="it ended with: $(outcome_shown stage1)"
  else problem=$(list_problem "$chain_dir/first_res.txt" "$dir/first_res.txt")
  fi
  lines+=("$(verdict stage1 "$(printf '%s\n' "${found[stage1]}" "$problem" | grep . | joined)")")
  problem=""
  if ! ended_normally resultsort; then problem="it ended with: $(outcome_shown resultsort)"
  elif ! cmp -s "$dir/fres.txt" "$chain_dir/fres.txt"; then problem="another fres.txt"
  fi
  lines+=("$(verdict resultsort "$(printf '%s\n' "${found[resultsort]}" "$problem" | grep . | joined)")")
  for seed in "${seeds[@]}"; do
    name="seed-$seed"
    problem=$({
      echo "${found[$name]}"
      [[ $(outcome_of "$name") == "$(cat "$chain_state/$name.outcome")" ]] ||
        echo "it ended with: $(outcome_shown "$name"), in the chain with: $(cat "$chain_state/$name.outcome")"
      cmp -s "$state/$name.save1-sha256" "$chain_state/$name.save1-sha256" ||
        echo "its seed as seedmake makes it now is not the one of the chain"
    } | grep . | joined)
    lines+=("$(verdict "$name" "$problem")")
  done
  dir=$chain_dir
  state=$chain_state
  printf '\n'
  printf '%s\n' "${lines[@]}"
  local differing
  differing=$(printf '%s\n' "${lines[@]}" | awk '$2 == "DIFFERS:" {print $1}' | paste -sd ' ')
  local outcome="agrees"
  [[ -n $differing ]] && outcome="DIFFERS: $differing"
  record cross-check "$outcome"
  keep_opinion cross-check "$outcome" "plain square index" stage1 resultsort "${seeds[@]/#/seed-}"
  under_record_lock add_opinions_to_record
  cross_check_line
  [[ -z $differing ]]
  exit $?
}
