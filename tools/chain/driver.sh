# shellcheck shell=bash disable=SC2034,SC2154
# (a part of tools/run-chain, which sources it: the globals set and read here are the driver's,
# and tools/lint.sh checks their use across the parts, on the driver read as one file)
# run-chain: the driver and its watchers: each program of the chain run under a watcher of its
# own, its console read, its end judged and recorded.

# The command line of step NAME, in the array `command`. Every step's command is built here.
# The explorers get `index_option` too: --plain-index in a cross-check; a seed's MPI job its
# share of the allocation (`seed_share`, see share_allocation).
step_command() {
  local -a jobs=()
  case $1 in
    basecheck | resultsort) command=("${PROGRAM[$1]}") ;;
    stage1 | seed-*) if ((${#mpi_launcher[@]})); then
        local program=${MPI_NAME[$(explorer_of "$1")]}
        local -a share=()
        [[ $1 == seed-* ]] && share=("${seed_share[@]}")
        command=("${mpi_launcher[@]}" "${share[@]}" "${PROGRAM[$program]}" "${index_option[@]}")
        return
      fi ;;&
    stage1)
      ((threads > 0)) && jobs=(--jobs "$threads")
      command=("${PROGRAM[stage1]}" "${jobs[@]}" "${index_option[@]}") ;;
    seed-*)
      ((threads > 0)) && jobs=(--jobs "$seed_threads")
      command=("${PROGRAM[stage2]}" "${jobs[@]}" "${index_option[@]}") ;;
  esac
}

# PID and every process below it, one a line: a program and what it started (an MPI
# launcher's daemons and ranks), read while they are still its descendants.
process_tree() {
  ps -A -o pid=,ppid= 2>/dev/null | awk -v root="$1" '{ parent[$1] = $2 }
    END { tree[root] = 1; print root
          do { grown = 0
               for (p in parent) if (!(p in tree) && (parent[p] in tree)) { tree[p] = 1; print p; grown = 1 }
          } while (grown) }'
}

# True while one of the processes runs (a zombie has ended: only its parent's wait is left).
any_alive() {
  local pid stat
  for pid in "$@"; do
    read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
    stat=${stat##*) }
    [[ ${stat%% *} == Z ]] || return 0
  done
  return 1
}

# Ends a program and everything it started, its processes kept in the array `ended` for
# wait_ended: SIGNAL to each (KILL at once; TERM, then KILL to those still there after the
# grace time).
end_program() {
  local i
  mapfile -t ended < <(process_tree "$1")
  kill "-${2:-TERM}" "${ended[@]}" 2>/dev/null
  [[ ${2:-TERM} == KILL ]] && return 0
  for ((i = 0; i < GRACE_SECONDS * 10; i++)); do
    any_alive "${ended[@]}" || return 0
    sleep 0.1
  done
  kill -KILL "${ended[@]}" 2>/dev/null
}

# Waits until every process of `ended` is gone (a launcher's ranks may end after it).
wait_ended() {
  local i
  for ((i = 0; i < GRACE_SECONDS * 10; i++)); do
    any_alive "${ended[@]}" || return 0
    sleep 0.1
  done
  kill -KILL "${ended[@]}" 2>/dev/null
  while any_alive "${ended[@]}"; do sleep 0.1; done
}

# The exit status of a child. A trapped signal cuts `wait` short, so it waits again until the
# child is gone; its stderr is dropped, which keeps bash's "Killed" notice off the console.
reap() {
  while kill -0 "$1" 2>/dev/null; do wait "$1" 2>/dev/null; done
  wait "$1" 2>/dev/null
}

# How this run of step NAME ended, from its exit status, the stop message and its console.
judge() {
  local name=$1 status=$2 message=$3 how=$4 console=$5 signal
  if [[ -n $message ]]; then echo "stopped: $message"
  elif [[ $how == interrupted ]]; then echo "interrupted"
  elif [[ $how == lost ]]; then echo "the MPI job lost a process: status 205"
  elif ((status == 0)); then
    if [[ $name == basecheck && $console != $'check1: ok\ncheck2: ok\ncheck3: ok' ]]; then
      echo "violations found"
    else echo "normal end"
    fi
  elif grep -q '^Runtime error' <<<"$console"; then echo "runtime error $status"
  # Open MPI's launcher ends a job whose process was lost (killed, or its host gone) with 205.
  elif ((${#mpi_launcher[@]})) && [[ $name == stage1 || $name == seed-* ]] && ((status == 205)); then
    echo "the MPI job lost a process: status $status"
  # A status above 128 is a signal's only where it names one: an MPI launcher that lost a rank
  # exits with 205, say, which is no signal.
  elif ((status > 128)) && signal=$(kill -l $((status - 128)) 2>/dev/null); then
    echo "killed by signal $signal"
  else echo "exit status $status"
  fi
}

# The watcher reads its program's console through the descriptor `logfd`, opened at the start
# of this run's part of NAME.log, the lines that have arrived since its last look, once a poll
# and without starting any process. Progress lines carry no time: each line of the form
# "<int> <int>" is appended to NAME.progress as "EPOCH LINE", with the time the watcher saw it
# (at most one poll late). The first stop message is kept in `seen_stop`; the time an MPI
# program said it ends the job for a lost rank, in `seen_lost`. An unfinished last
# line is kept in `pending` until its end arrives. NAME.progress only grows; a kill during an
# append leaves at most a cut last line, which no reader takes for a progress line.
read_console() {
  local LC_ALL=C line now="" batch="" m
  while IFS= read -r -u "$logfd" line; do
    line="$pending$line" pending=""
    line=${line%$'\r'}
    if [[ $line =~ $PROGRESS_LINE ]]; then
      [[ -n $now ]] || printf -v now '%(%s)T' -1
      batch+="$now $line"$'\n'
    elif [[ -z $seen_stop ]]; then
      for m in "${STOP_MESSAGES[@]}"; do [[ ${line//$'\r'/} == "$m" ]] && { seen_stop=$m; break; }; done
    fi
    if [[ -z $seen_lost ]] && ((${#mpi_launcher[@]})) && [[ $line =~ $LOST_RANK_LINE ]]; then
      seen_lost=$SECONDS
    fi
  done
  pending+=$line
  [[ -z $batch ]] || printf '%s' "$batch" >>"$state/$name.progress"
}

# watch NAME WORKDIR: runs step NAME in WORKDIR with its console appended to NAME.log and
# records how it ended and its time. A program that prints a stop message waits for ever: it
# is ended. An MPI launcher whose program said it ends the job for a lost rank is ended too
# once LOST_GRACE_SECONDS have passed: srun would wait for the lost node's tasks, which never
# answer. Runs in a watcher (start_watcher), whose SIGTERM sets `interrupted`.
watch() {
  local name=$1 workdir=$2 log="$state/$1.log"
  local -a command
  step_command "$name"
  if ((interrupted)); then record "$name" "interrupted"; return 1; fi
  printf -- '-- %(%F %T)T run-chain: %s starts --\n' -1 "$name" >>"$log"
  local from before started=$SECONDS noted=$SECONDS told=$SECONDS beat=$SECONDS pid message=""
  local how="" status
  local logfd sleepfd pending="" seen_stop="" seen_lost="" _
  local -a ended=()
  from=$(stat -c %s "$log")
  # this run's console begins at the end of the log as it is now
  exec {logfd}<"$log"
  while IFS= read -r -u "$logfd" _; do :; done
  # a pipe that nobody writes: a read of it with a time-out is the poll's pause, no process
  exec {sleepfd}<> <(:)
  before=$(seconds_of "$name")
  (cd "$workdir" && exec "${command[@]}" </dev/null >>"$log" 2>&1) &
  pid=$!
  local pstart="" now
  process_start "$pid" pstart
  printf -v now '%(%s)T' -1
  put "$state/$name.running" "$watcher_facts $pid $pstart $now"$'\n'
  while kill -0 "$pid" 2>/dev/null; do
    if ((interrupted)); then
      end_program "$pid"
      break
    fi
    read_console
    if [[ -n $seen_stop ]]; then
      message=$seen_stop
      end_program "$pid" KILL
      break
    fi
    if [[ -n $seen_lost ]] && ((SECONDS - seen_lost >= LOST_GRACE_SECONDS)); then
      how=lost
      end_program "$pid" KILL
      break
    fi
    if ((SECONDS - noted >= NOTE_SECONDS)); then
      put "$state/$name.seconds" "$((before + SECONDS - started))"$'\n'
      noted=$SECONDS
    fi
    # the heartbeat: NAME.running's time of change, which --status on another host reads
    # (touch -c: a file removed meanwhile is not made again)
    if ((SECONDS - beat >= HEARTBEAT_SECONDS)); then
      touch -c "$state/$name.running" 2>/dev/null
      beat=$SECONDS
    fi
    if ((TELL_SECONDS > 0 && SECONDS - told >= TELL_SECONDS && !interrupted)); then
      tell_how_it_stands "$name" "$workdir" "$pid" "$((SECONDS - started))" "${command[@]}"
      told=$SECONDS
    fi
    read -r -t "$POLL_SECONDS" -u "$sleepfd" _
  done
  reap "$pid"
  status=$?
  ((${#ended[@]})) && wait_ended
  read_console
  exec {logfd}<&- {sleepfd}<&-
  # A program that ended on a stop request, or on the same signal sent to the whole group.
  ((interrupted && status != 0)) && how=interrupted
  local outcome
  outcome=$(judge "$name" "$status" "$message" "$how" "$(tail -c "+$((from + 1))" "$log" | tr -d '\r')")
  # what it read and left first, its outcome last: a stop before the outcome is written leaves
  # the program's end file, from which the next run records the normal end (recover_end)
  if [[ $outcome == "normal end" ]] && ! keep_end "$name"; then
    outcome="not recorded: the driver cannot write in $state"
  fi
  put "$state/$name.seconds" "$((before + SECONDS - started))"$'\n'
  record "$name" "$outcome" || return 1
  local end
  printf -v end '%(%s)T' -1
  printf '%s %s %s %s\n' "$now" "$end" "$(cores_of "${command[@]}")" "$(outcome_of "$name")" \
    >>"$state/$name.runs"
  ended_normally "$name"
}

# The cores a command line runs on: N of "--jobs N", "mpi" for an MPI job, else 1.
cores_of() {
  ((${#mpi_launcher[@]})) && [[ $* == *-mpi* ]] && { echo mpi; return; }
  while (($#)); do
    [[ $1 == --jobs && ${2:-} =~ ^[0-9]+$ ]] && { echo "$2"; return; }
    shift
  done
  echo 1
}

# The periodic line of a running program, on the driver's console: the time, the program, how
# long this run has run, its checkpoint's word length (a parallel state: its tasks and longest
# word), stage1's result lines so far, and for a run with --jobs T how many of its T worker
# threads are on a core now (for an MPI job: the threads of its processes on this host).
# tell_how_it_stands NAME WORKDIR PID SECONDS COMMAND...
tell_how_it_stands() {
  local name=$1 workdir=$2 pid=$3 elapsed=$4 text length="" tasks="" joined parts
  shift 4
  local -a facts=()
  if [[ $name == stage1 || $name == seed-* ]]; then
    read -r _ _ length tasks < <(save_facts "$name" "$workdir")
    if [[ $tasks == 1 ]]; then facts+=("last save: 1 task, word length $length")
    elif [[ -n $tasks && $tasks != - ]]; then facts+=("last save: $tasks tasks, longest word $length")
    elif [[ -n $length && $length != - ]]; then facts+=("last save: word length $length")
    fi
  fi
  if [[ $name == stage1 ]]; then
    read -r joined parts < <(stage1_results)
    facts+=("$((joined + parts)) result lines")
  fi
  local cores
  cores=$(cores_of "$@")
  if [[ $cores == mpi ]]; then facts+=("an MPI job, $(busy_threads "$pid" all) threads busy on this host")
  elif ((cores > 1)); then facts+=("$(busy_threads "$pid") of $cores workers busy")
  fi
  text="${name/#seed-/stage2 } running $(duration "$elapsed")"
  ((${#facts[@]})) && text+=": $(printf '%s, ' "${facts[@]}")" && text=${text%, }
  say "$text"
}

# The threads of PID's processes that are on a core now (state R), but for the main thread of
# PID itself (which hands out the work) unless ALL is given.
busy_threads() {
  local p stat n=0
  for p in $(process_tree "$1"); do
    for stat in /proc/"$p"/task/*/stat; do
      [[ -z ${2:-} && $stat == "/proc/$1/task/$1/stat" ]] && continue
      read -r stat 2>/dev/null <"$stat" || continue
      stat=${stat##*) }
      [[ ${stat%% *} == R ]] && n=$((n + 1))
    done
  done
  echo "$n"
}

# Runs a function in a watcher process of its own, in the background. The driver signals it
# with SIGTERM to end its program. Ctrl-C reaches the whole process group; the watcher and its
# program ignore it and leave it to the driver, so that every program ends the same way.
start_watcher() {
  (
    # shellcheck disable=SC2030  # the watcher's own: claim sets it in this subshell
    interrupted=0 claimed=""
    trap 'interrupted=1' TERM
    trap '' INT
    "$@"
    status=$?
    [[ -n $claimed ]] && rm -f "$claimed"
    exit $status
  ) &
}

# In a watcher: NAME's run is claimed, its inputs noted, then it runs (watch).
watch_anew() {
  claim "$1" || return 1
  begin_run "$1" || return 1
  watch "$@"
}

run_watched() {
  start_watcher "$@"
  wait "$!"
}

# recover_end NAME: a run of NAME that the driver began and whose program ended normally, but
# which was stopped before its outcome was written (the driver killed between the program's
# end and the record), is recorded now from the program's end file instead of being run again:
# a rerun would start from a checkpoint that the ended run no longer kept (a parallel run
# removes its state at its end), and would search and append again. Only when what the end
# file says it read is what the driver saw as it began the run, and what it says it left is on
# disk unchanged. The ended run's parallel state, if the stop came before the program removed
# it, goes too. True when the outcome was recorded.
recover_end() {
  local name=$1 explorer workdir how
  [[ -z $(outcome_of "$name") && -f $state/$name.inputs && -f $state/$name.seen ]] || return 1
  # (a seed's watcher has claimed the run itself before it looks)
  # shellcheck disable=SC2031  # claimed: set in a watcher by claim, unset in the driver
  if [[ ${claimed:-} != "$state/$name.running" ]]; then
    how=$(run_state "$name")
    [[ $how == running* || $how == watched ]] && return 1
  fi
  end_problem "$name" >/dev/null && return 1
  keep_end "$name" || return 1
  if [[ $name == stage1 || $name == seed-* ]]; then
    explorer=$(explorer_of "$name")
    workdir=$(workdir_of "$name")
    rm -rf "${workdir:?}/${STATE[$explorer]}"
    [[ -n ${PARTS[$explorer]} ]] && rm -rf "${workdir:?}/${PARTS[$explorer]}"
  fi
  record "$name" "normal end" || return 1
  # shellcheck disable=SC2031  # as above
  [[ ${claimed:-} == "$state/$name.running" ]] || rm -f "$state/$name.running"
  say "$name had ended normally before its end was recorded (its $(program_of "$name").end says so): recorded, not run again"
}

# The step that runs now under the driver itself (basecheck, stage1, resultsort): its end line
# is said by `interrupt` when the driver is stopped meanwhile.
current_step=""

# end_line NAME TEXT: the line after a program of the chain, with what to do next where it
# stopped.
end_line() {
  local name=$1 text=$2 o
  o=$(outcome_of "$name")
  [[ -n $o ]] || text+=" (no outcome recorded: the driver could not write in $state, see above)"
  case $o in
    "violations found") text+=" (its lines: $state/$name.log)" ;;
    "runtime error"*) text+=" (its lines: $state/$name.log)" ;;
  esac
  say "$text"
}

run_basecheck() {
  ended_bound basecheck && return 0
  say "start basecheck: verifies the three properties of the base words"
  current_step=basecheck
  run_watched watch_anew basecheck "$dir"
  current_step=""
  end_line basecheck "end basecheck: $(outcome_of basecheck)"
  ended_normally basecheck
}

result_lines() {
  if [[ -f $dir/first_res.txt ]]; then wc -l <"$dir/first_res.txt"; else echo 0; fi
}

# copy_file FROM TO: TO becomes a copy of FROM, replaced whole; false (TO untouched) when FROM
# cannot be read.
copy_file() {
  local temporary="$2.tmp-$BASHPID"
  [[ -f $1 && -r $1 ]] && cp -f "$1" "$temporary" 2>/dev/null && sync "$temporary" &&
    mv -f "$temporary" "$2" && return 0
  rm -f "$temporary"
  return 1
}

# copy FROM TO: TO becomes a copy of FROM (empty when FROM is missing), replaced whole.
copy() { if [[ -e $1 ]]; then copy_file "$1" "$2"; else put "$2" ""; fi; }

# The state the first stage starts from, kept once, before its very first run: a cross-check
# reruns the first stage from there. The checkpoint's step count goes with it when there is
# one. The copy of save.txt, written last, marks a whole set.
#
# The chain's first stage is the search from that start: a start of the operator's without a
# step count (a checkpoint that is no fresh start) is step 0 of it, as recheck counts it too.
keep_stage1_start() {
  [[ -e $state/$START_SAVE ]] && return 0
  local steps="$dir/${CHECKPOINT[stage1]}.steps" save="$dir/${CHECKPOINT[stage1]}"
  if [[ ! -e $steps && -f $save ]]; then
    put "$steps" "0"$'\r\n'"$(digest "$save")"$'\r\n'"unknown"$'\r\n'"$(printf '0%.0s' {1..64})"$'\r\n' ||
      return 1
  fi
  copy "$dir/first_res.txt" "$state/$START_RESULTS" &&
    { [[ ! -e $steps ]] || copy "$steps" "$state/$START_SAVE.steps"; } &&
    copy "$dir/${CHECKPOINT[stage1]}" "$state/$START_SAVE"
}

# The first stage goes back to the state it was first started from (when the copies are gone,
# the operator has given a new start, which is kept as it is): its checkpoint and results were
# made on other inputs.
restore_stage1_start() {
  rm -rf "${dir:?}/${STATE[stage1]}" "${dir:?}/${PARTS[stage1]}" || return 1
  rm -f "$state/stage1.starts"
  [[ -e $state/$START_SAVE ]] || return 0
  local steps="$dir/${CHECKPOINT[stage1]}.steps"
  if [[ -e $state/$START_SAVE.steps ]]; then
    copy "$state/$START_SAVE.steps" "$steps" || return 1
  else
    rm -f "$steps" || return 1
  fi
  copy "$state/$START_RESULTS" "$dir/first_res.txt" && copy "$state/$START_SAVE" "$dir/${CHECKPOINT[stage1]}"
}

# write_fresh_start FILE: FILE becomes the checkpoint of stage1's fresh start, written by the
# checkpoint's own writer (chainfacts fresh-start), replaced whole.
write_fresh_start() {
  "${PROGRAM[chainfacts]}" fresh-start "$1" >/dev/null 2>&1 && return 0
  echo "run-chain: cannot write $1 (the disk full, or the directory not writable?)" >&2
  return 1
}

run_stage1() {
  ended_bound stage1 && return 0
  recover_end stage1 && ended_bound stage1 && return 0
  local how reason
  if reason=$(stale_reason stage1); then
    say "stage1 $reason: it starts again from the state it was first started from"
    restore_stage1_start || { say "cannot restore the first stage's start"; record stage1 "start not restored"; return 1; }
    how="started again from its first start"
  fi
  local save="$dir/${CHECKPOINT[stage1]}"
  if [[ ! -e $save ]]; then
    write_fresh_start "$save" || return 1
    how="fresh start"
  elif [[ -z ${how:-} && ! -e $dir/${STATE[stage1]} ]] && fresh_start "$save"; then
    # (a save.txt written by hand to start afresh: the search's very start)
    how="fresh start (save.txt holds the search's start)"
  fi
  checkpoint_refused stage1 "$save" && return 1
  keep_stage1_start ||
    { say "cannot keep a copy of the first stage's start in $state"; record stage1 "start not kept"; return 1; }
  note_stage1_start "${how:-}" || return 1
  say "start stage1: ${how:-$(resuming_from stage1 "$dir")}${jobs_note}"
  current_step=stage1
  run_watched watch_anew stage1 "$dir"
  current_step=""
  end_line stage1 "end stage1: $(outcome_of stage1), $(result_lines) result lines"
  ended_normally stage1
}

# Where each run of the first stage began, for the cross-check's walk of its result list: a
# line "LINES FORM" per run in .chain/stage1.starts, LINES the list's lines as it starts, FORM
# "state" when it resumes a parallel state (which repeats no line), else "checkpoint". A fresh
# start (which empties the list) begins the file anew.
note_stage1_start() {
  local form=checkpoint file="$state/stage1.starts" text=""
  [[ -e $dir/${STATE[stage1]} ]] && form=state
  [[ $1 == "fresh start"* ]] || text=$(text_of "$file")
  [[ -n $text ]] && text+=$'\n'
  if [[ $1 == "fresh start"* ]]; then text+="0 $form"
  else text+="$(result_lines) $form"
  fi
  put "$file" "$text"$'\n'
}

run_resultsort() {
  ended_bound resultsort && return 0
  recover_end resultsort && ended_bound resultsort && return 0
  local reason
  reason=$(stale_reason resultsort) && say "resultsort $reason: it runs again"
  say "start resultsort: first_res.txt -> fres.txt"
  current_step=resultsort
  run_watched watch_anew resultsort "$dir"
  current_step=""
  end_line resultsort "end resultsort: $(outcome_of resultsort), $(bound_list_count "$dir/fres.txt") distinct pairs"
  ended_normally resultsort
}

# make_seed I-J: seed I-J ready in DIR/seed-I-J, with its own copies of the files (each stage2
# holds its first_res.txt under an exclusive lock, so the copies must not be links to one file).
# A seed that ran under another bound list (or other base words) is made again: its checkpoint
# belongs to the other search. A seed that has a checkpoint goes on from it. Sets `made` to how
# a new seed was made ("" when none was); false when seedmake failed.
make_seed() {
  local seed=$1 first=${1%-*} second=${1#*-} name="seed-$1" reason r
  local sdir="$dir/$name"
  made=""
  mkdir -p "$sdir"
  if reason=$(stale_reason "$name"); then
    say "seed $seed $reason: it is made again"
    rm -f "$sdir/${CHECKPOINT[stage2]}"
  fi
  [[ -e $sdir/${CHECKPOINT[stage2]} ]] && return 0
  forget_run "$name"
  # a new seed never goes on from a parallel state of an earlier one (made under other files)
  rm -rf "${sdir:?}/${STATE[stage2]}"
  local file
  for file in basicword1.txt basicword2.txt basicword3.txt basicword4.txt first_res.txt fres.txt; do
    if ! copy_file "$dir/$file" "$sdir/$file"; then
      say "cannot make seed $seed: $dir/$file cannot be copied into $sdir"
      record "$name" "seed not made: no $file" || true
      return 1
    fi
  done
  (cd "$sdir" && "${PROGRAM[seedmake]}" "basicword$first.txt" "basicword$second.txt") ||
    { say "seedmake failed for $seed"; record "$name" "seedmake failed"; return 1; }
  made="new seed (base word $first, then base word $second)"
  # the seed as made, for the record of the chain (stage2 replaces the file as it goes)
  put "$state/$name.save1-sha256" "$(digest "$sdir/${CHECKPOINT[stage2]}")"$'\n'
}

# One seed, in its own directory (make_seed). Runs in the seed's watcher.
run_seed() {
  local seed=$1 name="seed-$1" made
  local sdir="$dir/$name"
  claim "$name"
  recover_end "$name" && ended_bound "$name" && return 0
  make_seed "$seed" || return 1
  forget_run "$name"
  begin_run "$name" || return 1
  checkpoint_refused "$name" "$sdir/${CHECKPOINT[stage2]}" && return 1
  say "start stage2 $seed: ${made:-$(resuming_from "$name" "$sdir")}${seed_jobs_note}"
  watch "$name" "$sdir"
  say "end stage2 $seed: $(outcome_of "$name")"
}

# The seeds not yet ended normally, at most `seeds_at_once` at a time.
run_seeds() {
  local seed
  for seed in "${seeds[@]}"; do
    ended_bound "seed-$seed" && continue
    while (($(jobs -pr | wc -l) >= seeds_at_once)); do wait -n; done
    start_watcher run_seed "$seed"
  done
  wait
}

table() {
  printf '\n%-14s %-34s %10s\n' program outcome seconds
  local name seconds
  for name in basecheck stage1 resultsort "${seeds[@]/#/seed-}"; do
    seconds=-
    [[ -f $state/$name.seconds && -r $state/$name.seconds ]] && seconds=$(<"$state/$name.seconds")
    printf '%-14s %-34s %10s\n' "$name" "$(outcome_shown "$name")" "$seconds"
  done
}

# Stopping the driver ends the programs it started, and only those (the driver may share its
# process group with its caller): each watcher ends its program and records "interrupted".
# A rerun resumes from the checkpoints.
interrupt() {
  trap '' TERM INT
  say "$1: ending the programs this run started"
  local pid
  for pid in $(jobs -p); do kill -TERM "$pid" 2>/dev/null; done
  wait
  [[ -n $current_step ]] && say "end $current_step: $(outcome_of "$current_step")"
  table
  say "interrupted: the same command again resumes every program from its checkpoint"
  exit $((128 + $(kill -l "$1")))
}

# ---- run-chain --prepare-seeds DIR [I-J ...]: the chain up to its seeds ----

# Runs basecheck, stage1 and resultsort as the whole chain does, then makes every seed's
# directory that is not yet made (make_seed; a seed that has a checkpoint, or has ended
# normally, is left as it is), and lists the seeds in DIR/.chain/seeds, one a line, for an
# array job whose task K runs the seed on line K (run-chain --only). Exits with 0 when every
# seed is ready, 1 otherwise.
prepare_main() {
  local seed made status=0 text=""
  if run_basecheck && run_stage1 && run_resultsort; then
    for seed in "${seeds[@]}"; do
      ended_bound "seed-$seed" && { say "seed $seed has ended normally"; continue; }
      if make_seed "$seed"; then say "seed $seed: ${made:-its checkpoint is kept}"
      else status=1
      fi
    done
    text=$(printf '%s\n' "${seeds[@]}")
    put "$state/seeds" "$text"$'\n'
    ((status == 0)) && say "seeds ready in $dir: ${seeds[*]} (listed in $state/seeds)"
  else
    status=1
  fi
  table
  exit $status
}

# ---- run-chain --only I-J[,I-J ...] DIR: some seeds alone ----

# Runs the seeds named in a chain directory whose basecheck, stage1 and resultsort have ended
# normally (on the files on disk), under the directory's lock shared with other such runs and
# each seed's own lock alone: runs of different seeds may run at once, a run of the whole chain
# excludes them all, and two runs of one seed exclude each other. A seed that has ended normally
# is not run again (said, exit 0). The outcomes are recorded as the whole chain records them,
# and the chain's record is written when every seed of the chain (chain_seeds) has ended.
only_main() {
  local name seed fd o status=0
  local -a left=()
  for name in basecheck stage1 resultsort; do
    if ! ended_bound "$name"; then
      o=$(outcome_shown "$name")
      echo "run-chain: seed ${seeds[0]} cannot run alone in $dir: $name has not ended normally" \
        "(${o}); run-chain --prepare-seeds $dir runs the chain up to the seeds" >&2
      exit 2
    fi
  done
  for seed in "${seeds[@]}"; do
    exec {fd}>"$state/seed-$seed.lock"
    if ! flock -n "$fd"; then
      echo "run-chain: seed $seed is already being run in $dir" >&2
      exit 2
    fi
    if ended_bound "seed-$seed"; then say "seed $seed has ended normally in $dir: not run again"
    else left+=("$seed")
    fi
  done
  ((${#left[@]})) || exit 0
  trap 'interrupt TERM' TERM
  trap 'interrupt INT' INT
  seeds=("${left[@]}")
  run_seeds
  table
  for seed in "${seeds[@]}"; do ended_bound "seed-$seed" || status=1; done
  write_record || status=1
  exit $status
}
