#!/usr/bin/env bash
# stage1-mpi over three hosts made of network namespaces joined by a bridge (Open MPI placing
# the ranks through an rsh agent that runs `ip netns exec`, TCP only over the bridge, with the
# parameters of examples/mpi/words-mca-params.conf):
#   1. the result list over the three hosts is byte for byte the sequential one;
#   2. the processes of one host killed in the middle of a search: the job ends within
#      LOST_HOST_SECONDS, its state whole, and a resume on the other two hosts ends with the
#      sequential list;
#   3. one host cut off by nftables in the middle of a search: the ranks that are left say so
#      and end within CUT_HOST_SECONDS (their watch of each other); mpirun, which may go on
#      waiting on its connection to the cut host's daemon, is then ended as the chain driver
#      ends it, and the resume on the other two ends with the sequential list.
#
#   bash tests/cluster/three-hosts.sh [BUILD_DIR]     (default: build)
# Prints "three hosts: passed: ..." per part, or "three hosts: skipped: REASON" and exits with 0
# where it cannot run (not root, no network namespaces, no MPI programs); exits with 1 on a
# failure. Everything it makes (namespaces, bridge, rules, processes) is gone at its end.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$repo/build}" 2>/dev/null && pwd) || { echo "three hosts: no build directory ${1:-$repo/build}"; exit 1; }
source "$repo/tests/cluster/netns-hosts.sh"
# The bounds the manual pages give: a host whose processes died, a host cut off (the ranks'
# watch: 10 s without a sign of life, and the time the ranks that are left take to end).
LOST_HOST_SECONDS=10
CUT_HOST_SECONDS=15
# what the chain driver gives a launcher after the line of a lost rank (LOST_GRACE_SECONDS)
LOST_GRACE_SECONDS=2
HOSTS=3

say() { echo "three hosts: $*"; }
skip() { say "skipped: $*"; exit 0; }
failures=0
fail() { say "FAILED: $*"; failures=$((failures + 1)); }

[[ -x $build/stage1/stage1-mpi ]] || skip "the MPI programs were not built in $build (no MPI found)"
# the line's shape as the driver learns it (chainfacts messages)
LOST_LINE=$("$build/tools/chainfacts" messages 2>/dev/null | sed -n 's/^lost_rank_line //p')
[[ -n $LOST_LINE ]] || { say "FAILED: $build/tools/chainfacts tells no lost_rank_line"; exit 1; }
command -v mpirun >/dev/null || skip "mpirun is not installed (Debian package: openmpi-bin)"
reason=$(netnsCanRun)
[[ -z $reason ]] || skip "$reason"

work=$(mktemp -d /tmp/three-hosts.XXXXXX)
pids=()
cleanup() {
  local status=$? pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  netnsStop
  if ((failures)) || [[ -n ${KEEP_CLUSTER_TEST:-} ]]; then echo "three hosts: kept $work"; else rm -rf "$work"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# prepare DIR CHECKPOINT RESULTS: the example base words, stage1's checkpoint and result list.
prepare() {
  mkdir -p "$1"
  cp "$repo"/examples/basicword[1-4].txt "$1/"
  cp "$2" "$1/save.txt"
  printf '%b' "$3" >"$1/first_res.txt"
}
LATE=$repo/tests/data/stage1-late-save.txt
LATE_LINES='1990/7249\r\n2263/8243\r\n'
# the last part of the example job's first stage: some seconds of search
NEAR_END=$repo/examples/stage1-near-end.txt

# The sequential lists, beside the MPI runs.
prepare "$work/late-sequential" "$LATE" "$LATE_LINES"
prepare "$work/near-end-sequential" "$NEAR_END" ""
(cd "$work/late-sequential" && "$build/stage1/stage1" >stage1.out 2>&1) &
pids+=($!)
(cd "$work/near-end-sequential" && "$build/stage1/stage1" >stage1.out 2>&1) &
pids+=($!)

netnsStart "words$$" "$HOSTS" || { failures=1; exit 1; }
netnsAgent "$work/agent"
for ((i = 1; i <= HOSTS; i++)); do echo "$NETNS_NET.$i slots=2"; done >"$work/hosts-3"
printf '%s slots=2\n' "$NETNS_NET.1" "$NETNS_NET.3" >"$work/hosts-2"

# mpiJob DIR HOSTFILE RANKS: stage1-mpi in DIR from host 1, in the background; its pid in
# job_pid, its console in DIR/mpirun.out.
mpiJob() {
  local -a root=()
  [[ $(id -u) -eq 0 ]] && root=(OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1)
  (cd "$1" && exec ip netns exec "$netns_prefix-h1" env "${root[@]}" \
    OMPI_MCA_mca_base_param_files="$repo/examples/mpi/words-mca-params.conf" \
    mpirun --hostfile "$2" -np "$3" --bind-to none \
    --mca plm_rsh_agent "$work/agent" --mca plm_rsh_no_tree_spawn 1 \
    --mca btl tcp,self --mca btl_tcp_if_include "$NETNS_NET.0/24" \
    --mca oob_tcp_if_include "$NETNS_NET.0/24" \
    "$build/stage1/stage1-mpi" >mpirun.out 2>&1) &
  job_pid=$!
}

# waitJob SECONDS [DIR]: waits for the job of mpiJob; sets job_status (or "none" after SECONDS).
# With DIR, a job whose console DIR/mpirun.out has the line of a lost rank is ended as the chain
# driver ends it, LOST_GRACE_SECONDS after that line, once every rank on hosts 1 and 3 is gone
# (job_status "lost", job_lost_at the time of the line).
waitJob() {
  local deadline=$((SECONDS + $1)) dir=${2:-} seen=""
  job_lost_at=""
  while kill -0 "$job_pid" 2>/dev/null && ((SECONDS < deadline)); do
    if [[ -n $dir && -z $seen ]] && grep -qE "$LOST_LINE" "$dir/mpirun.out" 2>/dev/null; then
      seen=$SECONDS
      job_lost_at=$(now)
    fi
    if [[ -n $seen ]] && ((SECONDS - seen >= LOST_GRACE_SECONDS)) && ! ranksLeft; then
      killTree "$job_pid"
      wait "$job_pid" 2>/dev/null
      job_status=lost
      return
    fi
    sleep 0.05
  done
  if kill -0 "$job_pid" 2>/dev/null; then job_status=none; else wait "$job_pid"; job_status=$?; fi
}

# ranksLeft: true while a stage1-mpi runs on host 1 or 3.
ranksLeft() {
  local i pid
  for i in 1 3; do
    for pid in $(netnsPids "$i"); do
      [[ $(cat "/proc/$pid/comm" 2>/dev/null) == stage1-mpi ]] && return 0
    done
  done
  return 1
}

# killTree PID: SIGKILL to PID and every process below it.
killTree() {
  local child
  for child in $(pgrep -P "$1"); do killTree "$child"; done
  kill -KILL "$1" 2>/dev/null
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

wait "${pids[0]}" || fail "the sequential stage1 from the late checkpoint failed: $(cat "$work/late-sequential/stage1.out")"

# --- 1. the list over three hosts
prepare "$work/three" "$LATE" "$LATE_LINES"
started=$(now)
mpiJob "$work/three" "$work/hosts-3" 6
ranks_on=()
for ((i = 2; i <= HOSTS; i++)); do
  for ((n = 0; n < 100; n++)); do [[ -n $(netnsPids "$i") ]] && break; sleep 0.02; done
  [[ -n $(netnsPids "$i") ]] && ranks_on+=("h$i")
done
waitJob 120
took=$(elapsed "$started" "$(now)")
if [[ $job_status != 0 ]]; then
  fail "stage1-mpi over three hosts ended with status $job_status: $(tail -n 20 "$work/three/mpirun.out")"
elif ! cmp -s "$work/three/first_res.txt" "$work/late-sequential/first_res.txt"; then
  fail "the list over three hosts is not the sequential one"
elif ((${#ranks_on[@]} != HOSTS - 1)); then
  fail "no processes were seen on hosts 2 and 3 (only: ${ranks_on[*]})"
else
  say "passed: stage1-mpi over 3 hosts (6 ranks, 2 a host, TCP over the bridge) byte-identical to the sequential list ($(grep -c . "$work/three/first_res.txt") lines) in $took s"
fi

wait "${pids[1]}" || fail "the sequential stage1 from the near-end checkpoint failed: $(cat "$work/near-end-sequential/stage1.out")"
pids=()
want=$work/near-end-sequential/first_res.txt

# lose NAME ACTION BOUND: stage1-mpi from the near-end checkpoint over the three hosts, one rank
# a host; a second after its state's first save, ACTION (a command) on host 2; the job must end
# within BOUND seconds (or, where mpirun lingers after the line of a lost rank, that line come
# within BOUND seconds and the ranks on hosts 1 and 3 end), and a resume on hosts 1 and 3 ends
# with the sequential list. Sets lost_seconds, the seconds from the action to that end.
lose() {
  local name=$1 action=$2 bound=$3 dir=$work/$1 n hit ended status
  prepare "$dir" "$NEAR_END" ""
  mpiJob "$dir" "$work/hosts-3" "$HOSTS"
  for ((n = 0; n < 600; n++)); do [[ -e $dir/save.txt.jobs ]] && break; sleep 0.05; done
  sleep 1
  kill -0 "$job_pid" 2>/dev/null || { fail "$name: the search ended before host 2 was lost"; return 1; }
  $action 2
  hit=$(now)
  waitJob "$((bound + 60))" "$dir"
  ended=${job_lost_at:-$(now)}
  status=$job_status
  netnsKillHost 2 # what is left on a host cut off
  [[ $action == netnsCut ]] && netnsUncut 2
  lost_seconds=$(elapsed "$hit" "$ended")
  if [[ $status == none ]]; then fail "$name: the job did not end in $((bound + 60)) s"; return 1; fi
  [[ $status != 0 ]] || { fail "$name: the job ended with status 0 though host 2 was lost"; return 1; }
  awk -v t="$lost_seconds" -v b="$bound" 'BEGIN { exit !(t <= b) }' ||
    fail "$name: the job ended $lost_seconds s after host 2 was lost, more than $bound s"
  lost_status=$status
  [[ -s $dir/save.txt.jobs ]] || { fail "$name: no state was left to resume"; return 1; }
  mv "$dir/mpirun.out" "$dir/lost.out"
  started=$(now)
  mpiJob "$dir" "$work/hosts-2" 2
  waitJob 300
  resume_seconds=$(elapsed "$started" "$(now)")
  [[ $job_status == 0 ]] || { fail "$name: the resume on two hosts ended with status $job_status: $(tail -n 20 "$dir/mpirun.out")"; return 1; }
  cmp -s "$dir/first_res.txt" "$want" || { fail "$name: the resumed list is not the sequential one"; return 1; }
  [[ ! -e $dir/save.txt.jobs ]] || { fail "$name: the resumed run left its state"; return 1; }
}

# --- 2. a host's processes killed
if lose killed netnsKillHost "$LOST_HOST_SECONDS"; then
  say "passed: host 2's processes killed (SIGKILL): the job ended $lost_seconds s later (mpirun status $lost_status, bound $LOST_HOST_SECONDS s); resumed on hosts 1 and 3 in $resume_seconds s, byte-identical to the sequential list ($(grep -c . "$want") lines)"
fi

# --- 3. a host cut off
if lose cut netnsCut "$CUT_HOST_SECONDS"; then
  say "passed: host 2 cut off (nftables drops its packets): the ranks said so and ended $lost_seconds s later (mpirun status $lost_status, bound $CUT_HOST_SECONDS s: the ranks' watch); resumed on hosts 1 and 3 in $resume_seconds s, byte-identical to the sequential list"
fi
((failures == 0))
