# shellcheck shell=bash disable=SC2034,SC2154
# (a part of tools/run-chain, which sources it: the globals set and read here are the driver's,
# and tools/lint.sh checks their use across the parts, on the driver read as one file)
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

# resolve_dir NAME: the directory NAME, taken exactly as given (a name beginning with a dash,
# or ending in a line end, is that very directory), as an absolute path into `dir`. Exits with
# 2 when there is no such directory, or when its path is not plain text that the record can
# hold (a control character, a line end among them, or bytes that are not UTF-8).
resolve_dir() {
  local path
  if ! path=$(cd -- "$1" 2>/dev/null && pwd && printf x); then
    printf 'run-chain: no directory %q\n' "$1" >&2
    exit 2
  fi
  path=${path%$'\n'x}
  if [[ $path == *[[:cntrl:]]* ]] || ! valid_utf8 "$path"; then
    printf 'run-chain: the directory %q has a path that is not plain UTF-8 text (a control character or a line end, or bytes that are not UTF-8): rename it\n' "$path" >&2
    exit 2
  fi
  dir=$path
}

# True when TEXT is UTF-8: every byte of a well-formed sequence (no overlong form, no
# surrogate, nothing above U+10FFFF).
valid_utf8() {
  local LC_ALL=C
  local re=$'^([\x01-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf][\x80-\xbf]|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf][\x80-\xbf]|[\xf1-\xf3][\x80-\xbf][\x80-\xbf][\x80-\xbf]|\xf4[\x80-\x8f][\x80-\xbf][\x80-\xbf])*$'
  [[ $1 =~ $re ]]
}

# The directory argument of a call: "--" first takes the next word as it is; any other word
# that begins with a dash is an option this call does not know (the usage, exit 2).
dir_argument() {
  case ${1:-} in
    --) return 0 ;;
    -*) echo "run-chain: unknown option ${1}" >&2; usage ;;
  esac
  return 1
}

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
# A write that fails (a full disk, a directory that cannot be written) leaves no temporary file
# and is said on the standard error; the caller is told by the status.
put() {
  local temporary="$1.tmp-$BASHPID"
  printf '%s' "$2" 2>/dev/null >"$temporary" && sync "$temporary" 2>/dev/null &&
    mv -f "$temporary" "$1" 2>/dev/null && return 0
  rm -f "$temporary"
  echo "run-chain: cannot write $1 (the disk full, or the directory not writable?)" >&2
  return 1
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
  case $1 in
    basecheck | stage1) base_word_files ;;&
    stage1) printf '%s\n' ".chain/$START_SAVE" ".chain/$START_RESULTS" ;;
    resultsort) echo first_res.txt ;;
    seed-*) base_word_files "$1/"; echo "$1/fres.txt" ;;
  esac
}

# The four base word files, one a line, each after PREFIX.
base_word_files() { printf "${1:-}basicword%s.txt\n" 1 2 3 4; }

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
forget_run() {
  under_record_lock rm -f "$state/$1.outcome" "$state/$1.inputs" "$state/$1.seen" "$state/$1.end" \
    "$state/$1.outputs" "$dir/chain-record.json"
}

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
  forget_run "$1"
  rm -f "$(workdir_of "$1")/$(program_of "$1").end"
  put "$state/$1.inputs" "$(digest_lines "$(input_files "$1")")"$'\n' &&
    put "$state/$1.seen" "$(digest_lines "$(read_files "$1")")"$'\n'
}

# "SHA256  FILE" of each file named (one a line, paths relative to DIR), in the format of
# sha256sum.
digest_lines() {
  local i text=""
  local -a files=() sums=()
  mapfile -t files <<<"$1"
  mapfile -t sums < <(digests_in_dir "${files[@]}")
  for i in "${!files[@]}"; do text+="${sums[i]}  ${files[i]}"$'\n'; done
  printf '%s' "$text"
}

# ---- what a program read and left, by its own account: its end file ----
#
# At its normal end every program writes PROGRAM.end in its working directory: a line
# "read FILE SHA256" for each input, digested from the very bytes it read, and "wrote FILE
# SHA256" for each output it left. The driver removes the old one as it starts the program,
# keeps NAME.seen (the digests of the files the program is about to read, taken just before
# its start), and at its normal end keeps the end file as NAME.end and what it left as
# NAME.outputs. An outcome stands only while what the program read is what the driver saw
# and what it left is still there, unchanged.

program_of() {
  case $1 in
    seed-*) echo stage2 ;;
    *) echo "$1" ;;
  esac
}

workdir_of() { if [[ $1 == seed-* ]]; then echo "$dir/$1"; else echo "$dir"; fi; }

# The path of NAME's working directory relative to DIR with its slash ("seed-I-J/"), nothing for
# DIR itself: what turns a file named in an end file into a path of .chain's digest files.
prefix_of() { [[ $1 == seed-* ]] && echo "$1/"; return 0; }

# The files a program reads (as paths relative to DIR), those that may be missing included.
read_files() {
  input_files "$1" | grep -v '^\.chain/'
  case $1 in
    stage1) printf '%s\n' "${CHECKPOINT[stage1]}" "${STATE[stage1]}" ;;
    seed-*) printf '%s\n' "$1/${CHECKPOINT[stage2]}" "$1/${STATE[stage2]}" ;;
  esac
}

# The outputs a program leaves, when its end file does not say (a program of an older build):
# stage1 its result list, resultsort the bound list.
left_files() {
  case $1 in
    stage1) echo first_res.txt ;;
    resultsort) echo fres.txt ;;
  esac
}

# keep_end NAME: after NAME's normal end, its end file and what it left are kept in .chain.
keep_end() {
  local name=$1 workdir end key file sum text=""
  workdir=$(workdir_of "$name")
  end="$workdir/$(program_of "$name").end"
  local prefix
  prefix=$(prefix_of "$name")
  if [[ -f $end ]]; then
    put "$state/$name.end" "$(<"$end")"$'\n' || return 1
    while read -r key file sum; do
      [[ $key == wrote ]] && text+="$sum  $prefix$file"$'\n'
    done <"$end"
  else
    text=$(digest_lines "$(left_files "$name")")
    [[ -n $text ]] && text+=$'\n'
  fi
  put "$state/$name.outputs" "$text"
}

# end_problem NAME: why the end file that NAME's program left in its working directory does not
# tell this run's normal end (nothing, and false, when it does): what it read against
# NAME.seen, what it wrote against the files now.
end_problem() {
  local name=$1 workdir end key file sum have problem
  workdir=$(workdir_of "$name")
  end="$workdir/$(program_of "$name").end"
  [[ -f $end ]] || { echo "no $(program_of "$name").end"; return 0; }
  problem=$(read_problem "$name" "$end") && { echo "$problem"; return 0; }
  while read -r key file sum; do
    [[ $key == wrote ]] || continue
    have=$(file_digest "$workdir/$file")
    [[ $have == "$sum" ]] || { echo "left $file with sha256 $sum, which is now $have"; return 0; }
  done <"$end"
  return 1
}

# read_problem NAME END: what the end file END says NAME's program read that is not what the
# driver saw as it started it (NAME.seen); false when nothing.
read_problem() {
  local name=$1 end=$2 prefix key file sum seen_sum seen_file
  prefix=$(prefix_of "$name")
  [[ -f $state/$name.seen ]] || return 1
  local -A seen=()
  while read -r seen_sum seen_file; do seen[$seen_file]=$seen_sum; done <"$state/$name.seen"
  while read -r key file sum; do
    [[ $key == read ]] || continue
    seen_sum=${seen[$prefix$file]:-}
    [[ -z $seen_sum || $seen_sum == "$sum" ]] && continue
    echo "read another $file (sha256 $sum) than the driver saw as it started it (sha256 $seen_sum)"
    return 0
  done <"$end"
  return 1
}

# Why NAME's outcome does not stand for the files on disk (nothing, and false, when it does): a
# file it read that has changed since; for a seed also a copy that is not the chain's file (its
# copies are what it read; one it lacks is left to stage2, which reports it). An outcome without NAME.inputs (an older driver's, or one written by
# hand): resultsort's is not trusted (it is run again, in seconds); basecheck's and stage1's are
# taken at their word; a seed's is judged by its copies.
stale_reason() {
  local name=$1 sum file i ran=ran\ on
  [[ $name == seed-* ]] && ran=ran\ under
  if [[ -f $state/$name.inputs ]]; then
    local -a sums=() files=() have=()
    while read -r sum file; do sums+=("$sum") files+=("$file"); done <"$state/$name.inputs"
    mapfile -t have < <(digests_in_dir "${files[@]}")
    for i in "${!files[@]}"; do
      [[ -z ${files[i]} || ${have[i]} == "${sums[i]}" ]] || { echo "$ran another ${files[i]##*/}"; return 0; }
    done
  elif [[ $name == resultsort && -n $(outcome_of resultsort) ]]; then
    echo "ran on a first_res.txt it kept no digest of"
    return 0
  fi
  # what it read by its own account, against what the driver saw as it started it
  [[ -f $state/$name.end ]] && read_problem "$name" "$state/$name.end" && return 0
  # what it left, against the files now
  if [[ -f $state/$name.outputs ]]; then
    local -a left=() sums=()
    while read -r sum file; do [[ -n $file ]] && left+=("$file") sums+=("$sum"); done <"$state/$name.outputs"
    mapfile -t have < <(digests_in_dir "${left[@]}")
    for i in "${!left[@]}"; do
      [[ ${have[i]} == "${sums[i]}" ]] && continue
      if [[ ${have[i]} == missing ]]; then echo "left ${left[i]}, which is missing now (sha256 as left ${sums[i]})"
      else echo "left ${left[i]}, which has changed since (sha256 ${have[i]}, as left ${sums[i]})"
      fi
      return 0
    done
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
    [[ ${digests[i]} != missing && ${digests[i]} == "${digests[i + ${#copied[@]}]}" ]] && continue
    if [[ ${digests[i + ${#copied[@]}]} == missing ]]; then
      echo "ran under a ${copied[i]} that the chain no longer has ($dir/${copied[i]} is missing)"
    else
      echo "ran under another ${copied[i]} than the chain's"
    fi
    return 0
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
  # shellcheck disable=SC2153  # PROGRAM is the driver's table of programs (run-chain)
  while read -r key value; do
    [[ -n $key ]] && facts[$key]=$value
  done < <("${PROGRAM[chainfacts]}" "$@" 2>/dev/null)
}

# The count of the bound list FILE as stage2 reads it (chainfacts bound-list); nothing when
# stage2 would not read it.
bound_list_count() {
  local -A facts=()
  facts_of bound-list "$1"
  echo "${facts[pairs]:-}"
}

# The explorer that runs step NAME: stage1, or stage2 for a seed.
explorer_of() { if [[ $1 == seed-* ]]; then echo stage2; else echo stage1; fi; }

# What the driver learns from the programs' own constants, in one call of chainfacts at its
# start (chainfacts driver). Each explorer's files, floor and MPI program: CHECKPOINT[stage1]
# is "save.txt", STATE its parallel state, PARTS the folder of its tasks' result lines (none
# for stage2), FLOOR the length its search ends at, MPI_NAME its MPI form. ALL_SEEDS the
# standing seeds, in the order a chain runs them. STOP_MESSAGES the lines after which a program
# waits for ever, PROGRESS_LINE the extended regular expression of a progress line (without
# its CR), LOST_RANK_LINE that of the line an MPI program prints as it ends the job for a rank
# it can no longer reach.
declare -A CHECKPOINT=() STATE=() PARTS=() FLOOR=() MPI_NAME=()
ALL_SEEDS=() STOP_MESSAGES=() PROGRESS_LINE="" LOST_RANK_LINE=""
learn_explorers() {
  local program i
  local -A facts=()
  facts_of driver
  [[ -n ${facts[stage1.checkpoint]:-} && -n ${facts[seeds]:-} && -n ${facts[progress_line]:-} &&
    -n ${facts[lost_rank_line]:-} ]] ||
    { echo "run-chain: ${PROGRAM[chainfacts]} does not answer (build the project again)" >&2; exit 2; }
  for program in stage1 stage2; do
    CHECKPOINT[$program]=${facts[$program.checkpoint]} STATE[$program]=${facts[$program.state]}
    PARTS[$program]=${facts[$program.parts]:-} FLOOR[$program]=${facts[$program.floor]}
    MPI_NAME[$program]=${facts[$program.mpi]}
  done
  read -r -a ALL_SEEDS <<<"${facts[seeds]}"
  for ((i = 1; ${#facts[stop_$i]} > 0; i++)); do STOP_MESSAGES+=("${facts[stop_$i]}"); done
  PROGRESS_LINE=${facts[progress_line]}
  LOST_RANK_LINE=${facts[lost_rank_line]}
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
      recheck) echo "driver: running a recheck, pid $pid" ;;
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
     line=$(grep -E "^[0-9]+ ${PROGRESS_LINE#^}" "$state/$name.progress" | tail -n1) && [[ -n $line ]]; then
    read -r epoch line <<<"$line"
    echo "$line $epoch"
  elif line=$({ tr -d '\r' <"$state/$name.log" | grep -E "$PROGRESS_LINE" | tail -n1; } 2>/dev/null) &&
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

# ---- the chain's seeds: DIR/.chain/seeds ----
#
# The seeds of a chain are those its first run named (every one of the eight when it named
# none), and every standing seed a later run names; --prepare-seeds names them anew. The record
# and --status are about those. A seed that cannot stand in the chain (the same base word
# twice, or two base words of one side: 1-1, 1-3, 2-4) runs when named, and is shown and
# recorded apart, never counted as the chain's. The standing ones are ALL_SEEDS (learnt from
# chainfacts).
standing_seed() { [[ " ${ALL_SEEDS[*]} " == *" $1 "* ]]; }

# The seeds a chain directory was prepared for (DIR/.chain/seeds, one a line), else the eight.
chain_seeds() {
  local seed
  local -a found=()
  if [[ -r $state/seeds ]]; then
    while read -r seed; do [[ $seed =~ ^[1-4]-[1-4]$ ]] && found+=("$seed"); done <"$state/seeds"
  fi
  ((${#found[@]})) || found=("${ALL_SEEDS[@]}")
  printf '%s\n' "${found[@]}"
}

# join_chain_seeds SEED ...: the standing seeds of this run become seeds of the chain (see
# above); .chain/seeds is written when it changes.
join_chain_seeds() {
  local seed before=""
  local -a chain=()
  if [[ -r $state/seeds ]]; then
    mapfile -t chain < <(chain_seeds)
    before=$(printf '%s\n' "${chain[@]}")
  elif compgen -G "$state/seed-*.outcome" >/dev/null; then
    chain=("${ALL_SEEDS[@]}")  # a chain of an older driver: the eight
  fi
  for seed; do
    standing_seed "$seed" && [[ " ${chain[*]} " != *" $seed "* ]] && chain+=("$seed")
  done
  ((${#chain[@]})) || chain=("${ALL_SEEDS[@]}")
  [[ $(printf '%s\n' "${chain[@]}") == "$before" ]] && return 0
  put "$state/seeds" "$(printf '%s\n' "${chain[@]}")"$'\n'
}

# The seeds run in DIR that are not the chain's, one a line.
other_seeds() {
  local found seed
  local -a chain=()
  mapfile -t chain < <(chain_seeds)
  for found in "$state"/seed-[1-4]-[1-4].outcome "$dir"/seed-[1-4]-[1-4]; do
    [[ -e $found ]] || continue
    seed=${found##*/seed-}
    seed=${seed%.outcome}
    [[ " ${chain[*]} " == *" $seed "* ]] || echo "$seed"
  done | awk '!seen[$0]++'
}
