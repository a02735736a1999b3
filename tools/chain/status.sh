# shellcheck shell=bash disable=SC2034,SC2154
# (a part of tools/run-chain, which sources it: the globals set and read here are the driver's,
# and tools/lint.sh checks their use across the parts, on the driver read as one file)
# run-chain --status [--json] DIR [I-J ...]: where a run stands, read only.

# A checkpoint not replaced for this long while its program runs is named (the explorers save
# every 30 s).
STALE_SECONDS=${RUN_CHAIN_STALE:-120}

# A run on another host is running while its watcher's heartbeat (the time of change of its
# NAME.running, refreshed every HEARTBEAT_SECONDS) is at most this old; beyond it the run
# shows no sign of life and is not counted as running. Six heartbeats: a busy file server or
# a watcher that waited on a slow disk is not taken for a lost host.
ALIVE_SECONDS=${RUN_CHAIN_ALIVE:-30}

# The table's columns: 100 characters in all.
ROW_FORMAT='%-10s %-29s %11s %11s %6s %7s %8s %s'

# One row of the table (appended to the array `table`), its JSON object (to `rows`, with
# --json), and its warnings in the array `warnings`: NAME, its working directory and, for an
# explorer, "explorer" (its checkpoint or parallel state is looked at).
status_row() {
  local name=$1 workdir=$2 explorer=${3:-} outcome shown facts search="-" length="-"
  local results="-" seconds="-" checkpoint since age joined parts reason how pid now tasks=""
  local longest="-" shortest="-" seen="-" epoch="-" full line host="" life="" stamp=""
  # the watcher's file first, then the outcome: a watcher records the outcome before it
  # removes its file, so a run that ends meanwhile is found ended (a file of processes that
  # have gone, and gone itself by now, was the run that just ended)
  read -r how pid since < <(run_state "$name")
  [[ $how == gone && ! -e $state/$name.running ]] && how=""
  # a run on another host: its processes cannot be looked at from here, its heartbeat can
  if [[ $how == elsewhere ]]; then
    host=$pid pid=$since since=""
    read_clock
    if read -r life stamp < <(sign_of_life "$name"); then
      ((life > ALIVE_SECONDS)) && how=lifeless
    else
      how=""  # its file has gone: the run has just ended
    fi
  fi
  outcome=$(outcome_of "$name")
  checkpoint=""
  if [[ -n $explorer ]]; then
    local saved=""
    read -r saved search length tasks < <(save_facts "$name" "$workdir")
    [[ $search =~ ^[0-9]+$ ]] && search=$((search / 1000)) || search="-"
    [[ -n $length ]] || length="-"
    [[ $tasks == - ]] && tasks=""
    [[ -n $saved ]] && checkpoint="$workdir/$saved"
  fi
  [[ -z $how && -e $state/$name.running ]] && how=watched  # claimed meanwhile
  if [[ $how == running || $how == watched || $how == elsewhere ]]; then
    case $how in
      running) shown="running, pid $pid" ;;
      watched) shown="running (starting or ending)" ;;
      elsewhere) shown="running on $host, pid $pid, last sign of life $life s ago" ;;
    esac
    remaining+=("$name (running)")
    if [[ $how == running && -n $checkpoint && -e $checkpoint ]]; then
      # a program resumed from an old checkpoint has had no time to save yet
      printf -v now '%(%s)T' -1
      # (a parallel state is removed at the run's normal end: it may be gone by now)
      age=$(stat -c %Y "$checkpoint" 2>/dev/null)
      [[ $age =~ ^[0-9]+$ ]] && age=$((now - age)) || age=0
      [[ $since =~ ^[0-9]+$ ]] && ((now - since < age)) && age=$((now - since))
      ((age > STALE_SECONDS)) &&
        warnings+=("$name is running but ${checkpoint##*/} has not changed for $(duration "$age") (it is replaced every 30 s)")
    fi
  else
    # Its watcher's file names processes that have gone; or, from a driver that kept no such
    # file, a log newer than the outcome: the latest run began after it and nobody recorded
    # its end (its watcher was killed with it).
    if [[ $how == lifeless ]]; then
      shown="no sign of life since $(date -d "@$stamp" '+%F %T') ($life s)"
      warnings+=("$name: no sign of life from its run on $host (pid $pid) for $(duration "$life") (its watcher there refreshes .chain/$name.running every $HEARTBEAT_SECONDS s; beyond $ALIVE_SECONDS s it is not counted as running): should $host or that run be gone, a rerun resumes it once nothing else of the chain runs")
    elif [[ $how == gone || ( -z $how && -f $state/$name.log &&
                             ( -z $outcome || $state/$name.outcome -ot $state/$name.log ) ) ]]; then
      shown="ended unrecorded"
      if lock_held "$state/lock"; then
        warnings+=("$name: its latest run ($(last_start "$name")) ended with nobody to record how; once nothing runs in $dir, a rerun resumes it")
      else
        warnings+=("$name: its latest run ($(last_start "$name")) ended with nobody to record how; a rerun resumes it")
      fi
    elif [[ -n $outcome ]] && reason=$(stale_reason "$name"); then
      shown="stale: $outcome"
      warnings+=("$name $reason: its outcome does not stand; the driver runs it again")
    else
      shown=${outcome:-not started}
      [[ $shown == interrupted ]] &&
        warnings+=("$name was interrupted: the same run-chain command again resumes it from its checkpoint")
    fi
    [[ $shown == "normal end" ]] || remaining+=("$name")
  fi
  # a parallel run removes its state at its normal end: what is left is the first checkpoint
  [[ $shown == "normal end" ]] && search="-" length="-" tasks=""
  [[ -n $tasks ]] && notes+=("$name goes on from a parallel run's state: $tasks tasks, longest $length")
  if [[ $name == stage1 ]]; then
    read -r joined parts < <(stage1_results)
    results=$((joined + parts))
    if ((parts > 0)); then
      notes+=("stage1's $results result lines: $joined in first_res.txt, $parts in ${PARTS[stage1]}/ not yet joined")
    elif ((results > 0)); then
      notes+=("stage1's $results result lines in first_res.txt")
    fi
  fi
  [[ -f $state/$name.seconds ]] && seconds=$(seconds_of "$name")
  read -r longest shortest epoch < <(last_progress "$name")
  if [[ -z $longest ]]; then longest="-" shortest="-" epoch="-"
  elif [[ $epoch == - ]]; then seen="unknown"
  else seen=$(date -d "@$epoch" '+%m-%d %H:%M')
  fi
  # the state column holds 29 characters: a longer state is cut there and told whole below
  full=$shown
  if ((${#shown} > 29)); then
    shown="${shown:0:26}..."
    notes+=("$name: $full")
  fi
  # shellcheck disable=SC2059,SC2015  # the format is the constant ROW_FORMAT; echo - cannot fail
  printf -v line "$ROW_FORMAT" "$name" "$shown" \
    "$([[ $seconds == - ]] && echo - || duration "$seconds")" \
    "$([[ $search == - ]] && echo - || duration "$search")" "$length" "$longest" "$shortest" "$seen"
  table+=("$line")
  ((json)) && rows+=("$(jq -n -c --arg name "$name" --arg state "$full" --arg outcome "$outcome" \
    --arg how "$how" --arg pid "$pid" --arg host "$host" --arg life "$life" \
    --arg seconds "$seconds" --arg search "$search" \
    --arg length "$length" --arg tasks "$tasks" --arg longest "$longest" --arg shortest "$shortest" \
    --arg epoch "$epoch" --arg results "$results" '
    def num: if test("^-?[0-9]+$") then tonumber else null end;
    {name: $name, state: $state, running: ($state | startswith("running")),
     outcome: (if $outcome == "" then null else $outcome end),
     pid: (if $how == "running" then ($pid | num) else null end),
     run_seconds: ($seconds | num), search_seconds: ($search | num), length: ($length | num)}
    + (if $host != "" then {elsewhere: {host: $host, pid: ($pid | num),
                                        sign_of_life_seconds: ($life | num)}} else {} end)
    + (if $tasks != "" then {tasks: ($tasks | num)} else {} end)
    + {progress: (if $longest == "-" then null
                  else {longest: ($longest | num), shortest: ($shortest | num), seen: ($epoch | num)} end)}
    + (if $results != "-" then {result_lines: ($results | num)} else {} end)')")
  return 0
}

# "AGE STAMP" of the heartbeat of NAME's run: STAMP the time of change of its NAME.running
# (seconds since 1970), AGE its seconds before now; false when the file has gone.
#
# The time is the file system's: on a shared one the server stamps the file as the watcher
# touches it, and the hosts' clocks may differ from the server's and from each other's. So
# now is the stamp of a file made here, in the same directory, just now (read_clock), and no
# two clocks are compared; where nothing can be made there, this host's clock stands in.
sign_of_life() {
  local file="$state/$1.running" stamp
  # opening the file makes a client of a network file system ask the server for its times
  # anew, instead of those it holds from an earlier look
  read -r _ 2>/dev/null <"$file" || return 1
  stamp=$(stat -c %Y "$file" 2>/dev/null) && [[ $stamp =~ ^[0-9]+$ ]] || return 1
  echo "$((clock_now > stamp ? clock_now - stamp : 0)) $stamp"
}

# The file system's time now, into `clock_now` (once per --status, before sign_of_life): the
# time of change of a file made in DIR/.chain and removed at once (touch with no time given:
# the server's clock on a network file system), else this host's clock, said in a note.
clock_now=""
read_clock() {
  [[ -n $clock_now ]] && return 0
  local probe stamp=""
  if probe=$(mktemp "$state/.clock-XXXXXX" 2>/dev/null); then
    touch -c "$probe" 2>/dev/null && stamp=$(stat -c %Y "$probe" 2>/dev/null)
    rm -f "$probe"
  fi
  if [[ $stamp =~ ^[0-9]+$ ]]; then
    clock_now=$stamp
  else
    printf -v clock_now '%(%s)T' -1
    notes+=("nothing can be made in $state from here: the signs of life of runs on other hosts are timed by this host's clock")
  fi
}

# The seeds to show: those named, else the chain's (chain_seeds).
status_seeds() {
  if (($#)); then printf '%s\n' "$@"; return; fi
  chain_seeds
}

# The line of the cross-check, when one runs or has been run in DIR: what runs of it now (from
# its watchers' files in its scratch directory), else its recorded outcome.
cross_check_state() {
  local scratch="$state/cross-check" name how busy=""
  local what=""
  read -r _ _ what 2>/dev/null <"$state/driver.pid"
  if [[ $what == cross-check ]] && lock_held "$state/lock"; then
    for name in "$scratch"/.chain/*.running; do
      [[ -e $name ]] || continue
      name=${name##*/}; name=${name%.running}
      how=$(state="$scratch/.chain" run_state "$name")
      [[ $how == running* || $how == watched ]] && busy+=", $name"
    done
    echo "cross-check: running in $scratch${busy:+ (now ${busy:2})}; its table: run-chain --status $scratch"
  elif [[ -f $state/cross-check.json ]]; then
    cross_check_line
  elif [[ -f $state/cross-check.outcome ]]; then
    echo "cross-check: $(outcome_of cross-check) (the latest, in $scratch; of an older driver, which kept no scope)"
  fi
}

# Exit status of --status: 0 every program ended normally (nothing runs), 1 something runs
# (the driver, a program under its watcher, a cross-check), 3 nothing runs and a program has
# not ended normally (stopped, interrupted, ended unrecorded, stale, not started, a run on
# another host with no sign of life: the driver has more to do), 2 not a chain directory (no such directory, or no base words in it) or a
# wrong call.
# The lines below the status table, folded at blanks to 100 columns; a line's continuation is
# indented by two blanks (a single word longer than that stays whole).
wrap_prose() {
  awk -v width=100 '{
    line = ""; n = split($0, words, " ")
    for (i = 1; i <= n; i++) {
      longer = line == "" ? words[i] : line " " words[i]
      if (length(longer) > width && line != "" && line != "  ") { print line; line = "  " words[i] }
      else line = longer
    }
    print line
  }'
}

status_main() {
  local json=0
  [[ ${1:-} == --json ]] && { json=1; shift; }
  dir_argument "${1:-}" && shift
  [[ $# -ge 1 ]] || usage
  resolve_dir "$1"
  shift
  local seed line r driver cross answer
  for seed in "$@"; do [[ $seed =~ ^[1-4]-[1-4]$ ]] || usage; done
  for r in 1 2 3 4; do
    [[ -f $dir/basicword$r.txt ]] ||
      { echo "run-chain: $dir is not a chain directory (basicword$r.txt is missing)" >&2; exit 2; }
  done
  state="$dir/.chain"
  local -a warnings=() remaining=() notes=() shown rows=() table=()
  mapfile -t shown < <(status_seeds "$@")
  driver=$(driver_state)
  status_row basecheck "$dir"
  status_row stage1 "$dir" explorer
  status_row resultsort "$dir"
  for seed in "${shown[@]}"; do
    status_row "seed-$seed" "$dir/seed-$seed" explorer
  done
  # seeds run that are not the chain's: shown apart, below, and not counted
  local -a counted=("${remaining[@]}") apart=()
  (($#)) || mapfile -t apart < <(other_seeds)
  for seed in "${apart[@]}"; do
    status_row "seed-$seed" "$dir/seed-$seed" explorer
  done
  ((${#apart[@]})) &&
    notes+=("not the chain's seeds, shown apart and not counted: ${apart[*]} (a seed runs in the chain only when its base words can stand next to each other)")
  remaining=("${counted[@]}")
  cross=$(cross_check_state)
  local recheck
  recheck=$(opinion_line recheck)
  if [[ $driver == "driver: running"* || ${remaining[*]} == *"(running)"* ]]; then answer=1
  elif ((${#remaining[@]})); then answer=3
  else answer=0
  fi
  if ((json)); then
    printf '%s\n' "${rows[@]}" | jq -s --arg dir "$dir" --arg date "$(date '+%FT%T%z')" \
      --arg driver "${driver#driver: }" --arg cross "${cross#cross-check: }" \
      --arg recheck "${recheck#recheck: }" \
      --argjson notes "$(jq -n -c '$ARGS.positional' --args "${notes[@]}")" \
      --argjson warnings "$(jq -n -c '$ARGS.positional' --args "${warnings[@]}")" \
      --argjson answer "$answer" \
      '{directory: $dir, date: $date, driver: $driver, programs: ., notes: $notes,
        warnings: $warnings, cross_check: (if $cross == "" then null else $cross end),
        recheck: (if $recheck == "" then null else $recheck end),
        exit_status: $answer}'
    exit "$answer"
  fi
  echo "run-chain status of $dir at $(date '+%F %T')"
  echo "$driver"
  echo
  printf '%72s%s\n' "" "---- last progress line ----"
  # shellcheck disable=SC2059  # the constant ROW_FORMAT
  printf "$ROW_FORMAT\n" program state "run time" searched length longest shortest "seen at"
  printf '%s\n' "${table[@]}"
  echo
  {
    for line in "${notes[@]}" "${warnings[@]/#/warning: }"; do echo "$line"; done
    [[ -n $cross ]] && echo "$cross"
    [[ -n $recheck ]] && echo "$recheck"
    if ((${#remaining[@]})); then
      line=$(printf ', %s' "${remaining[@]}")
      echo "remaining: ${#remaining[@]} of $((3 + ${#shown[@]})) programs not ended normally: ${line:2}"
    else
      echo "remaining: nothing, every program ended normally"
    fi
  } | wrap_prose
  exit "$answer"
}
