// The parallel programs on both transports, the same tests for each: stage1/stage2 --jobs N
// (threads) and stage1-mpi/stage2-mpi under mpirun on this machine (ranks). Each must give the
// sequential result list byte for byte, end a seed's search normally, come through kills at
// any moment resumed with other worker counts, stop as the program beside it stops (the
// threads as the sequential program, the ranks as the threads) and refuse wrong calls. The MPI
// cases skip where the MPI programs were not built. The tests of one transport alone are in
// test_parallel.cpp (threads) and test_mpi.cpp (ranks).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"
#include "files/TextFile.h"

using namespace testing_support;
using words::runtimeErrorLine;

namespace {

class ParallelRun : public ::testing::TestWithParam<Transport> {
protected:
  void SetUp() override {
    const std::string missing = transportMissing(GetParam());
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  bool threads() const { return GetParam() == Transport::Threads; }
  // The program of `stage` on `workers` workers (over MPI as many ranks, rank 0 coordinating).
  Command command(int stage, int workers, const std::vector<std::string> &args = {}) const {
    return parallelCommand(GetParam(), stage, workers, args);
  }
  // That program as killAndResume runs it.
  ParallelCommand killable(int stage) const {
    return [transport = GetParam(), stage](int workers, const std::vector<std::string> &strace) {
      return parallelCommand(transport, stage, workers, {}, strace);
    };
  }
};

RunResult run(const Command &command, const TempDir &dir) {
  return runProgram(command.first, command.second, dir.path(), "", 300000);
}

// The command as a trace shows it, its programs by their names alone.
std::string shown(const Command &command) {
  std::string text = std::filesystem::path(command.first).filename().string();
  for (const std::string &arg : command.second) {
    text += ' ';
    text += std::filesystem::path(arg).filename().string();
  }
  return text;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(On, ParallelRun, ::testing::Values(Transport::Threads, Transport::Mpi),
                         [](const ::testing::TestParamInfo<Transport> &info) {
                           return transportName(info.param);
                         });

TEST_P(ParallelRun, Stage1ListIsTheSequentialOneByteForByte) {
  const std::string &want = sequentialLateList();
  ASSERT_GT(want.size(), EARLIER_LINES.size()) << "the late checkpoint records no line";
  struct Case {
    int workers;
    std::vector<std::string> args;
  };
  // over MPI, a job of one rank too: it searches alone
  const std::vector<Case> cases =
      threads() ? std::vector<Case>{{1, {}}, {3, {}}, {8, {}}}
                : std::vector<Case>{{1, {}}, {2, {}}, {4, {}}, {3, {"--plain-index"}}};
  for (const auto &[workers, args] : cases) {
    const Command job = command(1, workers, args);
    SCOPED_TRACE(shown(job));
    TempDir dir;
    prepareLateStage1(dir);
    expectLateStage1Ended(run(job, dir), dir, want);
  }
}

// Every seed's search ends normally; the result list is held and never written, and the
// seed's checkpoint is left as it was.
TEST_P(ParallelRun, Stage2EndsNormallyAndWritesNothing) {
  struct Case {
    const char *first, *second;
    int workers;
  };
  const std::vector<Case> cases = threads()
                                      ? std::vector<Case>{{"basicword1.txt", "basicword2.txt", 4},
                                                          {"basicword3.txt", "basicword4.txt", 2}}
                                      : std::vector<Case>{{"basicword1.txt", "basicword2.txt", 3},
                                                          {"basicword3.txt", "basicword4.txt", 1}};
  for (const auto &[first, second, workers] : cases) {
    SCOPED_TRACE(first);
    TempDir dir;
    prepareSeed(dir, first, second);
    const std::string seed = readFile(dir.file("save1.txt"));
    expectSeedEnded(run(command(2, workers), dir), dir, seed);
  }
}

// How killAndResume kills a transport's runs.
struct KillSettings {
  std::string rate;  // the sped-up clock
  int maxWorkers;
  int maxDelayMs;
  KillAfter after;
};

// Threads: a clock a thousand times faster (a save every 30 ms), killed at random moments after
// the first save. Ranks: MPI_CLOCK_RATE (a save every 1.5 s), killed at random moments from the
// start, through Open MPI's start-up.
KillSettings stage1Kills(Transport transport) {
  return transport == Transport::Threads ? KillSettings{"1000", 6, 80, KillAfter::FirstSave}
                                         : KillSettings{MPI_CLOCK_RATE, 5, 700, KillAfter::Start};
}

KillSettings stage2Kills(Transport transport) {
  return transport == Transport::Threads ? KillSettings{"10000", 4, 60, KillAfter::FirstSave}
                                         : KillSettings{MPI_CLOCK_RATE, 2, 300, KillAfter::Start};
}

// Killed at random moments under a sped-up clock, each time resumed with another number of
// workers: the list at the end is the uninterrupted run's, without a repeated line.
TEST_P(ParallelRun, Stage1KilledAndResumedWithOtherCountsEndsWithTheSameList) {
  SKIP_WITHOUT_FAST_CLOCK();
  if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
  const std::string &want = sequentialLateList();
  TempDir dir;
  prepareLateStage1(dir);
  std::mt19937 rng(20261222);
  const KillSettings k = stage1Kills(GetParam());
  EXPECT_GT(killAndResume(killable(1), dir, k.rate, k.maxWorkers, k.maxDelayMs, rng,
                          "save.txt.jobs", k.after),
            3);
  EXPECT_TRUE(readFile(dir.file("first_res.txt")) == want) << "the result lists differ";
  EXPECT_FALSE(somethingAt(dir.file("save.txt.jobs")));
  EXPECT_FALSE(somethingAt(dir.file("first_res.parts")));
}

TEST_P(ParallelRun, Stage2KilledAndResumedWithOtherCountsEndsNormally) {
  SKIP_WITHOUT_FAST_CLOCK();
  if (!straceAvailable()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  prepareSeed(dir, "basicword1.txt", "basicword2.txt");
  std::mt19937 rng(1222);
  const KillSettings k = stage2Kills(GetParam());
  EXPECT_GT(killAndResume(killable(2), dir, k.rate, k.maxWorkers, k.maxDelayMs, rng,
                          "save1.txt.jobs", k.after),
            0);
  EXPECT_FALSE(somethingAt(dir.file("save1.txt.jobs")));
}

// A wrong call prints the usage line (once for an MPI job) and changes nothing.
TEST_P(ParallelRun, WrongOptionsPrintTheUsage) {
  const std::vector<std::vector<std::string>> threadCalls = {{"--jobs"},
                                                             {"--jobs", "0"},
                                                             {"--jobs", "x"},
                                                             {"--jobs", "-2"},
                                                             {"--jobs", "0x4"},
                                                             {"--jobs", "x4"},
                                                             {"--jobs", "+4"},
                                                             {"--jobs", " 4"},
                                                             {"--jobs", "4 "},
                                                             {"--jobs", "04"},
                                                             {"--jobs", "513"},
                                                             {"-j", "4"},
                                                             {"--jobs", "4", "more"},
                                                             {"save.txt"},
                                                             {"--plain"},
                                                             {"--plain-index", "--plain-index"},
                                                             {"--plain-index", "--jobs"},
                                                             {"--jobs", "0", "--plain-index"},
                                                             {"--jobs", "4", "--jobs", "4"},
                                                             {"--plain-index", "--jobs", "4", "x"},
                                                             {"--help", "--jobs", "2"},
                                                             {"--plain-index", "--version"}};
  // the MPI programs take no --jobs
  const std::vector<std::vector<std::string>> mpiCalls = {
      {"--jobs", "2"}, {"--plain-index", "--plain-index"}, {"--plain-index", "--help"}};
  for (const int stage : {1, 2}) {
    const std::string program =
        std::string(stage == 1 ? "stage1" : "stage2") + (threads() ? "" : "-mpi");
    const std::string usage =
        "usage: " + program +
        (threads() ? " [--jobs N] [--plain-index]\r\n" : " [--plain-index]\r\n");
    for (const auto &args : threads() ? threadCalls : mpiCalls) {
      TempDir dir;
      prepareLateStage1(dir);
      const RunResult result =
          threads() ? runProgram(stage == 1 ? STAGE1_BIN : STAGE2_BIN, args, dir.path())
                    : run(mpiJob(stage == 1 ? STAGE1_MPI_BIN : STAGE2_MPI_BIN, 2, args), dir);
      EXPECT_EQ(result.exitStatus, 2) << program << " " << args[0];
      EXPECT_EQ(result.output, usage);
      EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
    }
  }
}

// The stops come as in the program beside (the threads as the program without the option, the
// ranks as the threads), in the same order: a run-time error ends both with the same report and
// status, a halt (on any rank over MPI: the coordinator at start-up, a worker in its search)
// prints the same line once and leaves the program waiting, every rank of an MPI job with it.
TEST_P(ParallelRun, StopsAreThoseOfTheProgramBeside) {
  struct Case {
    const char *name;
    bool stage2;
    std::string file, content;  // the file changed from a working directory that runs
    bool parallelOnly;          // a parallel run's own stop: the ranks against the threads only
  };
  const std::string squared(3215, 'a');
  const Case cases[] = {
      {"a missing base word", false, "basicword3.txt", "", false},
      {"a bad base word", true, "basicword2.txt", "abx", false},
      {"an empty checkpoint", false, "save.txt", "", false},
      {"a short seed", true, "save1.txt", "101\r\n" + std::string(100, 'b') + ".\r\n0\r\n", false},
      {"a bad letter", false, "save.txt", "3\r\nbxb\r\n0\r\n", false},
      {"a square in the seed", true, "save1.txt", "6\r\nabcabc\r\n0\r\n", false},
      {"a missing result list", true, "first_res.txt", "", false},
      {"a malformed bound list", true, "fres.txt", "1\r\n5/6\r\n", false},
      {"a state of another layout", false, "save.txt.jobs", "parallel search\r\n", true},
      {"a state with a bad letter", false, "save.txt.jobs",
       "parallel search state\r\n0\r\n0\r\n1\r\n1\r\n0 0 0 0\r\n3\r\nbxb\r\n", true},
      {"an overlong word in a worker", false, "basicword*", squared, true},
  };
  for (const Case &c : cases) {
    if (threads() && c.parallelOnly) continue;
    SCOPED_TRACE(c.name);
    std::string outputs[2];
    int statuses[2];
    for (const bool subject : {false, true}) {
      TempDir dir;
      KillLeftovers leftovers{dir};
      prepareSeed(dir, "basicword1.txt", "basicword2.txt");
      writeFile(dir.file("save.txt"), FRESH_START);
      if (c.file == "basicword*") {
        for (int r = 1; r <= 4; ++r)
          writeFile(dir.file("basicword" + std::to_string(r) + ".txt"), c.content);
      } else if (c.content.empty() && c.file != "save.txt") {
        ::unlink(dir.file(c.file).c_str());
      } else {
        writeFile(dir.file(c.file), c.content);
      }
      const int stage = c.stage2 ? 2 : 1;
      const Command beside = threads() ? Command{stage == 1 ? STAGE1_BIN : STAGE2_BIN, {}}
                                       : parallelCommand(Transport::Threads, stage, 2);
      const Command job = subject ? command(stage, threads() ? 4 : 3) : beside;
      RunningProgram program(job.first, job.second, dir.path());
      // a stop prints one line: a halt then waits, a run-time error has ended the program
      EXPECT_TRUE(program.waitForOutput("\r\n", 120000));
      const bool report = program.output().find("Runtime error ") != std::string::npos;
      if (subject && !threads() && !report && !program.waitForExit(3000)) {
        EXPECT_EQ(processesIn(dir).size(), 4u) << "mpirun and its three ranks wait\n"
                                               << describe(processesIn(dir));
      }
      statuses[subject] = stopStatus(program);
      outputs[subject] = program.output();
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(statuses[1], statuses[0]);
  }
}

// A run-time error in a worker (its task's result file on a full disk) ends the whole program
// with the report and its status. (Over MPI workers are processes: each one that meets the
// error before MPI has ended the job prints the report; a thread's report is the only one.)
// The working directory is a small disk with room for the first state and not a byte more.
TEST_P(ParallelRun, AWorkersRunTimeErrorEndsTheJob) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir dir;
  SmallDisk disk(dir.path());
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.refusal();
  prepareLateStage1(dir);
  disk.fill();
  // The first state is the checkpoint's word and some 60 bytes of numbers, in whole pages.
  const std::size_t page = 4096;
  const std::size_t stateBytes = lateStage1Checkpoint().size() + 100;
  ASSERT_EQ(stateBytes / page, (stateBytes - 100) / page) << "the room is a page too small";
  disk.makeRoom((stateBytes + page - 1) / page * page);
  const RunResult result = run(command(1, 2), dir);
  EXPECT_EQ(result.exitStatus, 28) << result.output;
  const std::vector<std::string> lines = crlfLines(result.output);
  EXPECT_FALSE(lines.empty());
  if (threads()) {
    EXPECT_EQ(lines.size(), 1u) << result.output;
  }
  for (const std::string &line : lines) EXPECT_EQ(line, runtimeErrorLine(28, 0x00010009));
  EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
}

// A FIFO in place of a task file of the saved run stops the program at once with run-time
// error 29 (never a wait for ever), before any file changed.
TEST_P(ParallelRun, AFifoInPlaceOfATaskFileStopsTheJobAtOnce) {
  TempDir dir;
  prepareLateStage1(dir);
  const std::string state = lateOpenTaskState(5);
  writeFile(dir.file("save.txt.jobs"), state);
  ASSERT_EQ(mkdir(dir.file("first_res.parts").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("first_res.parts/0.txt").c_str(), 0644), 0);
  const auto [binary, args] = command(1, 2);
  RunningProgram job(binary, args, dir.path());
  ASSERT_TRUE(job.waitForExit(30000)) << "the job waits";
  EXPECT_EQ(job.exitStatus(), 29) << job.output();
  EXPECT_EQ(job.output().rfind(runtimeErrorLine(29, 0x00010001), 0), 0u) << job.output();
  EXPECT_EQ(readFile(dir.file("save.txt.jobs")), state);
  EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
}

namespace {

// The working directory of a run killed early (lateOpenTaskState(5), its task's file holding
// a line) and, beside it, files that are not the run's: what a planted case may reach.
struct PlantedRun {
  TempDir dir;
  TempDir outside;
  bool resumed;
  explicit PlantedRun(bool resume) : resumed(resume) {
    prepareLateStage1(dir);
    EXPECT_EQ(mkdir(dir.file("first_res.parts").c_str(), 0755), 0);
    if (resume) {
      writeFile(dir.file("save.txt.jobs"), lateOpenTaskState(5));
      writeFile(dir.file("first_res.parts/0.txt"), "1/2\r\n");
    }
    writeFile(outside.file("lines.txt"), "11/12\r\n13/14\r\n15/16\r\n17/18\r\n");
    EXPECT_EQ(mkdir(outside.file("folder").c_str(), 0755), 0);
    for (const char *name : {"0.txt", "1.txt", "5.txt"})
      writeFile(outside.file(std::string("folder/") + name), "21/22\r\n");
  }
  std::string parts(const std::string &name) const { return dir.file("first_res.parts/" + name); }
};

void hardLink(const std::string &target, const std::string &name) {
  std::filesystem::remove(name);
  ASSERT_EQ(link(target.c_str(), name.c_str()), 0) << std::strerror(errno);
}

void softLink(const std::string &target, const std::string &name) {
  std::filesystem::remove(name);
  ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << std::strerror(errno);
}

}  // namespace

// Whatever stands in the task folder or for the result list that is not this run's own is
// refused before any file changes, with one line on standard error that names it: a second name
// of a file elsewhere (planted, or left by `cp -al` of a killed run's directory), a link, a
// directory named as a task file, a folder mounted over the task folder. Nothing outside is
// cut, written, merged or removed, and the run's own files stay as they were.
TEST_P(ParallelRun, FilesNotTheRunsOwnAreRefused) {
  struct Case {
    const char *name;
    bool resume;  // the killed run resumed, else a run from the checkpoint
    std::function<void(PlantedRun &)> plant;
    int status;
    std::string line;  // on standard error
  };
  const std::string twoLinks = ": has 2 links; a task file must be this run's own";
  const Case cases[] = {
      {"an open task's file a second name of a file outside", true,
       [](PlantedRun &r) { hardLink(r.outside.file("lines.txt"), r.parts("0.txt")); }, EMLINK,
       "first_res.parts/0.txt" + twoLinks},
      {"a second name planted for a coming task", true,
       [](PlantedRun &r) { hardLink(r.outside.file("lines.txt"), r.parts("7.txt")); }, EMLINK,
       "first_res.parts/7.txt" + twoLinks},
      {"a second name planted for the first task of a run", false,
       [](PlantedRun &r) { hardLink(r.outside.file("lines.txt"), r.parts("0.txt")); }, EMLINK,
       "first_res.parts/0.txt" + twoLinks},
      {"a copy made by cp -al, then the original resumed", true,
       [](PlantedRun &r) {
         namespace fs = std::filesystem;
         fs::copy(r.dir.path(), r.outside.file("copy"),
                  fs::copy_options::recursive | fs::copy_options::create_hard_links);
       },
       EMLINK, "first_res.txt: has 2 links; the result list must be this run's own"},
      {"the result list a second name of a file outside", false,
       [](PlantedRun &r) {
         writeFile(r.outside.file("list.txt"), EARLIER_LINES);
         hardLink(r.outside.file("list.txt"), r.dir.file("first_res.txt"));
       },
       EMLINK, "first_res.txt: has 2 links; the result list must be this run's own"},
      {"the result list a symbolic link", true,
       [](PlantedRun &r) {
         writeFile(r.outside.file("list.txt"), EARLIER_LINES);
         softLink(r.outside.file("list.txt"), r.dir.file("first_res.txt"));
       },
       ELOOP, "first_res.txt: is a symbolic link; the result list must be this run's own"},
      {"an open task's file a symbolic link", true,
       [](PlantedRun &r) { softLink(r.outside.file("lines.txt"), r.parts("0.txt")); }, ESPIPE,
       "first_res.parts/0.txt: is a symbolic link; a task file must be this run's own"},
      {"a directory named as a coming task's file", true,
       [](PlantedRun &r) { ASSERT_EQ(mkdir(r.parts("7.txt").c_str(), 0755), 0); }, EISDIR,
       "first_res.parts/7.txt: is a directory; a task file must be this run's own"},
      {"a folder outside mounted over the task folder", false,
       [](PlantedRun &r) {
         ASSERT_EQ(mount(r.outside.file("folder").c_str(), r.dir.file("first_res.parts").c_str(),
                         nullptr, MS_BIND, nullptr),
                   0)
             << std::strerror(errno);
       },
       ENOTDIR, "first_res.parts: is a mount point; the task folder must be this run's own"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bool mounts = c.status == ENOTDIR;
    if (mounts && geteuid() != 0) {
      std::cout << "skipped \"" << c.name << "\": a bind mount needs root\n";
      continue;
    }
    PlantedRun r(c.resume);
    c.plant(r);
    const auto outsideBefore = treeContents(r.outside.path());
    const auto ownBefore = treeContents(r.dir.path());
    const auto [binary, args] = command(1, 2);
    const RunResult run = runProgramWithErrors(binary, args, r.dir.path(), 60000);
    const auto outsideAfter = treeContents(r.outside.path());
    const auto ownAfter = treeContents(r.dir.path());
    if (mounts) {
      EXPECT_EQ(umount2(r.dir.file("first_res.parts").c_str(), MNT_DETACH), 0);
    }
    EXPECT_EQ(run.exitStatus, c.status) << run.output << run.errors;
    EXPECT_EQ(run.output.rfind(runtimeErrorPrefix(c.status), 0), 0u) << run.output;
    if (threads()) {
      EXPECT_EQ(run.errors, c.line + "\n");
    } else {
      EXPECT_NE(run.errors.find(c.line + "\n"), std::string::npos) << run.errors;
    }
    EXPECT_TRUE(outsideAfter == outsideBefore) << "a file outside changed";
    EXPECT_TRUE(ownAfter == ownBefore) << "a file of the run changed";
  }
}
