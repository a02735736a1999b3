// A parallel stage1 run killed at each system call that writes its state or removes its files
// at the start and at the end, threads and MPI: strace kills the program (SIGKILL) at the N-th
// such call of its coordinating thread, the one that starts and ends the run (the main thread
// of the threads' program, rank 0's over MPI), and a rerun must end with the list the
// sequential program writes, not one line repeated or lost.
//
// On the real clock the late search makes no periodic save, so these calls are exactly those
// of the first state and of the end. Under the sped-up clock the second state is the first
// periodic save, the first one that merges results.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

struct KillPoint {
  const char *call;  // the system call, counted on the coordinating thread
  int nth;           // killed at its nth call
  const char *path;  // only the calls on this file count, or nullptr
  bool fastClock;    // under the sped-up clock, with periodic saves
  const char *what;  // where that call is
};

// The coordinating thread's calls on the real clock: an earlier run's end file removed (the
// first unlink), the first state (the list flushed, the state's temporary file flushed,
// renamed, its directory flushed), then the end (the list flushed after the last merge, the
// last state written the same way, the merged task files removed, the end file written the
// same way, the task directory, and the state last).
const KillPoint KILL_POINTS[] = {
    {"fsync", 1, nullptr, false, "first state: the result list"},
    {"fsync", 2, nullptr, false, "first state: its temporary file"},
    {"rename", 1, nullptr, false, "first state: the rename"},
    {"fsync", 3, nullptr, false, "first state: the directory"},
    {"fsync", 4, nullptr, false, "end: the result list after the last merge"},
    {"fsync", 5, nullptr, false, "end: the last state's temporary file"},
    {"rename", 2, nullptr, false, "end: the last state's rename"},
    {"fsync", 6, nullptr, false, "end: the directory"},
    {"unlink", 2, nullptr, false, "end: the first merged task file"},
    {"fsync", 7, nullptr, false, "end: the end file's temporary file"},
    {"rename", 3, nullptr, false, "end: the end file's rename"},
    {"fsync", 8, nullptr, false, "end: the end file's directory"},
    {"rmdir", 1, nullptr, false, "end: the task directory"},
    {"unlink", 1, "save.txt.jobs", false, "end: the state"},
    {"rename", 1, nullptr, true, "first state, sped up"},
    {"rename", 2, nullptr, true, "first periodic save: the rename"},
    {"fsync", 4, nullptr, true, "first periodic save: the result list after its merge"},
};

using Launch = std::function<Command(const std::vector<std::string> &strace)>;

// stage1 --jobs 3, under strace when `strace` is not empty.
Command onThreads(const std::vector<std::string> &strace) {
  return parallelCommand(Transport::Threads, 1, 3, {}, strace);
}

// stage1-mpi on three ranks; rank 0 under strace when `strace` is not empty.
Command onRanks(const std::vector<std::string> &strace) {
  return parallelCommand(Transport::Mpi, 1, 2, {}, strace);
}

// Killed at the point, then run again to the end with the sequential list.
void killAt(const KillPoint &point, const Launch &transport) {
  TempDir dir;
  prepareLateStage1(dir);
  {
    std::optional<FastClock> clock;
    if (point.fastClock) clock.emplace("20");
    const auto [binary, args] = transport(killAtCall(point.call, point.nth, point.path));
    const RunResult killed = runProgram(binary, args, dir.path(), "", 300000);
    EXPECT_NE(killed.exitStatus, 0) << "not killed: " << killed.output;
    EXPECT_TRUE(eventually([&] { return processesIn(dir).empty(); }, 10000))
        << "still running after the kill:\n"
        << describe(processesIn(dir));
  }
  const auto [binary, args] = transport({});
  const RunResult rerun = runProgram(binary, args, dir.path(), "", 300000);
  expectLateStage1Ended(rerun, dir, sequentialLateList());
}

// The point as a test's name: "fsync_4", with "_state" for the calls on the state alone and
// "_sped_up" under the sped-up clock.
std::string pointName(const ::testing::TestParamInfo<KillPoint> &info) {
  return std::string(info.param.call) + "_" + std::to_string(info.param.nth) +
         (info.param.path ? "_state" : "") + (info.param.fastClock ? "_sped_up" : "");
}

// What a failed point's test names.
void PrintTo(const KillPoint &point, std::ostream *out) {
  *out << point.call << " #" << point.nth << ": " << point.what;
}

// One test per point and transport, so that the points run side by side.
class KillPoints : public ::testing::TestWithParam<KillPoint> {};

}  // namespace

TEST_P(KillPoints, ThreadsEndWithTheSequentialList) {
  if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
  if (!fastClockAvailable()) GTEST_SKIP() << "libfaketime is not installed";
  killAt(GetParam(), onThreads);
}

TEST_P(KillPoints, RanksEndWithTheSequentialList) {
  if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
  if (!fastClockAvailable()) GTEST_SKIP() << "libfaketime is not installed";
  if (STAGE1_MPI_BIN.empty()) GTEST_SKIP() << "the MPI programs were not built (no MPI found)";
  killAt(GetParam(), onRanks);
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, KillPoints, ::testing::ValuesIn(KILL_POINTS), pointName);
