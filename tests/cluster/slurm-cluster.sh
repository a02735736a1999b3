# shellcheck shell=bash
# Sourced by the Slurm tests: a Slurm cluster of Debian's slurm-wlm started by hand, everything
# (munge key and socket, slurm.conf, state, spool, logs, pid files) in one private directory,
# and stopped again by slurmStop (the caller's trap). Either one node on this machine's loopback,
# or several nodes, each in a network namespace of its own (netns-hosts.sh) with its own
# hostname and its own /tmp, and the controller in one more.
#
#   slurmCanRun                 empty when the cluster can start here, else the reason it cannot
#   slurmStart STATE_DIR        one node: starts munged, slurmctld and slurmd; exports SLURM_CONF
#   slurmStartNodes STATE_DIR COUNT
#                               COUNT nodes node1 .. nodeCOUNT, host I of netnsStart (address
#                               NETNS_NET.I), the controller on host COUNT+1; exports SLURM_CONF
#                               and sets slurm_client, the prefix that runs a client command
#                               (sbatch, scontrol, ...) where it reaches the controller
#   slurmStartNode I            (again) the slurmd of node I, in its namespace
#   slurmStop                   stops the daemons (by their pid files) and waits for them
#   slurmShowLogs               the ends of the controller's and every node's log
#   slurmWaitForJob ID SECONDS  waits until job ID has ended; prints its state (COMPLETED, ...)
#   slurmJobField ID FIELD      one field of `scontrol show job` (JobState, ExitCode, ...)
#
# A node's SlurmdTimeout is SLURM_TEST_SLURMD_TIMEOUT seconds (Slurm's default, 300, when
# unset): how long the controller waits for a node that does not answer before it sets it DOWN
# and ends (or requeues) its jobs.

# The ports of this cluster, apart from a system Slurm's 6817/6818.
SLURM_TEST_CTLD_PORT=${SLURM_TEST_CTLD_PORT:-16817}
SLURM_TEST_SLURMD_PORT=${SLURM_TEST_SLURMD_PORT:-16818}
# the private directory, once started
slurm_state=""
# the words before a client command: nothing on one node; the controller's namespace on several
slurm_client=()

slurmCanRun() {
  local tool
  [[ $(id -u) -eq 0 ]] || { echo "starting slurmctld, slurmd and munged by hand needs root"; return; }
  for tool in munged slurmctld slurmd sbatch scontrol squeue srun; do
    command -v "$tool" >/dev/null ||
      { echo "$tool is not installed (Debian packages: slurmctld slurmd slurm-client munge)"; return; }
  done
  [[ -e /usr/lib/x86_64-linux-gnu/slurm-wlm/mpi_pmix.so || -n $(find /usr/lib -name mpi_pmix.so 2>/dev/null | head -n1) ]] ||
    { echo "Slurm's PMIx plugin (mpi_pmix.so) is missing"; return; }
}

# slurmMunge: munged with a fresh key; its socket is a file, which every namespace reaches.
slurmMunge() {
  local s=$slurm_state
  mkdir -p "$s/munge" "$s/ctld" "$s/spool" "$s/log"
  chmod 700 "$s" "$s/munge"
  head -c 1024 /dev/urandom >"$s/munge/munge.key"
  chmod 400 "$s/munge/munge.key"
  munged --force --socket="$s/munge/munge.socket" --key-file="$s/munge/munge.key" \
    --log-file="$s/log/munged.log" --pid-file="$s/munge/munged.pid" \
    --seed-file="$s/munge/munged.seed" ||
    { echo "munged did not start:"; cat "$s/log/munged.log"; return 1; }
}

# slurmConf CONTROLLER NODE_LINE...: slurm.conf of the cluster, with the partition "test" of
# every node named. A node's spool, pid file and log carry its name (%n).
slurmConf() {
  local s=$slurm_state controller=$1 line nodes=""
  shift
  for line in "$@"; do
    line=${line#NodeName=}
    nodes+=${nodes:+,}${line%% *}
  done
  # MpiDefault is left as Debian ships it (none): a recipe must name --mpi=pmix itself.
  cat >"$s/slurm.conf" <<CONF
ClusterName=wordtest
SlurmctldHost=$controller
SlurmctldPort=$SLURM_TEST_CTLD_PORT
SlurmdPort=$SLURM_TEST_SLURMD_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$s/munge/munge.socket
StateSaveLocation=$s/ctld
SlurmdSpoolDir=$s/spool/%n
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd-%n.pid
SlurmctldLogFile=$s/log/slurmctld.log
SlurmdLogFile=$s/log/slurmd-%n.log
SlurmctldDebug=info
SlurmdDebug=info
SlurmdParameters=config_overrides
SlurmdTimeout=${SLURM_TEST_SLURMD_TIMEOUT:-300}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
ReturnToService=2
KillWait=15
MinJobAge=600
$(printf '%s\n' "$@")
PartitionName=test Nodes=$nodes Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$s/slurm.conf
}

# slurmWaitIdle COUNT: waits until sinfo shows COUNT nodes, every one idle.
slurmWaitIdle() {
  local s=$slurm_state count=$1 i
  for ((i = 0; i < 300; i++)); do
    [[ $("${slurm_client[@]}" sinfo -h -o '%D %T' 2>/dev/null) == "$count idle" ]] && return 0
    slurmPidOf "$s/slurmctld.pid" >/dev/null ||
      { sleep 0.5; echo "slurmctld ended in its start:"; tail -n 3 "$s/log/slurmctld.log"; return 1; }
    sleep 0.2
  done
  echo "the nodes did not become idle within 60 s:"
  tail -n 5 "$s"/log/slurm*.log
  return 1
}

slurmStart() {
  slurm_state=$1
  local s=$slurm_state
  slurmMunge || return 1
  slurmConf localhost "NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN"
  mkdir -p "$s/spool/localhost"
  slurmctld -f "$s/slurm.conf" -i || { echo "slurmctld did not start:"; cat "$s/log/slurmctld.log"; return 1; }
  slurmd -f "$s/slurm.conf" -N localhost || { echo "slurmd did not start:"; cat "$s/log/slurmd-localhost.log"; return 1; }
  slurmWaitIdle 1
}

# The nodes of slurmStartNodes: how many, and the CPUs each offers (a share of this machine's
# cores: the nodes run side by side on it).
slurm_nodes=0
SLURM_TEST_NODE_CPUS=${SLURM_TEST_NODE_CPUS:-2}

slurmStartNodes() {
  slurm_state=$1 slurm_nodes=$2
  local s=$slurm_state i controller=$(($2 + 1))
  local -a lines=()
  slurmMunge || return 1
  for ((i = 1; i <= slurm_nodes; i++)); do
    lines+=("NodeName=node$i NodeAddr=$NETNS_NET.$i CPUs=$SLURM_TEST_NODE_CPUS State=UNKNOWN")
  done
  slurmConf "ctl($NETNS_NET.$controller)" "${lines[@]}"
  slurm_client=(nsenter "--net=/run/netns/$netns_prefix-h$controller")
  # slurmctld accepts only the host name SlurmctldHost gives: "ctl", in a UTS namespace of its own
  # shellcheck disable=SC2016 # (the words are the inner shell's)
  unshare --uts "${slurm_client[@]}" /bin/sh -c 'hostname ctl && exec slurmctld -f "$0" -i' "$s/slurm.conf" ||
    { echo "slurmctld did not start:"; cat "$s/log/slurmctld.log"; return 1; }
  for ((i = 1; i <= slurm_nodes; i++)); do slurmStartNode "$i" || return 1; done
  slurmWaitIdle "$slurm_nodes"
}

# A node is a host of netnsStart with a hostname of its own (Open MPI tells the ranks of one
# host from another by it) and a /tmp of its own: Slurm's PMIx plugin keeps a step's files in
# /tmp/spmix_appdir_UID_JOB.STEP, which two nodes that share one /tmp both create, and the
# second step daemon then fails ("Cannot create directory ...: File exists"). The mount
# namespace is unshared, not that of `ip netns exec`, which remounts /sys: slurmd keeps the
# machine's cgroups.
slurmStartNode() {
  local s=$slurm_state i=$1 place
  local -a keep=()
  mkdir -p "$s/spool/node$i" "$s/tmp/node$i"
  chmod 1777 "$s/tmp/node$i"
  # The sources and the build stay in sight where they are under /tmp (a clone there): bound
  # into the node's own /tmp at the same place before it covers the machine's.
  for place in "${repo:-}" "${build:-}"; do
    [[ $place == /tmp/* ]] && keep+=("$place")
  done
  # shellcheck disable=SC2016 # (the words are the inner shell's)
  unshare --uts --mount --propagation private nsenter "--net=/run/netns/$netns_prefix-h$i" /bin/sh -c \
    'node=$0 own=$1 conf=$2; shift 2
     for place in "$@"; do mkdir -p "$own${place#/tmp}" && mount --bind "$place" "$own${place#/tmp}" || exit 1; done
     hostname "$node" && mount --rbind "$own" /tmp && exec slurmd -f "$conf" -N "$node"' \
    "node$i" "$s/tmp/node$i" "$s/slurm.conf" "${keep[@]}" ||
    { echo "the slurmd of node$i did not start:"; tail -n 5 "$s/log/slurmd-node$i.log"; return 1; }
}

# slurmShowLogs: the ends of the controller's and every node's log, for a failure's report.
slurmShowLogs() {
  local log
  [[ -n $slurm_state ]] || return 0
  echo "--- slurmctld.log (end)"; tail -n 30 "$slurm_state/log/slurmctld.log"
  for log in "$slurm_state"/log/slurmd-*.log; do echo "--- ${log##*/} (end)"; tail -n 30 "$log"; done
}

# The pid in FILE, when its process still runs.
slurmPidOf() { [[ -s $1 ]] && kill -0 "$(cat "$1")" 2>/dev/null && cat "$1"; }

slurmStop() {
  [[ -n $slurm_state ]] || return 0
  local s=$slurm_state file pid i
  # the jobs first, so that no step is left behind the daemons
  "${slurm_client[@]}" scancel --full --quiet --signal=KILL --user=root 2>/dev/null || true
  for file in "$s"/slurmd-*.pid "$s/slurmctld.pid" "$s/munge/munged.pid"; do
    pid=$(slurmPidOf "$file") || continue
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  done
  slurm_state="" slurm_client=()
}

slurmJobField() {
  "${slurm_client[@]}" scontrol show job -o "$1" 2>/dev/null | tr ' ' '\n' | sed -n "s/^$2=//p"
}

slurmWaitForJob() {
  local id=$1 deadline=$((SECONDS + $2)) state
  while ((SECONDS < deadline)); do
    state=$(slurmJobField "$id" JobState)
    case $state in
      PENDING | RUNNING | CONFIGURING | COMPLETING | SUSPENDED | "") sleep 1 ;;
      *) echo "$state"; return 0 ;;
    esac
  done
  echo "UNFINISHED"
  return 1
}
