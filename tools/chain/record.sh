# shellcheck shell=bash disable=SC2034,SC2154
# (a part of tools/run-chain, which sources it: the globals set and read here are the driver's,
# and tools/lint.sh checks their use across the parts, on the driver read as one file)
# run-chain: the record of a finished chain, DIR/chain-record.json.

# The bound list "fres.txt" as the second stage reads it (told by chainfacts): its pairs, and
# the largest 883 y - 3215 x of them, as a JSON object.
bound_list_facts() {
  local -A facts=()
  facts_of bound-list "$dir/fres.txt"
  jq -n -c --arg pairs "${facts[pairs]:-0}" --arg largest "${facts[largest_883y_minus_3215x]:-}" \
    '{pairs: ($pairs | tonumber)}
     + (if $largest != "" then {largest_883y_minus_3215x: ($largest | tonumber)} else {} end)'
}

# One program's entry: name, outcome, run time (when recorded), the files it read with their
# digests as it started (when kept: not for an outcome of an older driver or written by hand),
# for a seed the digest of its "save1.txt" as seedmake made it (kept when it was made) and, for
# an explorer (stage1, a seed), the steps of its whole search when its kept end file counts
# them (a line "steps N").
program_entry() {
  local name=$1 made kept=false lines="" steps=""
  made=$(text_of "$state/$name.save1-sha256")
  [[ -f $state/$name.inputs ]] && kept=true lines=$(text_of "$state/$name.inputs")
  [[ ($name == stage1 || $name == seed-*) && -f $state/$name.end ]] &&
    steps=$(sed -n 's/^steps \([0-9][0-9]*\)$/\1/p' "$state/$name.end" | tail -n 1)
  jq -n --arg name "$name" --arg outcome "$(outcome_of "$name")" \
    --arg seconds "$(text_of "$state/$name.seconds")" --arg made "$made" \
    --argjson kept "$kept" --arg lines "$lines" --arg steps "$steps" \
    '(if $kept then $lines | split("\n")
         | map(capture("^(?<sha256>[0-9a-f]+|missing)  (?<file>.*)$") | {file, sha256})
      else null end) as $inputs
     | {name: $name, outcome: $outcome}
     + (if $seconds | test("^[0-9]+$") then {run_seconds: ($seconds | tonumber)} else {} end)
     + (if $inputs then {inputs: $inputs} else {} end)
     + (if $made != "" then {save1_sha256_as_made: $made} else {} end)
     + (if $steps != "" then {steps: ($steps | tonumber)} else {} end)'
}

# Written once every program of the chain (basecheck, stage1, resultsort and the chain's seeds,
# chain_seeds) has an outcome of this run's kind (none interrupted), replaced whole. It is
# whole, or says what it lacks: "complete" is true only when every one of them ended normally
# on the files on disk, and "lacking" names the others with how they stand. Seeds run that are
# not the chain's are kept apart, in "other_seeds". The cross-check is as it stands now
# (cross_check_facts). Prints where it is; false, with a message, when it cannot be written.
write_record() { under_record_lock write_record_now; }

write_record_now() {
  local name r record="$dir/chain-record.json" shown
  local -a names=(basecheck stage1 resultsort) others=() lacking=()
  mapfile -t -O 3 names < <(chain_seeds | sed 's/^/seed-/')
  mapfile -t others < <(other_seeds | sed 's/^/seed-/')
  for name in "${names[@]}"; do
    [[ -n $(outcome_of "$name") && $(outcome_of "$name") != interrupted ]] || return 0
    ended_bound "$name" || lacking+=("$(jq -n -c --arg name "$name" --arg state "$(outcome_shown "$name")" \
                                          '{name: $name, state: $state}')")
  done
  local bases="" programs="" other="" bound=null
  for r in 1 2 3 4; do
    bases+=$(jq -n --arg f "basicword$r.txt" --arg d "$(digest "$dir/basicword$r.txt")" \
               '{file: $f, sha256: $d}')
  done
  for name in "${names[@]}"; do programs+=$(program_entry "$name"); done
  for name in "${others[@]}"; do other+=$(program_entry "$name"); done
  local first=null
  [[ -f $dir/first_res.txt ]] &&
    first=$(jq -n --arg d "$(digest "$dir/first_res.txt")" --argjson n "$(lines_in "$dir/first_res.txt")" \
              '{file: "first_res.txt", sha256: $d, lines: $n}')
  [[ -f $dir/fres.txt ]] &&
    bound=$(jq -n --arg d "$(digest "$dir/fres.txt")" --argjson facts "$(bound_list_facts)" \
              '{file: "fres.txt", sha256: $d} + $facts')
  local temporary="$record.tmp-$BASHPID"
  if jq -n --arg host "$(hostname)" --arg date "$(date -u '+%FT%TZ')" --arg dir "$dir" \
    --argjson bases "$(jq -s . <<<"$bases")" --argjson first "$first" --argjson bound "$bound" \
    --argjson programs "$(jq -s . <<<"$programs")" --argjson other "$(jq -s . <<<"$other")" \
    --argjson lacking "$(jq -s . <<<"${lacking[*]}")" --argjson build "$(build_facts)" \
    --argjson cross "$(opinion_facts cross-check)" --argjson recheck "$(opinion_facts recheck)" \
    '{directory: $dir, host: $host, date: $date, complete: ($lacking | length == 0)}
     + (if ($lacking | length) > 0 then {lacking: $lacking} else {} end)
     + {base_words: $bases}
     + (if $first then {first_stage_results: $first} else {} end)
     + (if $bound then {bound_list: $bound} else {} end)
     + {programs: $programs}
     + (if ($other | length) > 0 then {other_seeds: $other} else {} end)
     + (if $build then {build: $build} else {} end)
     + (if $cross then {cross_check: $cross} else {} end)
     + (if $recheck then {recheck: $recheck} else {} end)' 2>/dev/null >"$temporary" &&
    sync "$temporary" 2>/dev/null && mv -f "$temporary" "$record" 2>/dev/null; then
    if ((${#lacking[@]})); then
      say "record of the chain: $record (not complete: ${#lacking[@]} of ${#names[@]} programs have not ended normally)"
    else
      say "record of the chain: $record"
    fi
    return 0
  fi
  rm -f "$temporary"
  say "cannot write the record of the chain $record (the disk full, or the directory not writable?)"
  return 1
}

# ---- the cross-check as it stands: .chain/cross-check.json ----
#
# A cross-check keeps what it vouched for: each program it rechecked with the fingerprint of
# that program's outcome, inputs and outputs in .chain as they were. It vouches for a program
# only while that fingerprint is unchanged: a program that runs again (or whose files change
# its outcome) is no longer vouched for. The chain's programs it did not recheck are named.
# The record and --status both tell it from here.

# The fingerprint of NAME's outcome in .chain: the SHA-256 of its outcome, inputs, outputs and
# runs (a run more changes it, whatever it ended with).
outcome_fingerprint() {
  local name=$1 f
  for f in outcome inputs outputs runs; do
    printf '%s:' "$f"
    text_of "$state/$name.$f"
  done | sha256sum | cut -d' ' -f1
}

# The facts of a second opinion (KIND: cross-check or recheck, kept in .chain/KIND.json) as a
# JSON object, null when none was run: its outcome, date and detector, the programs it
# rechecked, those of the chain it did not, and those for which it no longer stands; "stands" is
# true when it agreed, rechecked every program of the chain and still vouches for each.
opinion_facts() {
  local file="$state/$1.json" name
  [[ -f $file ]] || { echo null; return; }
  local -a chain=(basecheck stage1 resultsort) rechecked=() stale=() missed=()
  mapfile -t -O 3 chain < <(chain_seeds | sed 's/^/seed-/')
  local -A vouched=()
  while IFS=$'\t' read -r name print; do
    [[ -n $name ]] && vouched[$name]=$print
  done < <(jq -r '.programs[]? | [.name, .fingerprint] | @tsv' "$file" 2>/dev/null)
  for name in "${chain[@]}"; do
    if [[ -z ${vouched[$name]:-} ]]; then
      [[ $name == basecheck && $1 == cross-check ]] || missed+=("$name")
    else
      rechecked+=("$name")
      [[ ${vouched[$name]} == "$(outcome_fingerprint "$name")" ]] || stale+=("$name")
    fi
  done
  jq -c --argjson rechecked "$(jq -n -c '$ARGS.positional' --args "${rechecked[@]}")" \
    --argjson missed "$(jq -n -c '$ARGS.positional' --args "${missed[@]}")" \
    --argjson stale "$(jq -n -c '$ARGS.positional' --args "${stale[@]}")" \
    '{outcome, date, detector, rechecked: $rechecked, not_rechecked: $missed,
      no_longer_vouched_for: $stale,
      stands: (.outcome == "agrees" and ($missed | length) == 0 and ($stale | length) == 0)}' \
    "$file" 2>/dev/null || echo null
}

cross_check_facts() { opinion_facts cross-check; }

# The line of a second opinion (KIND) for --status and the driver, from opinion_facts.
opinion_line() {
  jq -r --arg kind "$1" 'if . == null then empty else
      "\($kind): \(.outcome) (\(.date), \(.detector))"
      + (if (.not_rechecked | length) > 0 then "; not rechecked: \(.not_rechecked | join(", "))" else "" end)
      + (if (.no_longer_vouched_for | length) > 0
         then "; no longer stands for \(.no_longer_vouched_for | join(", ")) (ran again since)" else "" end)
    end' <<<"$(opinion_facts "$1")"
}

cross_check_line() { opinion_line cross-check; }

# keep_opinion KIND OUTCOME DETECTOR NAME ...: what a second opinion vouched for, in
# .chain/KIND.json (see opinion_facts).
keep_opinion() {
  local kind=$1 outcome=$2 detector=$3 name programs=""
  shift 3
  for name; do
    programs+=$(jq -n -c --arg name "$name" --arg print "$(outcome_fingerprint "$name")" \
                  '{name: $name, fingerprint: $print}')
  done
  put "$state/$kind.json" "$(jq -n --arg outcome "$outcome" --arg date "$(date -u '+%FT%TZ')" \
    --arg detector "$detector" --argjson programs "$(jq -s . <<<"$programs")" \
    '{outcome: $outcome, date: $date, detector: $detector, programs: $programs}')"$'\n'
}

# The chain record, once it exists, gets the second opinions as they stand, replaced whole; the
# rest of the record is the driver's and stays as it is.
add_opinions_to_record() {
  local record="$dir/chain-record.json" temporary
  [[ -f $record ]] || return 0
  temporary="$record.tmp-$BASHPID"
  # shellcheck disable=SC2015  # a failure of any step is the one told
  jq --argjson cross "$(opinion_facts cross-check)" --argjson recheck "$(opinion_facts recheck)" \
    '. + (if $cross then {cross_check: $cross} else {} end)
       + (if $recheck then {recheck: $recheck} else {} end)' "$record" 2>/dev/null \
    >"$temporary" && sync "$temporary" 2>/dev/null && mv -f "$temporary" "$record" 2>/dev/null ||
    { rm -f "$temporary"; say "cannot add the second opinions to $record"; return 1; }
}
