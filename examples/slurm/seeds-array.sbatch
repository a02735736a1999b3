#!/bin/bash
# The second stage as an array job: one array task per seed, each an MPI job over the task's
# allocation, on a file system every node sees. First prepare the seeds once, in the search
# directory (the four base words): basecheck, stage1, resultsort and the eight seed directories
# made by seedmake, listed in .chain/seeds, one a line:
#
#     cd /shared/search
#     prep=$(sbatch --parsable --ntasks=128 --time=24:00:00 --signal=B:TERM@120 \
#              --wrap 'RUN_CHAIN_MPI="srun --mpi=pmix" exec run-chain --prepare-seeds .')
#     sbatch --dependency=afterok:$prep PREFIX/share/squarefree_search/slurm/seeds-array.sbatch
#
# (`cmake --install build --prefix PREFIX` puts this script there, beside the other two.)
#
# (or `run-chain --prepare-seeds .` on one machine). Task K runs the seed on line K of
# .chain/seeds through the driver (`run-chain --only SEED .`), which resumes it from its
# checkpoint and records its outcome; submit the same array again after a time limit, a
# scancel or a lost node: a task whose seed has ended normally prints "seed I-J has ended
# normally in DIR: not run again" and ends at once with exit code 0, the others go on from their
# saved states. `run-chain --status .` tells where each seed stands; once every seed has an
# outcome the driver writes chain-record.json.
#
# run-chain must be on PATH (cmake --install puts it beside the programs) or named with its
# path below. "srun --mpi=pmix", --signal=B:TERM@120 and the exit code 143 of a task stopped
# before its time limit, and --no-requeue (a task Slurm would requeue by itself after a node
# failure, emptying its output): see whole-chain.sbatch.
#SBATCH --job-name=squarefree-seeds
#SBATCH --array=1-8
#SBATCH --ntasks=32
#SBATCH --time=4:00:00
#SBATCH --signal=B:TERM@120
#SBATCH --no-requeue
seed=$(sed -n "${SLURM_ARRAY_TASK_ID}p" .chain/seeds)
[[ -n $seed ]] || { echo "no seed on line $SLURM_ARRAY_TASK_ID of .chain/seeds (run-chain --prepare-seeds . first)" >&2; exit 2; }
RUN_CHAIN_MPI="srun --mpi=pmix" exec run-chain --only "$seed" .
