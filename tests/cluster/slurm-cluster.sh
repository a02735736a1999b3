# shellcheck shell=bash
# Sourced by the Slurm tests: a one-node Slurm cluster of Debian's slurm-wlm started by hand,
# everything (munge key and socket, slurm.conf, state, spool, logs, pid files) in one private
# directory, and stopped again by slurmStop (the caller's trap).
#
#   slurmCanRun                 empty when the cluster can start here, else the reason it cannot
#   slurmStart STATE_DIR        starts munged, slurmctld and slurmd; exports SLURM_CONF
#   slurmStop                   stops the three daemons (by their pid files) and waits for them
#   slurmWaitForJob ID SECONDS  waits until job ID has ended; prints its state (COMPLETED, ...)
#   slurmJobField ID FIELD      one field of `scontrol show job` (JobState, ExitCode, ...)

# The ports of this cluster, apart from a system Slurm's 6817/6818.
SLURM_TEST_CTLD_PORT=${SLURM_TEST_CTLD_PORT:-16817}
SLURM_TEST_SLURMD_PORT=${SLURM_TEST_SLURMD_PORT:-16818}
# the private directory, once started
slurm_state=""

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

slurmStart() {
  slurm_state=$1
  local s=$slurm_state cpus
  mkdir -p "$s/munge" "$s/ctld" "$s/spool" "$s/log"
  chmod 700 "$s" "$s/munge"
  head -c 1024 /dev/urandom >"$s/munge/munge.key"
  chmod 400 "$s/munge/munge.key"
  munged --force --socket="$s/munge/munge.socket" --key-file="$s/munge/munge.key" \
    --log-file="$s/log/munged.log" --pid-file="$s/munge/munged.pid" \
    --seed-file="$s/munge/munged.seed" ||
    { echo "munged did not start:"; cat "$s/log/munged.log"; return 1; }
  cpus=$(nproc)
  # MpiDefault is left as Debian ships it (none): a recipe must name --mpi=pmix itself.
  cat >"$s/slurm.conf" <<CONF
ClusterName=wordtest
SlurmctldHost=localhost
SlurmctldPort=$SLURM_TEST_CTLD_PORT
SlurmdPort=$SLURM_TEST_SLURMD_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$s/munge/munge.socket
StateSaveLocation=$s/ctld
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/log/slurmctld.log
SlurmdLogFile=$s/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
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
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$s/slurm.conf
  slurmctld -f "$s/slurm.conf" -i || { echo "slurmctld did not start:"; cat "$s/log/slurmctld.log"; return 1; }
  slurmd -f "$s/slurm.conf" -N localhost || { echo "slurmd did not start:"; cat "$s/log/slurmd.log"; return 1; }
  local i
  for ((i = 0; i < 300; i++)); do
    [[ $(sinfo -h -n localhost -o %T 2>/dev/null) == idle ]] && return 0
    # shellcheck disable=SC2015  # the block is for either daemon gone, as written
    slurmPidOf "$s/slurmctld.pid" >/dev/null && slurmPidOf "$s/slurmd.pid" >/dev/null ||
      { sleep 0.5; echo "a daemon ended in its start:"; tail -n 3 "$s/log/slurmctld.log" "$s/log/slurmd.log"; return 1; }
    sleep 0.2
  done
  echo "the node did not become idle within 60 s:"
  tail -n 5 "$s/log/slurmctld.log" "$s/log/slurmd.log"
  return 1
}

# The pid in FILE, when its process still runs.
slurmPidOf() { [[ -s $1 ]] && kill -0 "$(cat "$1")" 2>/dev/null && cat "$1"; }

slurmStop() {
  [[ -n $slurm_state ]] || return 0
  local s=$slurm_state file pid i
  # the jobs first, so that no step is left behind the daemons
  scancel --full --quiet --signal=KILL --user=root 2>/dev/null || true
  for file in "$s/slurmd.pid" "$s/slurmctld.pid" "$s/munge/munged.pid"; do
    pid=$(slurmPidOf "$file") || continue
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  done
  slurm_state=""
}

slurmJobField() {
  scontrol show job -o "$1" 2>/dev/null | tr ' ' '\n' | sed -n "s/^$2=//p"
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
