# shellcheck shell=bash disable=SC2034,SC2154
# (a part of tools/run-chain, which sources it: the globals set and read here are the driver's,
# and `shellcheck -x tools/run-chain` checks their use across the parts)
# run-chain: what every part of the driver shares: the chain directory's files, outcomes and
# their inputs, the processes that run, and the explorers' facts (told by chainfacts).

# How an explorer goes on: from a parallel run's state, or from its checkpoint.
resuming_from() {
  local -A facts=()
  facts_of save "$(explorer_of "$1")" "$2"
  if [[ ${facts[form]:-} == parallel ]]; then
    echo "resuming the parallel run saved in ${facts[file]}"
  else
    echo "resuming from ${facts[file]:-${CHECKPOINT[$(explorer_of "$1")]}} (length ${facts[length]:-unknown})"
  fi
}

say() { printf '%(%F %T)T %s\n' -1 "$*"; }

# The text of FILE, read by the shell itself (the driver reads these small files often, and a
# process for each read adds up); nothing when it cannot be read.
text_of() { [[ -f $1 && -r $1 ]] && printf '%s\n' "$(<"$1")"; return 0; }

outcome_of() { text_of "$state/$1.outcome"; }
ended_normally() { [[ $(outcome_of "$1") == "normal end" ]]; }

seconds_of() {
  local s
  s=$(text_of "$state/$1.seconds")
  [[ $s =~ ^[0-9]+$ ]] && echo "$s" || echo 0
}

# put FILE TEXT: replaces the file whole (a temporary file beside it, flushed, renamed), so a
# kill at any moment leaves the old content or the new one.
put() {
  local temporary="$1.tmp-$BASHPID"
  printf '%s' "$2" >"$temporary" && sync "$temporary" && mv -f "$temporary" "$1"
}

record() { put "$state/$1.outcome" "$2"$'\n'; }

# ---- what each outcome was obtained on: .chain/NAME.inputs ----
#
# As a program starts, its old outcome is removed and the SHA-256 of every file it reads is
# written to NAME.inputs (the format of sha256sum, paths relative to DIR: `sha256sum -c` in DIR
# checks them). An outcome beside a NAME.inputs was obtained on those files. The files:
# basecheck the base words; stage1 the base words and the state it was first started from (the
# copies in .chain, see keep_stage1_start: its later checkpoints are its own, taken under the
# same inputs); resultsort first_res.txt; a seed its own copies of the base words and of
# fres.txt (the seed it started from is NAME.save1-sha256, written when it was made).
input_files() {
  local r
  case $1 in
    basecheck | stage1) for r in 1 2 3 4; do echo "basicword$r.txt"; done ;;&
    stage1) printf '%s\n' ".chain/$START_SAVE" ".chain/$START_RESULTS" ;;
    resultsort) echo first_res.txt ;;
    seed-*) for r in 1 2 3 4; do echo "$1/basicword$r.txt"; done; echo "$1/fres.txt" ;;
  esac
}

file_digest() { if [[ -f $1 && -r $1 ]]; then digest "$1"; else echo missing; fi; }

# file_digest of each FILE, one a line, from one sha256sum for all of them: a program's inputs
# are judged several times a run, five files a seed. When sha256sum gives fewer lines than it
# was given files (one could not be read after all), each is digested on its own.
file_digests() {
  local f i k=0 line
  local -a readable=() present=() sums=()
  for f in "$@"; do
    if [[ -f $f && -r $f ]]; then readable+=("$f") present+=(1); else present+=(0); fi
  done
  ((${#readable[@]})) && mapfile -t sums < <(sha256sum -- "${readable[@]}" 2>/dev/null)
  if ((${#sums[@]} != ${#readable[@]})); then
    for f in "$@"; do file_digest "$f"; done
    return
  fi
  for ((i = 0; i < $#; i++)); do
    if ((present[i])); then
      # sha256sum marks a line whose file name it had to escape with a leading backslash
      line=${sums[k++]#\\}
      echo "${line%% *}"
    else
      echo missing
    fi
  done
}

# file_digests of the files named, paths relative to DIR.
digests_in_dir() {
  local file
  local -a paths=()
  for file in "$@"; do paths+=("$dir/$file"); done
  file_digests "${paths[@]}"
}

# ---- what runs: .chain/NAME.running ----
#
# The watcher of NAME's run writes NAME.running before the old outcome goes and removes it once
# the new one is recorded: "HOST WATCHER_PID WATCHER_START", and once the program is started
# "PROGRAM_PID PROGRAM_START EPOCH" after it (the program is the MPI launcher under
# RUN_CHAIN_MPI; START is the process's start time since boot, which tells a pid reused after a
# reboot from the process that had it; EPOCH when it started). --status believes it only while
# the processes named there run: a file whose processes have gone tells a run killed together
# with its watcher.

# The start time of process PID since boot (field 22 of /proc/PID/stat), into the variable
# named by $2; false when there is no such process.
process_start() {
  local stat
  local -a fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  printf -v "$2" '%s' "${fields[19]}"
}

# True while process PID, started at START, runs (a zombie has ended).
alive_since() {
  local stat
  local -a fields
  [[ $1 =~ ^[0-9]+$ ]] || return 1
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  [[ ${fields[0]} != Z && ${fields[19]} == "$2" ]]
}

# The watcher (this process) takes NAME's run: NAME.running names it, and is removed as the
# watcher ends (start_watcher).
claim() {
  local me
  process_start "$BASHPID" me
  watcher_facts="$HOSTNAME $BASHPID $me"
  claimed="$state/$1.running"
  put "$claimed" "$watcher_facts"$'\n'
}

# The program NAME starts again: its outcome, its inputs and the chain's record (which no longer
# tells how the chain stands) are removed.
forget_run() { under_record_lock rm -f "$state/$1.outcome" "$state/$1.inputs" "$dir/chain-record.json"; }

# Runs the command under the lock of the chain's record, which runs of single seeds side by
# side take too: a record is never written from outcomes that another run is removing.
under_record_lock() {
  local fd status
  exec {fd}>"$state/record.lock"
  flock "$fd"
  "$@"
  status=$?
  exec {fd}>&-
  return $status
}

begin_run() {
  local i text=""
  local -a files=() sums=()
  forget_run "$1"
  mapfile -t files < <(input_files "$1")
  mapfile -t sums < <(digests_in_dir "${files[@]}")
  for i in "${!files[@]}"; do text+="${sums[i]}  ${files[i]}"$'\n'; done
  put "$state/$1.inputs" "$text"
}

# Why NAME's outcome does not stand for the files on disk (nothing, and false, when it does): a
# file it read that has changed since; for a seed also a copy that is not the chain's file (its
# copies are what it read; one it lacks is left to stage2, which reports it). An outcome without NAME.inputs (an older driver's, or one written by
# hand): resultsort's is not trusted (it is run again, in seconds); basecheck's and stage1's are
# taken at their word; a seed's is judged by its copies.
stale_reason() {
  local name=$1 sum file i
  if [[ -f $state/$name.inputs ]]; then
    local -a sums=() files=() have=()
    while read -r sum file; do sums+=("$sum") files+=("$file"); done <"$state/$name.inputs"
    mapfile -t have < <(digests_in_dir "${files[@]}")
    for i in "${!files[@]}"; do
      [[ -z ${files[i]} || ${have[i]} == "${sums[i]}" ]] || { echo "another ${files[i]##*/}"; return 0; }
    done
  elif [[ $name == resultsort && -n $(outcome_of resultsort) ]]; then
    echo "a first_res.txt it kept no digest of"
    return 0
  fi
  [[ $name == seed-* ]] && [[ -n $(outcome_of "$name") || -e $dir/$name/${CHECKPOINT[stage2]} ]] || return 1
  # the copies against the chain's files, by their digests, all ten from one sha256sum
  local -a copied=() copies=() originals=() digests=()
  for file in fres.txt basicword1.txt basicword2.txt basicword3.txt basicword4.txt; do
    [[ -e $dir/$name/$file ]] && copied+=("$file") copies+=("$dir/$name/$file") originals+=("$dir/$file")
  done
  ((${#copied[@]})) || return 1
  mapfile -t digests < <(file_digests "${copies[@]}" "${originals[@]}")
  for i in "${!copied[@]}"; do
    [[ ${digests[i]} != missing && ${digests[i]} == "${digests[i + ${#copied[@]}]}" ]] ||
      { echo "another ${copied[i]} than the chain's"; return 0; }
  done
  return 1
}

# NAME ended normally on the files on disk: only then it is not run again.
ended_bound() { ended_normally "$1" && ! stale_reason "$1" >/dev/null; }

# The outcome as it stands: "stale: OUTCOME" when it was obtained on other files.
outcome_shown() {
  local o
  o=$(outcome_of "$1")
  [[ -n $o ]] && stale_reason "$1" >/dev/null && o="stale: $o"
  echo "${o:-not run}"
}

# The explorers' facts, as chainfacts tells them (lines "KEY VALUE"), into the associative
# array `facts` of the caller: facts_of explorer|checkpoint|save|bound-list ARG ...
facts_of() {
  local key value
  facts=()
  while read -r key value; do
    [[ -n $key ]] && facts[$key]=$value
  done < <("${PROGRAM[chainfacts]}" "$@" 2>/dev/null)
}

# The explorer that runs step NAME: stage1, or stage2 for a seed.
explorer_of() { if [[ $1 == seed-* ]]; then echo stage2; else echo stage1; fi; }

# Each explorer's files, floor and MPI program, from the program's own constants:
# CHECKPOINT[stage1] is "save.txt", STATE its parallel state, PARTS the folder of its tasks'
# result lines (none for stage2), FLOOR the length its search ends at, MPI_NAME its MPI form.
declare -A CHECKPOINT=() STATE=() PARTS=() FLOOR=() MPI_NAME=()
learn_explorers() {
  local program
  local -A facts=()
  for program in stage1 stage2; do
    facts_of explorer "$program"
    [[ -n ${facts[checkpoint]:-} ]] ||
      { echo "run-chain: ${PROGRAM[chainfacts]} does not answer (build the project again)" >&2; exit 2; }
    CHECKPOINT[$program]=${facts[checkpoint]} STATE[$program]=${facts[state]}
    PARTS[$program]=${facts[parts]:-} FLOOR[$program]=${facts[floor]} MPI_NAME[$program]=${facts[mpi]}
  done
}

# True when stage1's checkpoint FILE holds the search's very start, on which it begins its
# result list anew.
fresh_start() {
  local -A facts=()
  facts_of checkpoint stage1 "$1"
  [[ ${facts[reading]:-} == ok && ${facts[start]:-} == fresh ]]
}

# checkpoint_refused NAME FILE: true (and the step recorded) when the explorer finds no word to
# search in its checkpoint FILE (no number for its length, or a length at or below its floor).
# It would search nothing there and could end with status 0, which the table would show as a
# normal end; it is not started. A file that the explorer cannot read, or stops on, is left to
# the program, which reports it.
checkpoint_refused() {
  local name=$1 file=$2 explorer
  local -A facts=()
  explorer=$(explorer_of "$name")
  facts_of checkpoint "$explorer" "$file"
  [[ ${facts[reading]:-} == no-word ]] || return 1
  rm -f "$state/$name.inputs" "$dir/chain-record.json"
  record "$name" "no word to search in ${file##*/}"
  local length=${facts[length]:-none}
  [[ $length == none ]] && length="no number"
  say "refused $name: ${file##*/} holds no word to search (line 1: $length; the" \
      "length must be above ${FLOOR[$explorer]})"
  return 0
}

# Seconds as "[Dd ]HH:MM:SS".
duration() {
  local s=$1 days
  days=$((s / 86400)) s=$((s % 86400))
  ((days > 0)) && printf '%dd ' "$days"
  printf '%02d:%02d:%02d' $((s / 3600)) $((s % 3600 / 60)) $((s % 60))
}

# How NAME's run stands by its watcher's NAME.running: prints "running PID EPOCH" (the program
# runs; under MPI the launcher), "watched" (its watcher runs, before the program's start or
# after its end), "elsewhere HOST PID" (a run on another host, which cannot be looked at from
# here), "gone" (the file names processes that no longer run: killed together with the
# watcher), nothing when there is no such file.
run_state() {
  local host wpid wstart ppid pstart since
  read -r host wpid wstart ppid pstart since 2>/dev/null <"$state/$1.running" || return 0
  if [[ $host != "$HOSTNAME" ]]; then echo "elsewhere $host ${ppid:-$wpid}"
  elif [[ -n $ppid ]] && alive_since "$ppid" "$pstart"; then echo "running $ppid $since"
  elif alive_since "$wpid" "$wstart"; then echo "watched"
  else echo "gone"
  fi
}

# True when someone holds the flock on FILE (lock_held FILE [READ|WRITE]: of that kind, shared
# or exclusive), as /proc/locks tells (reading it takes no lock, so
# a driver starting meanwhile is not refused).
lock_held() {
  local dev inode major minor
  read -r dev inode < <(stat -c '%d %i' "$1" 2>/dev/null) || return 1
  major=$(((dev >> 8) & 0xfff)) minor=$(((dev & 0xff) | ((dev >> 12) & 0xfff00)))
  awk -v id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" -v kind="${2:-}" \
    '$2 == "FLOCK" && $6 == id && (kind == "" || $4 == kind) { found = 1; exit }
     END { exit !found }' /proc/locks
}

# The driver's own line: its pid (from driver.pid: "PID [FD WHAT]", the descriptor that holds
# the lock, and "chain", "cross-check" or "cross-check-of") while it holds the directory's lock
# alone; runs of single seeds share it.
driver_state() {
  local pid="" fd="" what=""
  read -r pid fd what 2>/dev/null <"$state/driver.pid"
  if ! lock_held "$state/lock" WRITE; then
    if lock_held "$state/lock" READ; then echo "driver: not running; seeds run alone (run-chain --only)"
    else echo "driver: not running"
    fi
  elif [[ $pid =~ ^[0-9]+$ && $(readlink "/proc/$pid/fd/${fd:-9}" 2>/dev/null) == "$state/lock" ]]; then
    case $what in
      cross-check) echo "driver: running a cross-check, pid $pid" ;;
      cross-check-of) echo "driver: running, pid $pid (the cross-check of ${dir%/.chain/cross-check})" ;;
      *) echo "driver: running, pid $pid" ;;
    esac
  else
    echo "driver: gone (killed); the programs it started run on under their watchers"
  fi
}

# "FILE ELAPSED_MS LENGTH TASKS" of what step NAME in WORKDIR goes on from ("-" for each fact
# not known): its parallel state (LENGTH the longest word of its tasks) or its checkpoint (no
# TASKS), as the explorer reads them; nothing at all when there is neither.
save_facts() {
  local -A facts=()
  facts_of save "$(explorer_of "$1")" "$2"
  [[ ${facts[form]:-none} == none ]] && return 0
  local length=${facts[length]:--}
  [[ $length == none ]] && length=-
  echo "${facts[file]} ${facts[elapsed_ms]:--} $length ${facts[tasks]:--}"
}

# "LONGEST SHORTEST EPOCH" of the latest progress line: from NAME.progress (EPOCH the time the
# watcher saw it), else the log's last one, whose time is not known (EPOCH "-"); nothing when
# there is none.
last_progress() {
  local name=$1 line epoch
  if [[ -s $state/$name.progress ]] &&
     line=$(grep -E '^[0-9]+ [0-9]+ [0-9]+$' "$state/$name.progress" | tail -n1) && [[ -n $line ]]; then
    read -r epoch line <<<"$line"
    echo "$line $epoch"
  elif line=$({ tr -d '\r' <"$state/$name.log" | grep -E '^[0-9]+ [0-9]+$' | tail -n1; } 2>/dev/null) &&
       [[ -n $line ]]; then
    echo "$line -"
  fi
}

# "started DATE TIME" of the latest run of NAME, from its log's last start line.
last_start() {
  grep -a "^-- .* run-chain: $1 starts --" "$state/$1.log" 2>/dev/null | tail -n1 |
    awk '{ print "started " $2 " " $3 }'
}

lines_in() { if [[ -f $1 ]]; then wc -l <"$1"; else echo 0; fi; }

# stage1's result lines so far: "first_res.txt" and, in a parallel run, the task files not
# yet joined to it (which may still hold lines that a resume cuts back).
stage1_results() {
  local joined parts=0 file
  joined=$(lines_in "$dir/first_res.txt")
  for file in "$dir/${PARTS[stage1]}"/*.txt; do
    [[ -f $file ]] && parts=$((parts + $(lines_in "$file")))
  done
  echo "$joined $parts"
}

# The SHA-256 of a file, in hexadecimal.
digest() {
  local line
  line=$(sha256sum <"$1") && echo "${line%% *}"
}

# The build facts the programs' build tree wrote (lines "key: value"), as a JSON object; only
# the keys found, nothing when there is no such file.
build_info_file() {
  if [[ -n ${RUN_CHAIN_BUILD:-} ]]; then echo "$RUN_CHAIN_BUILD/build-info.txt"
  elif [[ -x "$here/stage1" ]]; then echo "$here/../share/squarefree_search/build-info.txt"
  else echo "$here/../build/build-info.txt"
  fi
}

build_facts() {
  local file
  file=$(build_info_file)
  [[ -r $file ]] || { echo null; return; }
  jq -R -n '[inputs | capture("^(?<key>[a-z_]+): (?<value>.*)$")] | from_entries' <"$file"
}
