// The searches that the tests of the parallel programs (threads and MPI) share: a late first
// stage, one near the end of the example first stage (some seconds) and a small seed, the
// sequential result lists to compare with, the MPI command line and the process of a rank, and
// the loop that kills a run at random moments and resumes it with other worker counts.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace testing_support {

extern const std::string EARLIER_LINES;  // result lines of an earlier run, kept on a resume

// The example base words, the late stage1 checkpoint and EARLIER_LINES as the result list.
void prepareLateStage1(const TempDir &dir);

// The state of a run from the late checkpoint killed early: one open task, id 0, the whole
// search from the checkpoint's word with `taskBytes` of its result file and EARLIER_LINES
// counted.
std::string lateOpenTaskState(std::int64_t taskBytes);

// The result list the sequential stage1 leaves from the late checkpoint after the earlier lines
// (prepareLateStage1), kept in tests/data/stage1-late-list.txt so that the many tests that
// compare with it do not each run the search again (a few seconds under the sanitizers);
// Stage1.LeavesTheListOfTheTestDataFromTheLateCheckpoint checks that stage1 still leaves it.
// (Remade, were the search to change, by running stage1 in a directory prepareLateStage1 made.)
const std::string &sequentialLateList();

// The example base words, the example checkpoint near stage1's end (examples/stage1-near-end.txt,
// some seconds of work) and EARLIER_LINES as the result list; and the sequential stage1's
// result list from there, kept in tests/data/stage1-near-end-list.txt as the late one is
// (Stage1.LeavesTheListOfTheTestDataFromTheNearEndCheckpoint checks that stage1 still leaves it).
void prepareNearEndStage1(const TempDir &dir);
const std::string &sequentialNearEndList();

// A seed directory under the bound list of stage1's first 124 result lines: a second stage of
// a few million steps.
void prepareSeed(const TempDir &dir, const char *first, const char *second);

// The end of a whole parallel stage1 run from the late checkpoint: a normal end, the
// sequential list `want`, the checkpoint of the start, and no state or task file left.
void expectLateStage1Ended(const RunResult &run, const TempDir &dir, const std::string &want);

// The end of a whole parallel seed run: a normal end, the seed's checkpoint `seed` as it was,
// the result list never written, and no state left.
void expectSeedEnded(const RunResult &run, const TempDir &dir, const std::string &seed);

// The MPI programs and mpirun, or empty strings when the MPI programs were not built.
extern const std::string STAGE1_MPI_BIN;
extern const std::string STAGE2_MPI_BIN;
extern const std::string MPIRUN_BIN;
// The sped-up clock of the MPI runs: a save every 1.5 s. Open MPI's start keeps up with it;
// under a clock sped up 300 times a loaded machine made ranks fail in their start-up now and
// then ("exiting improperly"), before the program had done anything.
extern const std::string MPI_CLOCK_RATE;
// searchcount and its MPI form, built beside the MPI programs (empty strings without them).
extern const std::string SEARCHCOUNT_BIN;
extern const std::string SEARCHCOUNT_MPI_BIN;

// ---- the step count of a search (engine/StepCount.h)

// The count on the "steps" line of `program`.end in `dir` ("31862421", "unknown"), or "(none)".
std::string endSteps(const TempDir &dir, const std::string &program);

// The steps of the whole search from the checkpoint of `stage` (1 or 2) in `dir`, as
// searchcount counts them; empty when searchcount was not built. It changes no file of the
// search.
std::string searchcountSteps(const TempDir &dir, int stage);

// Writes the side file of the checkpoint `checkpoint` in `dir` as a save writes it: the count
// `steps` with the checkpoint's digest as it stands (and an entry that names no checkpoint).
void writeStepsSideFile(const TempDir &dir, const std::string &checkpoint,
                        const std::string &steps);

// The options of mpirun that start `ranks` processes on this machine (as root, and more of them
// than there are cores).
std::vector<std::string> mpiOptions(int ranks);

// The arguments of mpirun that run `binary` with `args` as `ranks` processes on this machine.
std::vector<std::string> mpiArgs(int ranks, const std::string &binary,
                                 const std::vector<std::string> &args = {});

// The process of rank `rank` of the MPI job running in `dir` (as its launcher told it), or -1.
pid_t rankProcess(const TempDir &dir, int rank);

// A program and its arguments.
using Command = std::pair<std::string, std::vector<std::string>>;

// The options of stage1 --jobs N and stage2 --jobs N.
std::vector<std::string> jobsArgs(int jobs);

// `ranks` processes of an MPI program: `ranks` workers, rank 0 coordinating beside its own.
Command mpiJob(const std::string &binary, int ranks, const std::vector<std::string> &args = {});

// The two ways the parallel programs share the search out: threads of one process
// (stage1/stage2 --jobs N) and the processes of an MPI job (stage1-mpi/stage2-mpi).
enum class Transport { Threads, Mpi };
std::string transportName(Transport transport);  // "Threads" or "Mpi", as the tests are named
// Why the transport cannot run here, or "" when it can (the MPI programs not built).
std::string transportMissing(Transport transport);

// The parallel program of the first (stage 1) or second (stage 2) stage on `workers` workers:
// stage1 --jobs N, or the MPI job of N ranks (N workers, rank 0 coordinating too), with `args`
// after. With `strace` not empty the coordinating thread runs under strace with those
// arguments: the threads' program whole (strace follows its threads), over MPI rank 0 alone
// (its worker thread with it).
Command parallelCommand(Transport transport, int stage, int workers,
                        const std::vector<std::string> &args = {},
                        const std::vector<std::string> &strace = {});

extern const char *const STRACE;  // strace, for the tests that kill a program at a system call
bool straceAvailable();

// strace's arguments that kill the traced program (SIGKILL) as it enters the nth call named by
// `calls` ("rename", or "unlink,unlinkat") on the coordinating thread; with `path`, only the
// calls on that file count.
std::vector<std::string> killAtCall(const std::string &calls, int nth, const char *path = nullptr);

// When the runs of killAndResume are killed.
enum class KillAfter {
  FirstSave,  // at a random moment after the first progress line (so after a periodic save)
  Start,      // at a random moment after the start: the state a run writes first must hold too
};

// A parallel program on `workers` workers, under strace with `strace` when not empty (as
// parallelCommand), for killAndResume.
using ParallelCommand = std::function<Command(int workers, const std::vector<std::string> &strace)>;

// Runs the command for a random worker count up to `maxWorkers` in `dir` again and again
// under a clock sped up `rate` times: each run is killed (with every process in the directory,
// as a lost job is) at a random moment up to `maxDelayMs` after its first progress line or its
// start, up to ten times, and then a run with `maxWorkers` goes to its end on the real clock.
// A killed run runs under strace, which kills it as it removes its state `stateName`: a run
// that reaches its end before the moment drawn for it is killed there, its last state
// written, so each of the ten runs is a kill whatever the machine's speed. Returns the number
// of kills; a run that still ended by itself must have ended normally.
int killAndResume(const ParallelCommand &command, const TempDir &dir, const std::string &rate,
                  int maxWorkers, int maxDelayMs, std::mt19937 &rng, const std::string &stateName,
                  KillAfter after = KillAfter::FirstSave);

}  // namespace testing_support
