#!/bin/bash
# The whole chain (basecheck, stage1, resultsort, the eight seeds) in one Slurm allocation, the
# explorers as MPI jobs over every task of it. Submit it from the search directory, which holds
# the four base words on a file system every node sees:
#
#     cd /shared/search && sbatch PREFIX/share/squarefree_search/slurm/whole-chain.sbatch
#
# (`cmake --install build --prefix PREFIX` puts this script there, beside the other two.)
#
# and submit it again after a time limit, a scancel or a lost node (the same command, as often
# as it takes): the chain goes on from the states saved at most 30 s before the stop, and
# nothing that ended normally runs again. `run-chain --status .` tells where it stands; the
# chain has ended when the job's output ends with the table of outcomes and "record of the
# chain: ...", and `run-chain --status .` exits with 0.
#
# run-chain must be on PATH (cmake --install puts it beside the programs) or named with its
# path below.
#
# Why "srun --mpi=pmix": Debian's Slurm (slurm-wlm) ships with MpiDefault=none, under which a
# plain `srun` of an Open MPI program ends every rank with "OMPI was not built with SLURM's PMI
# support" (exit status 1); --mpi=pmi2 fails the same way. Either of these works as well:
#   sbatch --export=ALL,SLURM_MPI_TYPE=pmix whole-chain.sbatch   (with RUN_CHAIN_MPI="srun")
#   RUN_CHAIN_MPI="mpirun"          (Open MPI takes the allocation's hosts and tasks from Slurm;
#                                    as root it also needs OMPI_ALLOW_RUN_AS_ROOT=1 and
#                                    OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1)
# Where the site's slurm.conf says MpiDefault=pmix, plain "srun" works too.
#
# --signal=B:TERM@120: Slurm sends SIGTERM to the driver about two minutes before the time
# limit (up to a minute earlier: Slurm looks at its limits every 30 s), so that the driver ends
# its programs and records them as interrupted while the allocation still holds. Without it the
# limit itself ends the job: the program that runs is killed, and once the limit has passed
# Slurm refuses every new `srun` of the job ("Unable to create step for job N: Job/step already
# completing or completed"), so the driver records the seeds it starts in the last seconds as
# "exit status 1" (the next submission runs them again all the same). A job stopped this way
# ends with exit code 143 (the driver, ended by SIGTERM); submit it again.
#
# A node lost in the middle (its processes killed, or the node cut off) ends the MPI program:
# the ranks left notice within about 10 s that one no longer answers and end the job with 205,
# the driver records "the MPI job lost a process: status 205" and stops (the job ends FAILED,
# exit code 1:0) within seconds of the loss (docs/performance.md). Slurm itself sets the
# node DOWN only after SlurmdTimeout (300 s by default). Submit again, on the nodes that are
# left if need be: the run resumes with any number of tasks.
#
# --no-requeue: without it Slurm requeues the job by itself after a node failure (JobRequeue=1,
# its default) and starts it again, under the same job id, once enough nodes are free. That
# run empties slurm-ID.out, and it may start while a node that was cut off from the network
# still runs the old run's ranks or its driver: the new driver then ends at once with "an
# earlier run is still working", or its step is ended when the old one's node comes back.
# With it the job ends (NODE_FAIL, or FAILED with the driver's table when the programs
# noticed the loss first) and its output stays. Submit it again once nothing of the old run is
# left on the lost node (squeue, and ps there once it is back), with --exclude=NODE while Slurm
# has not yet set it DOWN.
#SBATCH --job-name=squarefree
#SBATCH --nodes=4
#SBATCH --ntasks-per-node=32
#SBATCH --time=24:00:00
#SBATCH --signal=B:TERM@120
#SBATCH --no-requeue
RUN_CHAIN_MPI="srun --mpi=pmix" exec run-chain .
