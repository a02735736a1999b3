#!/usr/bin/env bash
# The README's Slurm recipes on a real one-node Slurm (Debian's slurm-wlm, munge, slurmctld and
# slurmd started by hand in a private directory, stopped at the end, also on a failure):
#   1. the MPI launch lines: plain `srun` fails under Debian's MpiDefault=none, `srun --mpi=pmix`,
#      SLURM_MPI_TYPE=pmix and `mpirun` inside the allocation work;
#   2. examples/slurm/whole-chain.sbatch on a short chain (stage1 from a checkpoint late in the
#      example job, then the eight seeds) under a time limit of one minute, which its
#      --signal=B:TERM@120 turns into a SIGTERM at Slurm's first look at the limits (0 to 30 s
#      after the start), submitted again until it ends: every file it leaves is byte for byte
#      that of an uninterrupted chain;
#   3. examples/slurm/seeds-array.sbatch, the array job of the eight seeds, stopped and
#      submitted again: the seeds that ended are not run again, and the outcomes are those of
#      the uninterrupted chain.
#
#   bash tests/cluster/slurm-single-node.sh [BUILD_DIR]     (default: build)
# Prints "slurm single-node: passed: ..." per part, or "slurm single-node: skipped: REASON" and
# exits with 0 where it cannot run (not root, Slurm or munge not installed, no MPI programs);
# exits with 1 on a failure, after the daemons' logs.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$repo/build}" 2>/dev/null && pwd) || { echo "slurm single-node: no build directory ${1:-$repo/build}"; exit 1; }
source "$repo/tests/cluster/slurm-cluster.sh"
source "$repo/tests/cluster/chain-files.sh"
# the tasks of every job: two workers (rank 0 coordinating beside its own), fewer than any
# machine's cores
TASKS=2
# the whole chain's job: one task, one worker, so that the short chain lasts about 45 s and the
# stop (0 to 30 s after the start) always finds it running
CHAIN_TASKS=1

say() { echo "slurm single-node: $*"; }
skip() { say "skipped: $*"; exit 0; }
failures=0
fail() { say "FAILED: $*"; failures=$((failures + 1)); }

[[ -x $build/stage1/stage1-mpi && -x $build/stage2/stage2-mpi ]] ||
  skip "the MPI programs were not built in $build (no MPI found)"
reason=$(slurmCanRun)
[[ -z $reason ]] || skip "$reason"

work=$(mktemp -d /tmp/slurm-single-node.XXXXXX)
reference_pid=""
cleanup() {
  local status=$?
  [[ -n $reference_pid ]] && kill -TERM "$reference_pid" 2>/dev/null && wait "$reference_pid" 2>/dev/null
  ((failures)) && slurmShowLogs
  slurmStop
  if ((failures)) || [[ -n ${KEEP_CLUSTER_TEST:-} ]]; then echo "slurm single-node: kept $work"; else rm -rf "$work"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A short chain: the example base words, stage1's checkpoint late in the example job and two
# result lines of the earlier part (as the chain tests make it).
prepareChain() {
  mkdir -p "$1"
  cp "$repo"/examples/basicword[1-4].txt "$1/"
  cp "$repo/tests/data/stage1-late-save.txt" "$1/save.txt"
  printf '1990/7249\r\n2263/8243\r\n' >"$1/first_res.txt"
}

export PATH="$repo/tools:$PATH" RUN_CHAIN_BUILD="$build" RUN_CHAIN_NOTE=0

# The uninterrupted chain, on threads, beside the Slurm jobs.
prepareChain "$work/reference"
RUN_CHAIN_THREADS=$(nproc) run-chain "$work/reference" >"$work/reference.log" 2>&1 &
reference_pid=$!

mkdir -p "$work/out"
started=$SECONDS
slurmStart "$work/slurm" || { failures=1; exit 1; }
say "cluster up: slurmctld, slurmd and munged of Debian's slurm-wlm $(sinfo -V | cut -d' ' -f2), one node of $(nproc) CPUs, MpiDefault as shipped (none), in $(( SECONDS - started )) s"

# submit SCRIPT ARG...: the job's id; its output in $work/out/slurm-ID.out.
submit() { sbatch --parsable --output="$work/out/slurm-%j.out" "$@"; }

# --- 1. the launch lines
mkdir -p "$work/recipes"
prepareChain "$work/recipes"
cat >"$work/recipes.sh" <<RECIPES
#!/bin/bash
try() { local name=\$1; shift; "\$@" >"$work/out/recipe-\$name.txt" 2>&1; echo "\$name \$?" >>"$work/out/recipes"; }
try srun srun $build/stage1/stage1-mpi --version
try srun-pmi2 srun --mpi=pmi2 $build/stage1/stage1-mpi --version
try srun-pmix srun --mpi=pmix $build/stage1/stage1-mpi --version
SLURM_MPI_TYPE=pmix try SLURM_MPI_TYPE srun $build/stage1/stage1-mpi --version
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 try mpirun mpirun $build/stage1/stage1-mpi --version
RECIPES
id=$(submit --chdir="$work/recipes" --ntasks=$TASKS --time=2 "$work/recipes.sh") || { fail "sbatch refused a job"; exit 1; }
state=$(slurmWaitForJob "$id" 120)
declare -A recipe
while read -r name status; do recipe[$name]=$status; done <"$work/out/recipes"
version=$("$build/stage1/stage1" --version)
for name in srun srun-pmi2; do
  if [[ ${recipe[$name]:-0} != 0 ]] && grep -q "OMPI was not built with SLURM's PMI support" "$work/out/recipe-$name.txt"; then :; else
    fail "$name was expected to fail with \"OMPI was not built with SLURM's PMI support\": status ${recipe[$name]:-none}"
    cat "$work/out/recipe-$name.txt"
  fi
done
for name in srun-pmix SLURM_MPI_TYPE mpirun; do
  if [[ ${recipe[$name]:-1} == 0 ]] && grep -qx "${version/stage1/stage1-mpi}" "$work/out/recipe-$name.txt"; then :; else
    fail "$name did not run stage1-mpi: status ${recipe[$name]:-none}"
    cat "$work/out/recipe-$name.txt"
  fi
done
((failures)) ||
  say "passed: launch lines in a job of $TASKS tasks ($state): plain srun and srun --mpi=pmi2 fail with \"OMPI was not built with SLURM's PMI support\" (status ${recipe[srun]}), srun --mpi=pmix, SLURM_MPI_TYPE=pmix srun and mpirun inside the allocation run stage1-mpi"

# --- 2. the whole chain, stopped by the time limit and submitted again until it ends. The
# script asks for SIGTERM two minutes before its limit; under a limit of one minute that comes
# at Slurm's first look at its limits, 0 to 30 s after the job's start. A signal may also fall
# between two programs, or on a program just as it ends normally: then no run was cut, and the
# chain is run again in a fresh directory, up to three times, until one was.
wholeChain() {  # wholeChain DIR: sets `states`, `chain_seconds` and `interrupted`
  local chain=$1 n id state code started=$SECONDS
  prepareChain "$chain"
  states=() interrupted=0
  for ((n = 0; n < 20; n++)); do
    id=$(submit --chdir="$chain" --nodes=1 --ntasks-per-node=$CHAIN_TASKS --time=1 "$repo/examples/slurm/whole-chain.sbatch") ||
      { fail "sbatch refused whole-chain.sbatch"; break; }
    state=$(slurmWaitForJob "$id" 300)
    code=$(slurmJobField "$id" ExitCode)
    states+=("$state/$code")
    cat "$work/out/slurm-$id.out" >>"$work/out/whole-chain.out"
    [[ $state == COMPLETED ]] && break
    # the driver ended by the signal: 128 + 15; or the signal came before the driver had begun
    # (the batch shell itself ended by it, 0:15), which leaves nothing half done either
    [[ $state == FAILED && ($code == 143:0 || $code == 0:15) ]] ||
      { fail "the whole-chain job $id ended $state (exit code $code)"; cat "$work/out/slurm-$id.out"; break; }
  done
  chain_seconds=$((SECONDS - started))
  if [[ ${states[-1]:-} == COMPLETED/0:0 ]]; then
    interrupted=$(cat "$chain"/.chain/*.runs | grep -c interrupted)
  fi
}
for attempt in 1 2 3; do
  chain=$work/chain-$attempt
  wholeChain "$chain"
  if ((failures || interrupted)) || [[ ${states[-1]:-} != COMPLETED/0:0 ]]; then break; fi
  say "attempt $attempt: every stop fell between programs (${states[*]}); the chain runs again"
done
wait "$reference_pid" || fail "the uninterrupted chain did not end normally: $(tail -n 15 "$work/reference.log")"
reference_pid=""
if [[ ${states[-1]:-} == COMPLETED/0:0 ]]; then
  run-chain --status "$chain" >"$work/out/whole-chain.status" 2>&1 || fail "run-chain --status does not say the chain ended: $(cat "$work/out/whole-chain.status")"
  ((${#states[@]} >= 2)) || fail "the chain ended in its first job, before the signal of the time limit"
  ((interrupted >= 1)) || fail "no program of the chain was interrupted by a stop, in three chains"
  if ! files=$(compareChains "$chain" "$work/reference"); then
    fail "whole-chain.sbatch: $files"
  else
    ((failures)) || say "passed: whole-chain.sbatch: ${#states[@]} submissions of --time=1 (state/exit code: ${states[*]}), runs interrupted by the signal before the time limit and resumed: $interrupted, $files files byte-identical to the uninterrupted chain, in $chain_seconds s"
  fi
else
  fail "the whole chain did not end in ${#states[@]} submissions: ${states[*]}"
  tail -n 30 "$work/out/whole-chain.out"
fi

# --- 3. the array job of the seeds
# --- 3. the seeds as an array job: the seeds prepared by a job of their own, then the array
# under the same time limit and signal, submitted again until every seed has ended, and once
# more after that: a task whose seed's normal end is recorded runs nothing.
# arrayStates ID: "TASK STATE EXITCODE" per array task of job ID, once every task has ended.
arrayStates() {
  local id=$1 deadline=$((SECONDS + 300))
  while [[ -n $(squeue -h -j "$id" 2>/dev/null) ]] && ((SECONDS < deadline)); do sleep 1; done
  scontrol show job -o "$id" | tr ' ' '\n' |
    awk -F= '$1 == "ArrayTaskId" { task = $2 } $1 == "JobState" { state = $2 }
             $1 == "ExitCode" { print task, state, $2 }' | sort -n
}
# endedSeeds DIR: the seeds whose outcome is a normal end.
endedSeeds() { grep -lx "normal end" "$1"/.chain/seed-*.outcome 2>/dev/null | sed 's|.*/\(seed-.*\)\.outcome|\1|' | sort; }

array=$work/array
prepareChain "$array"
started=$SECONDS
id=$(submit --chdir="$array" --ntasks=$TASKS --time=5 \
  --wrap 'RUN_CHAIN_MPI="srun --mpi=pmix" exec run-chain --prepare-seeds .') || { fail "sbatch refused the preparing job"; exit 1; }
state=$(slurmWaitForJob "$id" 300)
if [[ $state != COMPLETED || $(wc -l <"$array/.chain/seeds" 2>/dev/null) != 8 ]]; then
  fail "the job of run-chain --prepare-seeds ended $state: $(tail -n 20 "$work/out/slurm-$id.out")"
else
  submissions=() skipped=0 rerun=""
  for ((n = 0; n < 20; n++)); do
    before=$(endedSeeds "$array")
    declare -A runs_before=()
    for seed in $before; do runs_before[$seed]=$(wc -l <"$array/.chain/$seed.runs"); done
    id=$(sbatch --parsable --output="$work/out/array-%A_%a.out" --chdir="$array" --ntasks=$TASKS --time=1 \
      "$repo/examples/slurm/seeds-array.sbatch") || { fail "sbatch refused seeds-array.sbatch"; break; }
    tasks=$(arrayStates "$id")
    completed=$(grep -c " COMPLETED 0:0$" <<<"$tasks")
    stopped=$(grep -c -E " FAILED (143:0|0:15)$" <<<"$tasks")
    ((completed + stopped == 8)) || { fail "the array job $id ended other than completed or stopped: $(tr '\n' ';' <<<"$tasks")"; break; }
    # a seed ended before this submission is not run again: no run of it was added, and its
    # task says so (unless the signal stopped the task before it said anything)
    for seed in $before; do
      task=$(grep -nx "${seed#seed-}" "$array/.chain/seeds" | cut -d: -f1)
      if [[ $(wc -l <"$array/.chain/$seed.runs") != "${runs_before[$seed]}" ]]; then
        rerun+=" $seed"
      elif grep -q "seed ${seed#seed-} has ended normally in $array: not run again" "$work/out/array-${id}_$task.out"; then
        skipped=$((skipped + 1))
      elif ! grep -q -E "^$task FAILED (143:0|0:15)$" <<<"$tasks"; then
        rerun+=" $seed (its task said nothing)"
      fi
    done
    submissions+=("$(wc -w <<<"$before") ended before, $completed completed, $stopped stopped")
    [[ -z $before || $(wc -w <<<"$before") != 8 ]] || break
  done
  [[ -z $rerun ]] || fail "seeds that had ended ran again:$rerun"
  if [[ $(endedSeeds "$array" | wc -l) != 8 ]]; then
    fail "the seeds did not all end in ${#submissions[@]} submissions of the array"
  elif ! run-chain --status "$array" >"$work/out/array.status" 2>&1; then
    fail "the array's chain has not ended: $(cat "$work/out/array.status")"
  elif ! files=$(compareChains "$array" "$work/reference"); then
    fail "seeds-array.sbatch: $files"
  else
    ((failures)) || say "passed: seeds-array.sbatch after run-chain --prepare-seeds in a job: ${#submissions[@]} submissions of --array=1-8 --time=1 ($(IFS=';'; echo "${submissions[*]}")), every ended seed skipped on a resubmit ($skipped times, none run again), $files files byte-identical to the uninterrupted chain, in $((SECONDS - started)) s"
  fi
fi
# --- 4. the recheck of the uninterrupted chain as an array job: three piece sets, then the
# join after them; its report is the whole recheck's, line for line.
if [[ -x $build/recheck/recheck ]]; then
  started=$SECONDS
  export PATH="$build/recheck:$PATH"
  whole=$(recheck --jobs "$TASKS" "$work/reference" 2>&1) || fail "recheck of the uninterrupted chain: $whole"
  pieces=$(sbatch --parsable --output="$work/out/recheck-%A_%a.out" --array=1-3 --cpus-per-task=1 \
    --chdir="$work/reference" "$repo/examples/slurm/recheck-array.sh" .) || fail "sbatch refused recheck-array.sh"
  join=$(submit --chdir="$work/reference" --dependency="afterok:$pieces" --cpus-per-task=1 \
    --wrap 'exec recheck --join --jobs 1 .') || fail "sbatch refused the join"
  state=$(slurmWaitForJob "$join" 600)
  joined=$(cat "$work/out/slurm-$join.out")
  if [[ $state != COMPLETED ]]; then
    fail "the recheck's join ended $state: $(tail -n 20 <<<"$joined")"
  elif [[ $joined != "$whole" ]]; then
    fail "the joined recheck differs from the whole one: $(diff <(echo "$whole") <(echo "$joined") | head -n 10 | tr '\n' ' ')"
  else
    say "passed: recheck-array.sh as an array of 3 piece sets and a join after them: $(grep -c ': agrees' <<<"$joined") lines agree, the same report as the whole recheck, in $((SECONDS - started)) s"
  fi
fi

((failures == 0))
