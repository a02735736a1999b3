#!/bin/bash
# A recheck of an ended chain as an array job: array task K of M runs piece set K of M of
# every search (`recheck --piece K/M`) on the cores of its allocation and writes its results
# to DIR/.recheck/piece-K-of-M.txt; a last job joins them (`recheck --join`): it checks that
# the pieces cover each search exactly, joins their result lines and steps, and prints the
# recheck's report. DIR must be on a file system every node sees; nothing else in it changes.
#
#     cd /shared/search
#     array=$(sbatch --parsable --array=1-16 PREFIX/share/squarefree_search/slurm/recheck-array.sh .)
#     sbatch --dependency=afterok:$array --cpus-per-task=4 --wrap 'exec recheck --join --jobs 4 .'
#
# The join's exit code is the verdict: 0 everything agrees, 1 something differs (the report
# names the first difference of each item), 2 bad input. Every task plans all searches the
# same way from the same files (the plan's digest is in each piece file; the join refuses a
# file of another plan), so the tasks may run in any order, and a task that failed is simply
# submitted again: `sbatch --array=K ...` rewrites only its own file. --no-requeue: after a node
# failure Slurm would requeue a task by itself, emptying its output, perhaps while the lost node
# still runs the old task on the same piece file (see whole-chain.sbatch). The task fails
# instead, and the join, which waits for every task to succeed (afterok), does not run: submit
# the task again with `sbatch --array=K`, and the join after it.
#
# recheck must be on PATH (cmake --install puts it beside the programs) or named with its path.
#SBATCH --job-name=recheck-pieces
#SBATCH --array=1-16
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=8
#SBATCH --time=1:00:00
#SBATCH --no-requeue
dir=${1:-.}
count=${SLURM_ARRAY_TASK_COUNT:?run this as an array job (sbatch --array=1-M)}
exec recheck --piece "${SLURM_ARRAY_TASK_ID}/${count}" --jobs "${SLURM_CPUS_PER_TASK:-1}" "$dir"
