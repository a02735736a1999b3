# shellcheck shell=bash disable=SC2034,SC2154
# (a part of tools/run-chain, which sources it: the globals set and read here are the driver's,
# and `shellcheck -x tools/run-chain` checks their use across the parts)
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
# digests as it started (when kept: not for an outcome of an older driver or written by hand)
# and, for a seed, the digest of its "save1.txt" as seedmake made it (kept when it was made).
program_entry() {
  local name=$1 made kept=false lines=""
  made=$(text_of "$state/$name.save1-sha256")
  [[ -f $state/$name.inputs ]] && kept=true lines=$(text_of "$state/$name.inputs")
  jq -n --arg name "$name" --arg outcome "$(outcome_of "$name")" \
    --arg seconds "$(text_of "$state/$name.seconds")" --arg made "$made" \
    --argjson kept "$kept" --arg lines "$lines" \
    '(if $kept then $lines | split("\n")
         | map(capture("^(?<sha256>[0-9a-f]+|missing)  (?<file>.*)$") | {file, sha256})
      else null end) as $inputs
     | {name: $name, outcome: $outcome}
     + (if $seconds | test("^[0-9]+$") then {run_seconds: ($seconds | tonumber)} else {} end)
     + (if $inputs then {inputs: $inputs} else {} end)
     + (if $made != "" then {save1_sha256_as_made: $made} else {} end)'
}

# Written once every program has an outcome of this run's kind (none interrupted), each
# obtained on the files on disk (none stale), replaced whole. Prints where it is.
write_record() { under_record_lock write_record_now; }

write_record_now() {
  local name r record="$dir/chain-record.json"
  local -a names=(basecheck stage1 resultsort "${seeds[@]/#/seed-}")
  for name in "${names[@]}"; do
    [[ -n $(outcome_of "$name") && $(outcome_of "$name") != interrupted ]] || return 0
    stale_reason "$name" >/dev/null && return 0
  done
  local bases="" programs="" bound=null
  for r in 1 2 3 4; do
    bases+=$(jq -n --arg f "basicword$r.txt" --arg d "$(digest "$dir/basicword$r.txt")" \
               '{file: $f, sha256: $d}')
  done
  for name in "${names[@]}"; do programs+=$(program_entry "$name"); done
  local first=null
  [[ -f $dir/first_res.txt ]] &&
    first=$(jq -n --arg d "$(digest "$dir/first_res.txt")" --argjson n "$(lines_in "$dir/first_res.txt")" \
              '{file: "first_res.txt", sha256: $d, lines: $n}')
  [[ -f $dir/fres.txt ]] &&
    bound=$(jq -n --arg d "$(digest "$dir/fres.txt")" --argjson facts "$(bound_list_facts)" \
              '{file: "fres.txt", sha256: $d} + $facts')
  local temporary="$record.tmp-$BASHPID" cross=null
  # A record still there was written on the same outcomes and files (any program's new start
  # removes it): its cross-check still holds for them.
  [[ -f $record ]] && cross=$(jq -c '.cross_check // null' "$record" 2>/dev/null)
  [[ -n $cross ]] || cross=null
  jq -n --arg host "$(hostname)" --arg date "$(date -u '+%FT%TZ')" --arg dir "$dir" \
    --argjson bases "$(jq -s . <<<"$bases")" --argjson first "$first" --argjson bound "$bound" \
    --argjson programs "$(jq -s . <<<"$programs")" --argjson build "$(build_facts)" \
    --argjson cross "$cross" \
    '{directory: $dir, host: $host, date: $date, base_words: $bases}
     + (if $first then {first_stage_results: $first} else {} end)
     + (if $bound then {bound_list: $bound} else {} end)
     + {programs: $programs}
     + (if $build then {build: $build} else {} end)
     + (if $cross then {cross_check: $cross} else {} end)' >"$temporary" &&
    sync "$temporary" && mv -f "$temporary" "$record" &&
    say "record of the chain: $record"
}
