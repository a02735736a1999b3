// End-to-end tests of the chain driver: the real script and programs in a temporary
// directory, run to the end, and killed in the middle and run again.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// The driver's command line: `env` with the build tree, the number of parallel seeds and
// (`threads` > 0) of threads and the settings `more`, then the driver with `options` on `dir`.
std::vector<std::string> driverCommand(const TempDir &dir, const std::vector<std::string> &seeds,
                                       int jobs = 2, const std::vector<std::string> &options = {},
                                       int threads = 0, const std::vector<std::string> &more = {}) {
  std::vector<std::string> args = {"env", "RUN_CHAIN_BUILD=" + buildTree(),
                                   "RUN_CHAIN_JOBS=" + std::to_string(jobs)};
  if (threads > 0) args.push_back("RUN_CHAIN_THREADS=" + std::to_string(threads));
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"bash", DRIVER});
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(dir.path());
  args.insert(args.end(), seeds.begin(), seeds.end());
  return args;
}

// A driver run to its end, with what it wrote on standard error apart.
struct DriverRun : RunResult {
  std::string errors;
};

DriverRun runDriver(const TempDir &dir, const std::vector<std::string> &seeds,
                    const std::vector<std::string> &options = {}, int threads = 0,
                    const std::vector<std::string> &more = {}) {
  std::vector<std::string> args = {"-c", "exec 2>\"$0\"; exec \"$@\"", dir.file("driver.err")};
  const std::vector<std::string> command = driverCommand(dir, seeds, 2, options, threads, more);
  args.insert(args.end(), command.begin(), command.end());
  DriverRun run{runProgram("/bin/bash", args, dir.path(), "", 300000), ""};
  run.errors = readFile(dir.file("driver.err"));
  return run;
}

std::string outcome(const TempDir &dir, const std::string &name) {
  const std::string file = dir.file(".chain/" + name + ".outcome");
  return fileExists(file) ? readFile(file) : "(none)";
}

std::vector<pid_t> stage2Processes(const TempDir &dir) {
  std::vector<pid_t> pids;
  for (const Process &p : processesIn(dir))
    if (p.name == "stage2") pids.push_back(p.pid);
  return pids;
}

class ChainDriver : public ::testing::Test {
protected:
  static void SetUpTestSuite() { results_ = firstLines(124); }
  static std::string results_;
};
std::string ChainDriver::results_;

}  // namespace

TEST_F(ChainDriver, RunsToTheEndAndRedoesNothingThatEndedNormally) {
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  const RunResult run = runDriver(dir, {"1-2", "3-4"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("start resultsort"), std::string::npos) << run.output;
  // two seeds at a time (RUN_CHAIN_JOBS=2), each stage2 with --jobs on half the cores
  cpu_set_t cores;
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  const std::string threads =
      std::to_string(std::max(1, CPU_COUNT(&cores) / 2));  // as nproc counts
  EXPECT_NE(run.output.find("start stage2 1-2: new seed (base word 1, then base word 2), on " +
                            threads + " threads"),
            std::string::npos)
      << run.output;
  for (const char *seed : {"seed-1-2", "seed-3-4"}) {
    EXPECT_EQ(readFile(dir.file(std::string(".chain/") + seed + ".outcome")), "normal end\n");
    EXPECT_EQ(readFile(dir.file(std::string(seed) + "/first_res.txt")), results_);
  }
  const std::string fres = readFile(dir.file("fres.txt"));
  const std::string log = readFile(dir.file(".chain/seed-1-2.log"));

  const RunResult again = runDriver(dir, {"1-2", "3-4"});
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_EQ(again.output.find("start"), std::string::npos) << again.output;
  EXPECT_EQ(readFile(dir.file("fres.txt")), fres);
  EXPECT_EQ(readFile(dir.file(".chain/seed-1-2.log")), log);
}

// Under a clock sped up 1000 times the seeds save every 30 ms; the whole driver is killed once
// a seed has saved, and the second run resumes the unfinished seeds from their checkpoints and
// ends with the same outcomes and bound list as an uninterrupted run.
TEST_F(ChainDriver, KilledRunResumesAndEndsLikeAnUninterruptedOne) {
  SKIP_WITHOUT_FAST_CLOCK();
  TempDir whole;
  prepareFinishedFirstStage(whole, results_);
  ASSERT_EQ(runDriver(whole, {"1-2", "3-4"}).exitStatus, 0);

  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  removeStaleFaketimeObjects();
  {
    RunningProgram driver("/usr/bin/setsid",
                          {"env", "RUN_CHAIN_BUILD=" + buildTree(), "RUN_CHAIN_JOBS=2",
                           // one look a second on the sped-up clock, a millisecond of real time
                           "RUN_CHAIN_POLL=1",
                           // a sanitized build accepts the clock library preloaded before it;
                           // preloaded directly: the faketime wrapper would be another process
                           "ASAN_OPTIONS=verify_asan_link_order=0",
                           std::string("LD_PRELOAD=") + FAKETIME_LIBRARY, "FAKETIME=+0 x1000",
                           "bash", DRIVER, dir.path(), "1-2", "3-4"},
                          dir.path());
    bool saved = false;
    for (int i = 0; i < 3000 && !saved; ++i) {
      usleep(10000);
      // the seeds run with --jobs: their saves go to the parallel state
      saved = fileExists(dir.file("seed-1-2/save1.txt.jobs"));
    }
    if (!saved) driver.kill();
    ASSERT_TRUE(saved) << "no checkpoint of seed 1-2 was written; the driver said:\n"
                       << driver.output() << "seed 1-2:\n"
                       << (fileExists(dir.file(".chain/seed-1-2.log"))
                               ? readFile(dir.file(".chain/seed-1-2.log"))
                               : std::string("(no log)"));
    ::kill(-driver.pid(), SIGKILL);
    driver.kill();
  }
  usleep(200000);
  const RunResult resumed = runDriver(dir, {"1-2", "3-4"});
  ASSERT_EQ(resumed.exitStatus, 0) << resumed.output;
  EXPECT_NE(
      resumed.output.find("start stage2 1-2: resuming the parallel run saved in save1.txt.jobs"),
      std::string::npos)
      << resumed.output;
  EXPECT_EQ(readFile(dir.file("fres.txt")), readFile(whole.file("fres.txt")));
  for (const char *name : {"resultsort", "seed-1-2", "seed-3-4"})
    EXPECT_EQ(readFile(dir.file(std::string(".chain/") + name + ".outcome")),
              readFile(whole.file(std::string(".chain/") + name + ".outcome")))
        << name;
}

// A seed of base word 1 twice holds a square: stage2 prints its stop message and would wait for
// ever. The driver records the message, ends the program and still runs the other seed.
TEST_F(ChainDriver, StopMessageIsRecordedAndTheOtherSeedsGoOn) {
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  const DriverRun run = runDriver(dir, {"1-1", "1-2"});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_EQ(readFile(dir.file(".chain/seed-1-1.outcome")), "stopped: error - square found\n");
  EXPECT_EQ(readFile(dir.file(".chain/seed-1-2.outcome")), "normal end\n");
  EXPECT_NE(run.output.find("stopped: error - square found"), std::string::npos) << run.output;
  EXPECT_EQ(run.errors, "") << "bash's notice of the killed program";
}

// RUN_CHAIN_MPI runs the seeds as MPI jobs: the same outcomes, a halt on the coordinator
// recorded and its job ended.
TEST_F(ChainDriver, RunsTheExplorersThroughTheMpiLauncher) {
  if (STAGE2_MPI_BIN.empty()) GTEST_SKIP() << "the MPI programs were not built (no MPI found)";
  TempDir dir;
  KillLeftovers leftovers{dir};
  prepareFinishedFirstStage(dir, results_);
  std::string launcher = MPIRUN_BIN;
  for (const std::string &option : mpiOptions(3)) launcher += " " + option;
  const DriverRun run = runDriver(dir, {"1-1", "1-2"}, {}, 0, {"RUN_CHAIN_MPI=" + launcher});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("start stage2 1-2: new seed (base word 1, then base word 2), as the "
                            "MPI job: " +
                            launcher),
            std::string::npos)
      << run.output;
  EXPECT_EQ(outcome(dir, "seed-1-1"), "stopped: error - square found\n");
  EXPECT_EQ(outcome(dir, "seed-1-2"), "normal end\n");
  EXPECT_FALSE(fileExists(dir.file("seed-1-2/save1.txt.jobs")));
}

TEST(ChainDriverCall, WrongCallsAreRefused) {
  TempDir dir;
  EXPECT_EQ(runProgram("/bin/bash", {DRIVER}, dir.path()).exitStatus, 2);
  EXPECT_EQ(runProgram("/bin/bash", {DRIVER, dir.path()}, dir.path()).exitStatus, 2)
      << "no base words";
  copyExampleBaseWords(dir.path());
  EXPECT_EQ(runProgram("/bin/bash", {DRIVER, dir.path(), "1-5"}, dir.path()).exitStatus, 2);
  EXPECT_EQ(runProgram("/bin/bash", {DRIVER, "--cross-check"}, dir.path()).exitStatus, 2);
}

// Options the driver does not know give the usage, never a directory of that name; the
// directory is taken exactly as it is named, and a name the record could not hold as it is
// (a line end, bytes that are not UTF-8) is refused before anything is written.
TEST(ChainDriverCall, OptionsAndNamesAreTakenExactly) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  mkdir(dir.file("-dash").c_str(), 0755);
  copyExampleBaseWords(dir.file("-dash"));
  mkdir(dir.file("tn").c_str(), 0755);
  copyExampleBaseWords(dir.file("tn"));
  const std::string newline = dir.file("nl\n"), bad = dir.file("bad\xff");
  mkdir(newline.c_str(), 0755);
  mkdir(bad.c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // on the standard error, or on the output for status 0
  };
  const std::vector<Case> cases = {
      {{"--staus", dir.path()}, 2, "run-chain: unknown option --staus"},
      {{"--cross-check", "-x", dir.path()}, 2, "usage: run-chain"},
      {{"-h"}, 0, "usage: run-chain"},
      {{"-V"}, 0, "run-chain "},
      {{"--status", "--", dir.file("-dash")}, 3, ""},
      {{dir.file("tn") + "\n", "1-2"}, 2, "run-chain: no directory"},
      {{newline, "1-2"}, 2, "is not plain UTF-8 text"},
      {{bad, "1-2"}, 2, "is not plain UTF-8 text"},
      {{"--only", "1-2\n3-4", dir.path()}, 2, "usage: run-chain"},
      {{"--only", "1-2,", dir.path()}, 2, "usage: run-chain"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"-c",  "exec 2>\"$0\"; exec \"$@\"",     dir.file("err"),
                                     "env", "RUN_CHAIN_BUILD=" + buildTree(), "bash",
                                     DRIVER};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = runProgram("/bin/bash", args, "/");
    const std::string errors = readFile(dir.file("err"));
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(run.exitStatus, c.status) << run.output << errors;
    EXPECT_NE((c.status == 0 ? run.output : errors).find(c.says), std::string::npos)
        << run.output << errors;
  }
  for (const std::string &name : {dir.file("tn"), newline, bad})
    EXPECT_FALSE(fileExists(name + "/.chain")) << "nothing written in " << name;
}

// Run from a checkout as the README says, with no RUN_CHAIN_BUILD, the driver takes its
// programs from the checkout's build/: a copy of the source tree's tools/ (where chainfacts is
// the name of the program's source folder, not of a program) beside a build/ that is this
// build tree.
TEST(ChainDriverCall, FindsTheProgramsOfTheCheckoutsBuildUntold) {
  namespace fs = std::filesystem;
  TempDir checkout;
  const fs::path tools = fs::path(checkout.path()) / "tools";
  fs::create_directories(tools / "chainfacts");
  fs::copy(DRIVER, tools / "run-chain");
  fs::copy(std::string(SOURCE_DIR) + "/tools/chain", tools / "chain");
  fs::create_directory_symlink(buildTree(), fs::path(checkout.path()) / "build");
  TempDir dir;
  copyExampleBaseWords(dir.path());
  const RunResult status = runProgram(
      "/usr/bin/env",
      {"-u", "RUN_CHAIN_BUILD", "bash", (tools / "run-chain").string(), "--status", dir.path()},
      dir.path());
  EXPECT_EQ(status.exitStatus, 3) << status.output;  // the table of a chain not ended
  EXPECT_NE(status.output.find("basecheck  not started"), std::string::npos) << status.output;
}

// A checkpoint whose stored length leaves no word to search would let stage1 end at once with
// status 0: a "normal end" over nothing. The driver refuses it without starting stage1, so a
// partial result list never becomes a bound list and no seed runs under it. A checkpoint
// beyond the capacity still reaches stage1 and its run-time error is recorded.
TEST_F(ChainDriver, Stage1CheckpointWithNoWordIsRefused) {
  const std::string partial = results_.substr(0, results_.find("\r\n") + 2);
  {
    SCOPED_TRACE("empty save.txt beside a partial result list, nothing run yet");
    TempDir dir;
    copyExampleBaseWords(dir.path());
    writeFile(dir.file("save.txt"), "");
    writeFile(dir.file("first_res.txt"), partial);
    const DriverRun run = runDriver(dir, {"1-2", "3-4"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_EQ(outcome(dir, "basecheck"), "normal end\n");
    EXPECT_EQ(outcome(dir, "stage1"), "no word to search in save.txt\n");
    for (const char *name : {"resultsort", "seed-1-2", "seed-3-4"})
      EXPECT_EQ(outcome(dir, name), "(none)") << name;
    EXPECT_NE(run.output.find("stage1         no word to search in save.txt"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("seed-1-2       not run"), std::string::npos) << run.output;
    EXPECT_FALSE(fileExists(dir.file(".chain/stage1.log"))) << "stage1 was started";
    EXPECT_FALSE(fileExists(dir.file("fres.txt")));
    EXPECT_FALSE(fileExists(dir.file("seed-1-2")));
    EXPECT_EQ(readFile(dir.file("first_res.txt")), partial);
    EXPECT_EQ(run.errors, "");
  }
  const std::string longWord(100001, 'b');
  struct Case {
    const char *label;
    std::string save;
    const char *outcome;
  } cases[] = {
      {"length 0", "0\r\n\r\n0\r\n", "no word to search in save.txt"},
      {"negative length", "-3\r\nab.\r\n0\r\n", "no word to search in save.txt"},
      {"hexadecimal 0", "$0\r\n\r\n0\r\n", "no word to search in save.txt"},
      {"binary bytes", std::string("\x01\xff\xfe\x80\0\x1a", 6), "no word to search in save.txt"},
      {"no number", "x\r\nb.\r\n0\r\n", "no word to search in save.txt"},
      {"beyond the capacity", "100001\r\n" + longWord + "\r\n0\r\n", "runtime error 201"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    copyExampleBaseWords(dir.path());
    ASSERT_EQ(system(("mkdir -p " + dir.file(".chain")).c_str()), 0);
    writeFile(dir.file(".chain/basecheck.outcome"), "normal end\n");
    writeFile(dir.file("save.txt"), c.save);
    const DriverRun run = runDriver(dir, {"1-2"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_EQ(outcome(dir, "stage1"), std::string(c.outcome) + "\n") << run.output;
    EXPECT_EQ(fileExists(dir.file(".chain/stage1.log")), c.save.size() > 100000);
    EXPECT_FALSE(fileExists(dir.file("fres.txt")));
    EXPECT_EQ(run.errors, "") << "no result list is no error of the driver's";
  }
}

// The same for the seeds: a save1.txt that holds no letter after the two base words is
// refused, and the other seeds run on.
TEST_F(ChainDriver, SeedCheckpointWithNoWordIsRefused) {
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  const std::string seedOnly = "6430\r\n" + exampleBaseWord(3) + exampleBaseWord(4) + "\r\n0\r\n";
  const std::pair<const char *, std::string> refused[] = {
      {"1-2", ""}, {"3-4", seedOnly}, {"2-1", std::string("\x01\xff\x1a\0", 4)}};
  for (const auto &[seed, save] : refused) {
    ASSERT_EQ(system(("mkdir -p " + dir.file(std::string("seed-") + seed)).c_str()), 0);
    writeFile(dir.file(std::string("seed-") + seed + "/save1.txt"), save);
  }
  const DriverRun run = runDriver(dir, {"1-2", "3-4", "2-1", "1-4"});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  for (const auto &[seed, save] : refused) {
    EXPECT_EQ(outcome(dir, std::string("seed-") + seed), "no word to search in save1.txt\n")
        << seed;
    EXPECT_FALSE(fileExists(dir.file(std::string(".chain/seed-") + seed + ".log"))) << seed;
  }
  EXPECT_EQ(outcome(dir, "seed-1-4"), "normal end\n");
  EXPECT_EQ(run.errors, "");
}

// A seed stopped with "open error"; the operator rewrites its checkpoint with seedmake and runs
// the driver again. The old message stays in the log, but only the new run's console counts.
TEST_F(ChainDriver, AnEarlierRunsStopMessageDoesNotStopTheRepairedRun) {
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  ASSERT_EQ(runProgram(RESULTSORT_BIN, {}, dir.path()).exitStatus, 0);
  writeFile(dir.file(".chain/resultsort.outcome"), "normal end\n");
  const std::string seedDir = dir.file("seed-1-2");
  ASSERT_EQ(system(("mkdir -p " + seedDir).c_str()), 0);
  copyExampleBaseWords(seedDir);
  for (const char *name : {"first_res.txt", "fres.txt"})
    writeFile(seedDir + "/" + name, readFile(dir.file(name)));
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, seedDir).exitStatus, 0);
  std::string broken = readFile(seedDir + "/save1.txt");
  broken[100] = 'd';
  writeFile(seedDir + "/save1.txt", broken);

  const DriverRun stopped = runDriver(dir, {"1-2"});
  ASSERT_EQ(outcome(dir, "seed-1-2"), "stopped: open error\n") << stopped.output;

  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, seedDir).exitStatus, 0);
  const DriverRun repaired = runDriver(dir, {"1-2"});
  EXPECT_EQ(repaired.exitStatus, 0) << repaired.output;
  EXPECT_EQ(outcome(dir, "seed-1-2"), "normal end\n");
  const std::string log = readFile(dir.file(".chain/seed-1-2.log"));
  EXPECT_NE(log.find("open error\r\n"), std::string::npos) << "the log keeps every run:\n" << log;
  EXPECT_EQ(repaired.errors, "");
}

// SIGTERM to a driver whose seeds run, the driver started by a shell in that shell's process
// group: within seconds every program it started has ended and is recorded as interrupted, the
// table is printed, the driver exits with 143 and the shell lives on. A rerun resumes both
// seeds from their checkpoints; Ctrl-C (SIGINT to the whole group) stops it the same way.
TEST_F(ChainDriver, StoppingTheDriverEndsWhatItStartedAndARerunResumes) {
  TempDir dir;
  prepareLongSecondStage(dir, results_);
  const std::vector<std::string> seeds = {"1-2", "3-4", "2-1"};
  auto twoSeedsRun = [&] { return stage2Processes(dir).size() == 2; };
  auto nothingLeft = [&] { return processesIn(dir).empty(); };
  {
    std::vector<std::string> args = {
        "bash", "-c",
        "\"$@\" 2>driver.err & echo \"driver $!\"; wait $!; echo \"driver status $?\"", "shell"};
    const std::vector<std::string> command = driverCommand(dir, seeds);
    args.insert(args.end(), command.begin(), command.end());
    RunningProgram shell("/usr/bin/setsid", args, dir.path());
    KillLeftovers guard{dir};
    ASSERT_TRUE(shell.waitForOutput("\n", 10000));
    const pid_t driver = std::stoi(shell.output().substr(shell.output().find("driver ") + 7));
    ASSERT_TRUE(eventually(twoSeedsRun, 60000)) << shell.output();
    const std::string save = readFile(dir.file("seed-1-2/save1.txt"));

    ::kill(driver, SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(shell.waitForExit(15000)) << shell.output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(8));
    EXPECT_EQ(shell.signal(), 0) << "the driver's caller was signalled too";
    EXPECT_NE(shell.output().find("driver status 143"), std::string::npos) << shell.output();
    EXPECT_TRUE(eventually(nothingLeft, 2000)) << describe(processesIn(dir));
    const std::string &out = shell.output();
    EXPECT_NE(out.find("program        outcome"), std::string::npos) << out;
    EXPECT_NE(out.find("seed-2-1       not run"), std::string::npos) << out;
    for (const char *name : {"seed-1-2", "seed-3-4"})
      EXPECT_EQ(outcome(dir, name), "interrupted\n") << name;
    EXPECT_EQ(readFile(dir.file("seed-1-2/save1.txt")), save);
    EXPECT_EQ(readFile(dir.file("driver.err")), "");
  }
  {
    // each seed from the state of its parallel run, or from save1.txt where the run was stopped
    // before it had written its first state
    std::vector<std::string> resumed;
    for (const char *seed : {"1-2", "3-4"}) {
      const bool state = fileExists(dir.file(std::string("seed-") + seed + "/save1.txt.jobs"));
      resumed.push_back(
          std::string("start stage2 ") + seed + ": resuming " +
          (state ? "the parallel run saved in save1.txt.jobs" : "from save1.txt (length 6431)"));
    }
    std::vector<std::string> command = driverCommand(dir, seeds);
    RunningProgram driver("/usr/bin/setsid", command, dir.path());
    KillLeftovers guard{dir};
    for (const std::string &line : resumed)
      ASSERT_TRUE(driver.waitForOutput(line, 30000)) << driver.output();
    ASSERT_TRUE(eventually(twoSeedsRun, 30000)) << driver.output();
    ::kill(-driver.pid(), SIGINT);
    ASSERT_TRUE(driver.waitForExit(15000)) << driver.output();
    EXPECT_EQ(driver.exitStatus(), 130) << driver.output();
    EXPECT_TRUE(eventually(nothingLeft, 2000)) << describe(processesIn(dir));
    for (const char *name : {"seed-1-2", "seed-3-4"})
      EXPECT_EQ(outcome(dir, name), "interrupted\n") << name;
    EXPECT_EQ(outcome(dir, "seed-2-1"), "(none)");
  }
}

// Only the driver is killed: the seed it started runs on under its watcher, which records its
// outcome and time when it ends (here stopped by hand). No further seed is started, and the
// directory stays locked while the orphan runs.
TEST_F(ChainDriver, AProgramThatOutlivesAKilledDriverIsRecorded) {
  TempDir dir;
  prepareLongSecondStage(dir, results_);
  RunningProgram driver("/usr/bin/setsid", driverCommand(dir, {"1-2", "2-1"}, 1), dir.path());
  KillLeftovers guard{dir};
  ASSERT_TRUE(eventually([&] { return stage2Processes(dir).size() == 1; }, 60000))
      << driver.output();
  ::kill(driver.pid(), SIGKILL);  // not reaped here: the watcher still holds the output pipe
  sleep(2);
  const std::vector<pid_t> orphan = stage2Processes(dir);
  ASSERT_EQ(orphan.size(), 1u) << describe(processesIn(dir));
  EXPECT_EQ(runDriver(dir, {"1-2", "2-1"}).exitStatus, 2) << "a second driver beside the orphan";

  ::kill(orphan[0], SIGTERM);
  ASSERT_TRUE(eventually([&] { return processesIn(dir).empty(); }, 5000))
      << describe(processesIn(dir));
  EXPECT_EQ(outcome(dir, "seed-1-2"), "killed by signal TERM\n");
  EXPECT_GE(std::stoi(readFile(dir.file(".chain/seed-1-2.seconds"))), 2);
  EXPECT_FALSE(fileExists(dir.file("seed-2-1")));
}

// A short chain that the driver runs whole: the first stage from a checkpoint late in the
// example job (a second of search), then two seeds under its bound list.
TEST(ChainCrossCheck, AgreesOnAShortChainAndFindsWhatWasAlteredByHand) {
  const std::string earlier = "1990/7249\r\n2263/8243\r\n";
  const int THREADS = 4;  // leaves the other tests some cores
  TempDir dir;
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), lateStage1Checkpoint());
  writeFile(dir.file("first_res.txt"), earlier);
  const std::vector<std::string> seeds = {"1-2", "3-4"};
  ASSERT_EQ(runDriver(dir, seeds, {}, THREADS).exitStatus, 0);
  EXPECT_EQ(readFile(dir.file(".chain/stage1-start-save.txt")), lateStage1Checkpoint());
  EXPECT_EQ(readFile(dir.file(".chain/stage1-start-first_res.txt")), earlier);

  const std::string verdicts =
      "stage1         agrees\nresultsort     agrees\nseed-1-2       agrees\n"
      "seed-3-4       agrees\n";
  const DriverRun agreed = runDriver(dir, seeds, {"--cross-check"}, THREADS);
  EXPECT_EQ(agreed.exitStatus, 0) << agreed.output << agreed.errors;
  EXPECT_NE(agreed.output.find("\n\n" + verdicts), std::string::npos) << agreed.output;
  EXPECT_EQ(outcome(dir, "cross-check"), "agrees\n");
  // the chain record names the cross-check and its outcome
  const auto recordedAs = [&](const std::string &want) {
    const std::string record = readFile(dir.file("chain-record.json"));
    const std::size_t at = record.find("\"cross_check\"");
    return at != std::string::npos &&
           record.find("\"outcome\": \"" + want + "\"", at) != std::string::npos;
  };
  EXPECT_TRUE(recordedAs("agrees")) << readFile(dir.file("chain-record.json"));
  EXPECT_NE(readFile(dir.file(".chain/cross-check/.chain/stage1.log")).find("starts"),
            std::string::npos);

  // Each change by hand is found, and only in the program it belongs to.
  struct Case {
    const char *file;
    std::function<std::string(const std::string &)> change;
    std::string differing;
  };
  const Case cases[] = {
      {"first_res.txt", [](const std::string &text) { return text + "1/9999\r\n"; }, "stage1"},
      {"fres.txt", [](const std::string &text) { return text + "1 1\r\n"; }, "resultsort"},
      {".chain/seed-3-4.outcome", [](const std::string &) { return "stopped: error\n"; },
       "seed-3-4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string kept = readFile(dir.file(c.file));
    writeFile(dir.file(c.file), c.change(kept));
    const DriverRun run = runDriver(dir, seeds, {"--cross-check"}, THREADS);
    EXPECT_EQ(run.exitStatus, 1) << run.output << run.errors;
    const std::string table = run.output.substr(run.output.rfind("\n\n") + 2);
    for (const std::string name : {"stage1", "resultsort", "seed-1-2", "seed-3-4"}) {
      const bool differs =
          table.find(name + std::string(14 - name.size(), ' ') + " DIFFERS: ") != std::string::npos;
      EXPECT_EQ(differs, name == c.differing) << table;
    }
    EXPECT_EQ(outcome(dir, "cross-check"), "DIFFERS: " + c.differing + "\n");
    EXPECT_TRUE(recordedAs("DIFFERS: " + c.differing));
    writeFile(dir.file(c.file), kept);
  }
}

// A cross-check needs an ended chain and the copy of the first stage's start.
TEST(ChainCrossCheck, RefusesAChainThatHasNotEndedOrKeptNoStart) {
  TempDir dir;
  prepareFinishedFirstStage(dir, "1990/7249\r\n");
  DriverRun run = runDriver(dir, {"1-2"}, {"--cross-check"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.errors.find("has not ended (resultsort: not run)"), std::string::npos)
      << run.errors;
  writeFile(dir.file(".chain/resultsort.outcome"), "normal end\n");
  writeFile(dir.file(".chain/seed-1-2.outcome"), "normal end\n");
  run = runDriver(dir, {"1-2"}, {"--cross-check"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.errors.find("no copy of the first stage's start"), std::string::npos) << run.errors;
  EXPECT_EQ(outcome(dir, "cross-check"), "(none)");
}

// The cross-check compares the whole result list: beyond the rerun's lines, in their order, the
// chain's list may hold only repeats of lines it holds earlier (what a restarted stage1 appends
// again). A line cut, lost or moved is found even when the driver has written the record anew
// over the altered list; and a file that no longer matches the record's digests or counts is
// named on the line of the program that wrote it.
TEST(ChainCrossCheck, ComparesTheWholeResultListAndEveryDigestOfTheRecord) {
  const int THREADS = 4;
  TempDir dir;
  prepareShortChain(dir);
  const std::vector<std::string> seeds = {"1-2"};
  ASSERT_EQ(runDriver(dir, seeds, {}, THREADS).exitStatus, 0);
  const std::string results = readFile(dir.file("first_res.txt"));
  const std::string record = readFile(dir.file("chain-record.json"));
  const std::vector<std::string> lines = crlfLines(results);
  std::vector<bool> repeat(lines.size());
  std::size_t lastFirst = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    repeat[i] = std::find(lines.begin(), lines.begin() + static_cast<long>(i), lines[i]) !=
                lines.begin() + static_cast<long>(i);
    if (!repeat[i]) lastFirst = i;
  }
  ASSERT_LT(lastFirst + 1, lines.size()) << "the list ends in a line of its own:\n" << results;
  const std::size_t middle = lines.size() / 2;
  std::size_t lost = middle, swapped = middle;
  while (lost < lines.size() && !repeat[lost]) ++lost;
  while (swapped + 1 < lines.size() && lines[swapped] == lines[swapped + 1]) ++swapped;
  ASSERT_LT(lost, lines.size());
  ASSERT_LT(swapped + 1, lines.size());
  const auto join = [](const std::vector<std::string> &list) {
    std::string text;
    for (const std::string &line : list) text += line + "\r\n";
    return text;
  };
  std::vector<std::string> cut(lines.begin(), lines.begin() + static_cast<long>(lastFirst) + 1),
      withoutRepeat = lines, moved = lines, restarted = lines;
  withoutRepeat.erase(withoutRepeat.begin() + static_cast<long>(lost));
  std::swap(moved[swapped], moved[swapped + 1]);
  // a restart after a save three lines back: those three lines are appended again
  restarted.insert(restarted.begin() + static_cast<long>(middle),
                   lines.begin() + static_cast<long>(middle) - 3,
                   lines.begin() + static_cast<long>(middle));
  const std::string starts = readFile(dir.file(".chain/stage1.starts"));
  const std::string restartNoted = starts + std::to_string(middle) + " checkpoint\n";

  struct Case {
    const char *label;
    const char *file;
    std::string text;
    bool recordedAgain;  // the driver run over the altered list first, taken as stage1's own
    std::string differing, says;
    std::string starts;  // where the driver noted the first stage's runs began
  };
  const Case cases[] = {
      {"cut after the last line of its own", "first_res.txt", join(cut), true, "stage1",
       "first_res.txt ends after " + std::to_string(cut.size()) + " lines", starts},
      {"a repeat lost", "first_res.txt", join(withoutRepeat), true, "stage1", "first_res.txt",
       starts},
      {"two lines swapped", "first_res.txt", join(moved), true, "stage1", "first_res.txt line",
       starts},
      {"a restart's repeated lines", "first_res.txt", join(restarted), true, "", "", restartNoted},
      {"the same lines repeated where no run began", "first_res.txt", join(restarted), true,
       "stage1", "first_res.txt line " + std::to_string(middle + 1) + " ", starts},
      {"a repeat added after the record", "first_res.txt", results + lines[0] + "\r\n", false,
       "stage1", "first_res.txt does not match the record: sha256 ", starts},
      {"the record's pair count", "chain-record.json",
       record.substr(0, record.find("\"pairs\": ") + 9) + "7" +
           record.substr(record.find("\"pairs\": ") + 9),
       false, "resultsort", "fres.txt does not match the record: ", starts},
  };
  // The driver takes an altered list as what stage1 left only when its note of it says so: a
  // list changed by hand is otherwise remade (see ChainTamper).
  const auto takeAsLeft = [&] {
    writeFile(dir.file(".chain/stage1.outputs"),
              runProgram("/bin/bash", {"-c", "sha256sum first_res.txt"}, dir.path()).output);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(dir.file(c.file), c.text);
    writeFile(dir.file(".chain/stage1.starts"), c.starts);
    if (c.recordedAgain) {
      takeAsLeft();
      const DriverRun again = runDriver(dir, seeds, {}, THREADS);
      ASSERT_EQ(again.exitStatus, 0) << again.output << again.errors;
      EXPECT_EQ(again.output.find("start stage2"), std::string::npos)
          << "the same bound list: the seed stands\n"
          << again.output;
    }
    const DriverRun run = runDriver(dir, seeds, {"--cross-check"}, THREADS);
    EXPECT_EQ(run.exitStatus, c.differing.empty() ? 0 : 1) << run.output << run.errors;
    const std::string table = run.output.substr(run.output.rfind("\n\n") + 2);
    for (const std::string name : {"stage1", "resultsort", "seed-1-2"}) {
      const std::string head = name + std::string(14 - name.size(), ' ') + " ";
      const std::string want = name == c.differing ? "DIFFERS: " + c.says : "agrees\n";
      EXPECT_NE(table.find(head + want), std::string::npos) << table;
    }
    writeFile(dir.file("first_res.txt"), results);
    writeFile(dir.file("chain-record.json"), record);
    writeFile(dir.file(".chain/stage1.starts"), starts);
    if (c.recordedAgain) {
      takeAsLeft();
      ASSERT_EQ(runDriver(dir, seeds, {}, THREADS).exitStatus, 0);
    }
  }
}

// A launcher that leaves its job behind when it is killed: it starts the program as a child of
// its own. Whenever the driver ends a program (a halted seed; the driver stopped), it ends
// every process the launcher started and waits for them: once the driver has exited, nothing
// it started runs on.
// The record gives each explorer's steps, those of its whole search as searchcount counts
// them: stage1 from the late checkpoint with its count, and a seed from seedmake's start.
TEST(ChainRecord, GivesTheStepsOfEachExplorersSearch) {
  if (SEARCHCOUNT_BIN.empty()) GTEST_SKIP() << "searchcount was not built (no MPI found)";
  TempDir dir;
  prepareShortChain(dir);
  writeStepsSideFile(dir, "save.txt", "0");
  TempDir first;
  prepareShortChain(first);
  const std::string stage1Steps = searchcountSteps(first, 1);
  ASSERT_EQ(runDriver(dir, {"1-2"}, {}, 4).exitStatus, 0);
  TempDir seed;
  copyExampleBaseWords(seed.path());
  writeFile(seed.file("fres.txt"), readFile(dir.file("fres.txt")));
  writeFile(seed.file("first_res.txt"), "");
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, seed.path()).exitStatus,
            0);
  const std::string seedSteps = searchcountSteps(seed, 2);
  const std::string want = "[[\"basecheck\",null],[\"stage1\"," + stage1Steps +
                           "],[\"resultsort\",null],[\"seed-1-2\"," + seedSteps + "]]\n";
  const auto recorded = [&] {
    return runProgram("/bin/bash",
                      {"-c", "jq -c '[.programs[] | [.name, .steps]]' chain-record.json"},
                      dir.path())
        .output;
  };
  EXPECT_EQ(recorded(), want);
  // a changed result list: the first stage starts again from its kept start, with the count
  // kept with it (the count beside "save.txt" is that of a later save by then)
  writeFile(dir.file("first_res.txt"), readFile(dir.file("first_res.txt")) + "1/2\r\n");
  const std::string later(64, 'f');
  writeFile(dir.file("save.txt.steps"), "7\r\n" + later + "\r\n5\r\n" + later + "\r\n");
  const DriverRun again = runDriver(dir, {"1-2"}, {}, 4);
  ASSERT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_NE(again.output.find("stage1 "), std::string::npos) << again.output;
  EXPECT_EQ(recorded(), want);
}

TEST_F(ChainDriver, EndsEveryProcessALauncherStartedBeforeItExits) {
  if (STAGE2_MPI_BIN.empty()) GTEST_SKIP() << "the MPI programs were not built (no MPI found)";
  TempDir dir;
  KillLeftovers leftovers{dir};
  prepareLongSecondStage(dir, results_);
  // the plain program beside the MPI one, started in the background
  writeFile(dir.file("launcher"), "program=$1\nshift\n\"${program%-mpi}\" \"$@\" &\nwait\n");
  const std::string launcher = "RUN_CHAIN_MPI=/bin/sh " + dir.file("launcher");
  const DriverRun halted = runDriver(dir, {"1-1"}, {}, 0, {launcher});
  EXPECT_EQ(outcome(dir, "seed-1-1"), "stopped: error - square found\n") << halted.output;
  EXPECT_EQ(describe(processesIn(dir)), "") << "left running after the driver's end";

  RunningProgram driver("/usr/bin/setsid", driverCommand(dir, {"1-2"}, 1, {}, 0, {launcher}),
                        dir.path());
  ASSERT_TRUE(eventually([&] { return stage2Processes(dir).size() == 1; }, 60000))
      << driver.output();
  ::kill(driver.pid(), SIGTERM);
  ASSERT_TRUE(driver.waitForExit(15000)) << driver.output();
  EXPECT_EQ(driver.exitStatus(), 143) << driver.output();
  EXPECT_EQ(describe(processesIn(dir)), "") << "left running after the driver's end";
  EXPECT_EQ(outcome(dir, "seed-1-2"), "interrupted\n");
}

// An end by a status above 128 is a signal's only where it names one: a launcher that exits
// with 205 (as mpirun does when it lost a rank) is recorded as the lost process it tells,
// without a shell error on the driver's console (once bash's complaint that 77 names no signal,
// and a blank signal name); one ended by a signal is recorded with the signal's name. A
// launcher that goes on after its program said it ends the job for a lost rank (srun waits for
// the lost node's tasks, which never answer) is ended by the driver, nothing of it left, and
// recorded as the same lost process: here it would wait past runDriver's time-out.
TEST_F(ChainDriver, AStatusAbove128IsASignalOnlyWhereItNamesOne) {
  if (STAGE2_MPI_BIN.empty()) GTEST_SKIP() << "the MPI programs were not built (no MPI found)";
  const struct {
    const char *launcher;
    const char *outcome;
  } cases[] = {
      {"exit 205\n", "the MPI job lost a process: status 205\n"},
      {"kill -KILL $$\n", "killed by signal KILL\n"},
      {"echo 'MPI job: rank 2 on host node2 lost: rank 0 on host node1 heard nothing from it for "
       "10.0 s; the job ends with status 205' >&2\nsleep 600\n",
       "the MPI job lost a process: status 205\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.launcher);
    TempDir dir;
    KillLeftovers leftovers{dir};
    prepareLongSecondStage(dir, results_);
    writeFile(dir.file("launcher"), c.launcher);
    const DriverRun run =
        runDriver(dir, {"1-2"}, {}, 0, {"RUN_CHAIN_MPI=/bin/sh " + dir.file("launcher")});
    EXPECT_EQ(outcome(dir, "seed-1-2"), c.outcome) << run.output;
    if (c.outcome == std::string("the MPI job lost a process: status 205\n")) {
      EXPECT_EQ(run.errors, "") << "the driver's own errors";
    }
    EXPECT_EQ(describe(processesIn(dir)), "") << "left running after the driver's end";
  }
}

// Every RUN_CHAIN_NOTE seconds the driver tells how each running program stands: the time, the
// program, its run's time, its last save, stage1's result lines, the workers busy. The
// programs' own progress lines stay in their logs.
TEST_F(ChainDriver, TellsHowEachRunningProgramStands) {
  TempDir first;
  copyExampleBaseWords(first.path());
  ASSERT_EQ(system(("mkdir -p " + first.file(".chain")).c_str()), 0);
  writeFile(first.file(".chain/basecheck.outcome"), "normal end\n");
  TempDir seeds;
  prepareLongSecondStage(seeds, results_);
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  const struct {
    const TempDir &dir;
    std::string line;
  } cases[] = {
      {first, stamp + "stage1 running 00:00:0[1-9]: last save: 1 task, word length 2, [0-9]+ "
                      "result lines, [0-2] of 2 workers busy"},
      {seeds, stamp + "stage2 1-2 running 00:00:0[1-9]: last save: [0-9]+ tasks?, (longest "
                      "word|word length) 6[0-9]{3}, [0-2] of 2 workers busy"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    RunningProgram driver("/usr/bin/setsid",
                          driverCommand(c.dir, {"1-2"}, 1, {}, 2, {"RUN_CHAIN_NOTE=1"}),
                          c.dir.path());
    KillLeftovers guard{c.dir};
    ASSERT_TRUE(driver.waitForOutput(" running 00:00:02", 60000)) << driver.output();
    ASSERT_TRUE(driver.waitForOutput(" running 00:00:03", 10000)) << driver.output();
    ::kill(-driver.pid(), SIGTERM);
    ASSERT_TRUE(driver.waitForExit(15000));
    const std::string out = driver.output();
    EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)" + c.line + "\n"))) << out;
    EXPECT_FALSE(std::regex_search(out, std::regex("(^|\n)[0-9]+ [0-9]+\r?\n")))
        << "a progress line on the driver's console\n"
        << out;
  }
  TempDir dir;
  copyExampleBaseWords(dir.path());
  EXPECT_EQ(runDriver(dir, {"1-2"}, {}, 0, {"RUN_CHAIN_NOTE=soon"}).exitStatus, 2);
}

// --help and --version answer and exit 0; every setting the driver reads is in its help and
// its manual; the manual formats without a warning; shellcheck finds nothing to warn of.
TEST(ChainDriverCall, HelpVersionAndTheManualTellEverySetting) {
  TempDir dir;
  const RunResult help = runProgram("/bin/bash", {DRIVER, "--help"}, dir.path());
  EXPECT_EQ(help.exitStatus, 0) << help.output;
  for (const char *option :
       {"--status [--json]", "--plot", "--cross-check", "--help", "--version", "man run-chain"})
    EXPECT_TRUE(help.output.find(option) != std::string::npos) << option << "\n" << help.output;
  std::size_t start = 0;
  for (std::size_t end; (end = help.output.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 100u) << help.output.substr(start, end - start);
  const std::string manual = readFile(std::string(SOURCE_DIR) + "/man/run-chain.1");
  std::string script = readFile(DRIVER);
  for (const auto &part :
       std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/tools/chain"))
    script += readFile(part.path().string());
  const std::regex setting("RUN_CHAIN_[A-Z]+");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), setting);
       it != std::sregex_iterator(); ++it) {
    EXPECT_NE(help.output.find(it->str()), std::string::npos) << it->str() << " not in --help";
    EXPECT_NE(manual.find(".B " + it->str() + "\n"), std::string::npos)
        << it->str() << " not in the manual's ENVIRONMENT";
  }

  const RunResult version = runProgram(
      "/usr/bin/env", {"RUN_CHAIN_BUILD=" + buildTree(), "bash", DRIVER, "--version"}, dir.path());
  EXPECT_EQ(version.exitStatus, 0);
  const std::string facts = readFile(buildTree() + "/build-info.txt");
  const std::size_t at = facts.find("version: ");
  ASSERT_NE(at, std::string::npos) << facts;
  EXPECT_EQ(version.output,
            "run-chain " + facts.substr(at + 9, facts.find('\n', at) - at - 9) + "\n");

  const auto tool = [&](const std::string &name, const std::string &line) {
    if (runProgram("/bin/sh", {"-c", "command -v " + name}, "/").exitStatus != 0) {
      std::printf("%s is not installed: not run\n", name.c_str());
      return;
    }
    const RunResult run = runProgram("/bin/sh", {"-c", line + " 2>&1"}, SOURCE_DIR);
    EXPECT_EQ(run.exitStatus, 0) << name << ":\n" << run.output;
    EXPECT_EQ(run.output, "") << name;
  };
  tool("groff", "groff -man -ww -z man/run-chain.1 && groff -man -ww -z man/chainfacts.1");
  // the driver and each part it sources, then the use of the globals across the parts
  tool("shellcheck", "bash tools/lint.sh tools/run-chain tools/chain/*.sh");
}

// A save.txt that holds the search's very start, written by hand, is announced as a fresh
// start, not as a resume.
TEST_F(ChainDriver, AHandWrittenFreshStartIsAnnouncedAsOne) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  ASSERT_EQ(system(("mkdir -p " + dir.file(".chain")).c_str()), 0);
  writeFile(dir.file(".chain/basecheck.outcome"), "normal end\n");
  writeFile(dir.file("save.txt"), FRESH_START);
  RunningProgram driver("/usr/bin/setsid", driverCommand(dir, {"1-2"}, 1, {}, 2), dir.path());
  KillLeftovers guard{dir};
  ASSERT_TRUE(driver.waitForOutput("start stage1: ", 30000)) << driver.output();
  ASSERT_TRUE(driver.waitForOutput(" threads\n", 5000)) << driver.output();
  ::kill(-driver.pid(), SIGTERM);
  ASSERT_TRUE(driver.waitForExit(15000));
  EXPECT_NE(driver.output().find("start stage1: fresh start (save.txt holds the search's start)"),
            std::string::npos)
      << driver.output();
}

// A watcher's poll starts no process: every command it might run is a shim that counts its
// calls, and while a seed runs (at 50 ms a poll) none is called.
TEST_F(ChainDriver, AWatcherStartsNoProcessWhileItWaits) {
  TempDir dir;
  prepareLongSecondStage(dir, results_);
  const std::string shims = dir.file("shims"), calls = dir.file("calls");
  ASSERT_EQ(system(("mkdir -p " + shims).c_str()), 0);
  const std::string path = getenv("PATH");
  for (const char *name : {"sleep", "tail", "head", "tr", "grep", "stat", "cat", "date", "sed",
                           "awk", "ps", "sync", "mv", "cut", "wc"}) {
    writeFile(shims + "/" + name, "#!/bin/sh\necho " + std::string(name) + " >>'" + calls +
                                      "'\nPATH='" + path + "' exec " + name + " \"$@\"\n");
    ASSERT_EQ(chmod((shims + "/" + name).c_str(), 0755), 0);
  }
  RunningProgram driver(
      "/usr/bin/setsid",
      driverCommand(dir, {"1-2"}, 1, {}, 2, {"PATH=" + shims + ":" + path, "RUN_CHAIN_POLL=0.05"}),
      dir.path());
  KillLeftovers guard{dir};
  ASSERT_TRUE(eventually([&] { return stage2Processes(dir).size() == 1; }, 60000))
      << driver.output();
  ASSERT_TRUE(eventually([&] { return fileExists(dir.file("seed-1-2/save1.txt.jobs")); }, 10000));
  usleep(300000);  // the watcher's start is over
  const std::string before = readFile(calls);
  usleep(1500000);  // some 30 polls
  const std::string after = readFile(calls);
  ::kill(-driver.pid(), SIGTERM);
  EXPECT_TRUE(driver.waitForExit(15000));
  EXPECT_EQ(after.substr(before.size()), "") << "started by the watcher while it polled";
}

// The array job's way: --prepare-seeds runs the chain up to the seeds' directories and lists
// them; eight runs of --only, one per seed, run at once in the one directory and each records
// its seed; the chain's record is written; a resubmit skips every seed that has ended normally.
TEST_F(ChainDriver, PreparedSeedsRunAloneSideBySideAndAResubmitSkipsTheEndedOnes) {
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  const std::vector<std::string> eight = {"1-2", "1-4", "3-2", "3-4", "2-1", "2-3", "4-1", "4-3"};
  const DriverRun prepared = runDriver(dir, {}, {"--prepare-seeds"}, 1);
  ASSERT_EQ(prepared.exitStatus, 0) << prepared.output << prepared.errors;
  std::string listed;
  for (const std::string &seed : eight) {
    listed += seed + "\n";
    EXPECT_TRUE(fileExists(dir.file("seed-" + seed + "/save1.txt"))) << seed;
    EXPECT_EQ(outcome(dir, "seed-" + seed), "(none)") << "no stage2 ran";
  }
  EXPECT_EQ(readFile(dir.file(".chain/seeds")), listed);
  EXPECT_EQ(outcome(dir, "resultsort"), "normal end\n");

  std::vector<std::unique_ptr<RunningProgram>> runs;
  for (const std::string &seed : eight)
    runs.push_back(std::make_unique<RunningProgram>(
        "/usr/bin/setsid", driverCommand(dir, {}, 1, {"--only", "seed-" + seed}, 1), dir.path()));
  KillLeftovers guard{dir};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i]->waitForExit(240000)) << runs[i]->output();
    EXPECT_EQ(runs[i]->exitStatus(), 0) << eight[i] << "\n" << runs[i]->output();
    EXPECT_NE(runs[i]->output().find("start stage2 " + eight[i] + ": resuming from save1.txt"),
              std::string::npos)
        << runs[i]->output();
  }
  for (const std::string &seed : eight) EXPECT_EQ(outcome(dir, "seed-" + seed), "normal end\n");
  const std::string record = readFile(dir.file("chain-record.json"));
  for (const std::string &seed : eight)
    EXPECT_NE(record.find("\"name\": \"seed-" + seed + "\""), std::string::npos) << record;

  const std::string log = readFile(dir.file(".chain/seed-1-2.log"));
  const DriverRun again = runDriver(dir, {}, {"--only", "1-2,3-4"});
  EXPECT_EQ(again.exitStatus, 0) << again.output << again.errors;
  EXPECT_NE(again.output.find("seed 1-2 has ended normally in " + dir.path() + ": not run again"),
            std::string::npos)
      << again.output;
  EXPECT_EQ(again.output.find("start"), std::string::npos) << again.output;
  EXPECT_EQ(readFile(dir.file(".chain/seed-1-2.log")), log);
}

// A seed runs alone only after its first stage and resultsort have ended normally. Runs of
// different seeds run at once; a second run of one seed, and a run of the whole chain beside
// runs of single seeds (or the other way round), are refused.
TEST_F(ChainDriver, ASeedRunsAloneOnlyAfterItsFirstStageAndExcludesItsOwnRuns) {
  {
    TempDir dir;
    prepareFinishedFirstStage(dir, results_);
    const DriverRun run = runDriver(dir, {}, {"--only", "1-2"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.errors.find("seed 1-2 cannot run alone in " + dir.path() +
                              ": resultsort has not ended normally (not run); run-chain "
                              "--prepare-seeds " +
                              dir.path() + " runs the chain up to the seeds"),
              std::string::npos)
        << run.errors;
    EXPECT_FALSE(fileExists(dir.file("seed-1-2")));
  }
  TempDir dir;
  prepareLongSecondStage(dir, results_);
  RunningProgram first("/usr/bin/setsid", driverCommand(dir, {}, 1, {"--only", "1-2"}, 1),
                       dir.path());
  RunningProgram second("/usr/bin/setsid", driverCommand(dir, {}, 1, {"--only", "2-1"}, 1),
                        dir.path());
  KillLeftovers guard{dir};
  ASSERT_TRUE(eventually([&] { return stage2Processes(dir).size() == 2; }, 60000))
      << first.output() << second.output();
  const DriverRun same = runDriver(dir, {}, {"--only", "1-2"});
  EXPECT_EQ(same.exitStatus, 2);
  EXPECT_NE(same.errors.find("seed 1-2 is already being run in " + dir.path()), std::string::npos)
      << same.errors;
  const DriverRun whole = runDriver(dir, {"3-4"});
  EXPECT_EQ(whole.exitStatus, 2);
  EXPECT_NE(whole.errors.find("seeds run alone in " + dir.path()), std::string::npos)
      << whole.errors;
  const RunResult status = runProgram(
      "/usr/bin/env", {"RUN_CHAIN_BUILD=" + buildTree(), "bash", DRIVER, "--status", dir.path()},
      dir.path());
  EXPECT_EQ(status.exitStatus, 1) << status.output;
  EXPECT_NE(status.output.find("driver: not running; seeds run alone (run-chain --only)"),
            std::string::npos)
      << status.output;
  ::kill(first.pid(), SIGTERM);
  ::kill(second.pid(), SIGTERM);
  ASSERT_TRUE(first.waitForExit(15000));
  ASSERT_TRUE(second.waitForExit(15000));
  EXPECT_EQ(first.exitStatus(), 143) << first.output();
  EXPECT_EQ(outcome(dir, "seed-1-2"), "interrupted\n");
  EXPECT_EQ(outcome(dir, "seed-2-1"), "interrupted\n");

  RunningProgram chain("/usr/bin/setsid", driverCommand(dir, {"1-2"}, 1, {}, 1), dir.path());
  ASSERT_TRUE(eventually([&] { return stage2Processes(dir).size() == 1; }, 60000))
      << chain.output();
  const DriverRun beside = runDriver(dir, {}, {"--only", "2-1"});
  EXPECT_EQ(beside.exitStatus, 2);
  EXPECT_NE(beside.errors.find("a run of the whole chain works in " + dir.path()),
            std::string::npos)
      << beside.errors;
  ::kill(chain.pid(), SIGTERM);
  ASSERT_TRUE(chain.waitForExit(15000));
}

// RUN_CHAIN_JOBS=2 with srun: each seed's step asks for its share of the allocation's tasks
// (--ntasks=N/2 --exact after the launcher's words) on as few of the allocation's nodes as hold
// them (--nodes=1-M, M at most the share: here 6 nodes, 4 tasks a step), and the two seeds run
// side by side; stage1 and a single seed at a time ask for the whole. An srun here is a stand-in
// that notes its arguments and runs the plain program.
TEST_F(ChainDriver, SrunStepsShareTheAllocationAmongTheSeedsRunAtOnce) {
  if (STAGE2_MPI_BIN.empty()) GTEST_SKIP() << "the MPI programs were not built (no MPI found)";
  TempDir dir;
  prepareLongSecondStage(dir, results_);
  ASSERT_EQ(system(("mkdir -p " + dir.file("bin")).c_str()), 0);
  const std::string srun = dir.file("bin/srun");
  // the words before the program are srun's; the program is the first that is a file
  writeFile(srun, "#!/bin/bash\necho \"$$ $*\" >>\"$0.calls\"\nwhile [[ ! -f $1 ]]; do shift; "
                  "done\nprogram=$1\nshift\nexec \"${program%-mpi}\" \"$@\"\n");
  ASSERT_EQ(chmod(srun.c_str(), 0755), 0);
  const std::vector<std::string> settings = {"RUN_CHAIN_MPI=" + srun + " --mpi=pmix",
                                             "SLURM_NTASKS=8", "SLURM_JOB_NUM_NODES=6"};
  RunningProgram driver("/usr/bin/setsid", driverCommand(dir, {"1-2", "2-1"}, 2, {}, 0, settings),
                        dir.path());
  KillLeftovers guard{dir};
  ASSERT_TRUE(eventually([&] { return stage2Processes(dir).size() == 2; }, 60000))
      << driver.output();
  ::kill(driver.pid(), SIGTERM);
  ASSERT_TRUE(driver.waitForExit(15000));
  const std::string calls = readFile(srun + ".calls");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 2) << calls;
  const std::regex shared("[0-9]+ --mpi=pmix --ntasks=4 --nodes=1-4 --exact " + STAGE2_MPI_BIN +
                          "\n");
  EXPECT_TRUE(std::regex_search(calls, shared)) << calls;
  EXPECT_NE(driver.output().find("as the MPI job: " + srun +
                                 " --mpi=pmix --ntasks=4 --nodes=1-4 --exact"),
            std::string::npos)
      << driver.output();

  const DriverRun unset = runDriver(dir, {"1-2", "2-1"}, {}, 0, {"RUN_CHAIN_MPI=" + srun});
  EXPECT_EQ(unset.exitStatus, 2) << unset.output;
  EXPECT_NE(unset.errors.find("SLURM_NTASKS is not set"), std::string::npos) << unset.errors;
}

namespace {

// The chain's record without what differs from run to run (dates, places, run times, the
// cross-check): two chains that made the same files from the same inputs have the same.
std::string recordFacts(const std::string &dir) {
  return runProgram("/bin/bash",
                    {"-c", "jq -S 'del(.date, .directory, .host, .build, .cross_check) | "
                           ".programs |= map(del(.run_seconds))' chain-record.json"},
                    dir)
      .output;
}
std::string recordFacts(const TempDir &dir) { return recordFacts(dir.path()); }

// The short chain run to its end on four threads.
void finishShortChain(const TempDir &dir, const std::vector<std::string> &seeds) {
  prepareShortChain(dir);
  const DriverRun run = runDriver(dir, seeds, {}, 4);
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
}

// A copy of a chain directory, everything in it.
void copyChain(const TempDir &from, const TempDir &to) {
  runProgram("/bin/cp", {"-a", from.path() + "/.", to.path()}, "/");
}

// A build tree whose programs are the real ones but for `program`, which is the script
// `script` (in its folder of the tree); the script finds the real program in $REAL.
std::string treeWith(const TempDir &dir, const std::string &program, const std::string &script) {
  const std::string tree = dir.file("tree");
  const std::string real = buildTree();
  for (const std::string folder :
       {"basecheck", "stage1", "resultsort", "seedmake", "stage2", "tools"})
    std::filesystem::create_directories(tree + "/" + folder);
  for (const std::string name : {"basecheck", "stage1", "resultsort", "seedmake", "stage2"})
    if (name != program)
      symlink((real + "/" + name + "/" + name).c_str(), (tree + "/" + name + "/" + name).c_str());
  symlink((real + "/tools/chainfacts").c_str(), (tree + "/tools/chainfacts").c_str());
  symlink((real + "/build-info.txt").c_str(), (tree + "/build-info.txt").c_str());
  const std::string path = tree + "/" + program + "/" + program;
  writeFile(path, "#!/bin/bash\nREAL=" + real + "/" + program + "/" + program + "\n" + script);
  chmod(path.c_str(), 0755);
  return tree;
}

}  // namespace

// What a chain's files become by hand, or by a stop at the wrong moment, never becomes the
// chain's verdict: each change below ends with the chain remade to the record of the untouched
// chain (but for dates and times), at the cost that the change makes necessary, or with a
// non-zero exit that names the file.
TEST(ChainTamper, EveryChangeIsRemadeOrNamed) {
  const int THREADS = 4;
  TempDir finished;
  ASSERT_NO_FATAL_FAILURE(finishShortChain(finished, {"1-2"}));
  const std::string facts = recordFacts(finished);
  const std::string list = readFile(finished.file("first_res.txt"));
  const std::string bound = readFile(finished.file("fres.txt"));
  ASSERT_NE(facts, "");
  const std::string stage1 = buildTree() + "/stage1/stage1";

  struct Case {
    const char *what;
    std::string change;  // a shell command run in the chain directory
    std::string says;    // what the driver's run says of it
    bool seedRuns;       // whether the seed runs again
  };
  const std::vector<Case> cases = {
      {"stage1 run by hand from the fresh start and stopped",
       "printf '2\\r\\nb.\\r\\n0\\r\\n' >save.txt; timeout -s KILL 1 " + stage1 + " >/dev/null",
       "stage1 left first_res.txt, which has changed since", false},
      {"stage1 run by hand from its checkpoint and stopped",
       "timeout -s KILL 0.3 " + stage1 + " >/dev/null",
       "stage1 left first_res.txt, which has changed since", false},
      {"first_res.txt cut to half", "head -n 300 first_res.txt >x && mv x first_res.txt",
       "stage1 left first_res.txt, which has changed since", false},
      {"a line of first_res.txt changed", "sed -i '5s/.*/1\\/9999\\r/' first_res.txt",
       "stage1 left first_res.txt, which has changed since", false},
      {"first_res.txt replaced", "printf '5/7000\\r\\n' >first_res.txt",
       "stage1 left first_res.txt, which has changed since", false},
      {"fres.txt removed", "rm fres.txt", "resultsort left fres.txt, which is missing now", false},
      {"a pair of fres.txt dropped", "sed -i '1s/.*/18\\r/; 2d' fres.txt",
       "resultsort left fres.txt, which has changed since", false},
      {"the seed's copy of fres.txt changed", "sed -i '2d' seed-1-2/fres.txt",
       "seed 1-2 ran under another fres.txt: it is made again", true},
      {"stopped after stage1's end, before its outcome was written",
       "rm .chain/stage1.outcome .chain/stage1.seconds",
       "stage1 had ended normally before its end was recorded", false},
      {"stopped after the seed's end, before its outcome was written", "rm .chain/seed-1-2.outcome",
       "seed-1-2 had ended normally before its end was recorded", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copyChain(finished, dir);
    runProgram("/bin/bash", {"-c", c.change}, dir.path());
    const DriverRun run = runDriver(dir, {"1-2"}, {}, THREADS);
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("start stage2") != std::string::npos, c.seedRuns) << run.output;
    EXPECT_EQ(readFile(dir.file("first_res.txt")), list);
    EXPECT_EQ(readFile(dir.file("fres.txt")), bound);
    EXPECT_EQ(recordFacts(dir), facts);
  }
}

// A file swapped for a moment, just after the driver took its digest and before the program
// read it: the program's own digest of what it read tells, and the outcome does not stand.
TEST(ChainTamper, AnInputSwappedAsTheProgramReadsIsNamed) {
  const int THREADS = 4;
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(finishShortChain(dir, {"1-2"}));
  const std::string facts = recordFacts(dir);
  runProgram("/bin/rm", {"-rf", dir.file("seed-1-2"), dir.file(".chain/seed-1-2.outcome")}, "/");
  const std::string tree = treeWith(
      dir, "stage2",
      "mv fres.txt fres.real; printf '0\\r\\n' >fres.txt\n"
      "(sleep 1; mv fres.real fres.txt) &\n\"$REAL\" \"$@\"; status=$?; wait; exit $status\n");
  const DriverRun swapped = runDriver(dir, {"1-2"}, {}, THREADS, {"RUN_CHAIN_BUILD=" + tree});
  EXPECT_EQ(swapped.exitStatus, 1) << swapped.output << swapped.errors;
  EXPECT_NE(swapped.output.find("stale: normal end"), std::string::npos) << swapped.output;
  const RunResult status =
      runProgram("/usr/bin/env",
                 {"RUN_CHAIN_BUILD=" + buildTree(), "bash", DRIVER, "--status", dir.path()}, "/");
  EXPECT_EQ(status.exitStatus, 3) << status.output;
  EXPECT_NE(status.output.find("seed-1-2 read another fres.txt"), std::string::npos)
      << status.output;
  // with the real programs, the seed is made again and the record is the chain's
  const DriverRun again = runDriver(dir, {"1-2"}, {}, THREADS);
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_EQ(recordFacts(dir), facts);
}

// A seed that cannot stand in the chain runs when named, and is kept apart: the record keeps
// every program it held, and --status still says the chain has ended normally. A cross-check
// of some seeds says which it did not recheck, and stops vouching for a program that runs
// again.
TEST(ChainTamper, AStraySeedAndAPartialCrossCheckKeepTheRecordWhole) {
  const int THREADS = 4;
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(finishShortChain(dir, {"1-2", "3-4"}));
  const std::string facts = recordFacts(dir);
  const DriverRun stray = runDriver(dir, {"1-1"}, {}, THREADS);
  EXPECT_EQ(stray.exitStatus, 1) << stray.output;
  const auto jq = [&](const std::string &filter) {
    return runProgram("/bin/bash", {"-c", "jq -c '" + filter + "' chain-record.json"}, dir.path())
        .output;
  };
  EXPECT_EQ(jq("[.programs[].name]"),
            "[\"basecheck\",\"stage1\",\"resultsort\",\"seed-1-2\",\"seed-3-4\"]\n");
  EXPECT_EQ(jq("[.other_seeds[].name]"), "[\"seed-1-1\"]\n");
  EXPECT_EQ(jq(".complete"), "true\n");
  const auto status = [&] {
    return runProgram("/usr/bin/env",
                      {"RUN_CHAIN_BUILD=" + buildTree(), "bash", DRIVER, "--status", dir.path()},
                      "/");
  };
  EXPECT_EQ(status().exitStatus, 0) << status().output;

  const DriverRun cross = runDriver(dir, {"1-2"}, {"--cross-check"}, THREADS);
  EXPECT_EQ(cross.exitStatus, 0) << cross.output;
  EXPECT_EQ(jq(".cross_check | [.outcome, .rechecked, .not_rechecked, .stands]"),
            "[\"agrees\",[\"stage1\",\"resultsort\",\"seed-1-2\"],[\"seed-3-4\"],false]\n");
  EXPECT_NE(status().output.find("cross-check: agrees"), std::string::npos);
  EXPECT_NE(status().output.find("not rechecked: seed-3-4"), std::string::npos) << status().output;
  // seed 1-2 runs again: the cross-check no longer stands for it, in the record and --status
  runProgram("/bin/rm", {"-rf", dir.file("seed-1-2"), dir.file(".chain/seed-1-2.outcome")}, "/");
  ASSERT_EQ(runDriver(dir, {"1-2", "3-4"}, {}, THREADS).exitStatus, 0);
  EXPECT_EQ(jq(".cross_check.no_longer_vouched_for"), "[\"seed-1-2\"]\n");
  EXPECT_NE(status().output.find("stands for seed-1-2 (ran again since)"), std::string::npos)
      << status().output;
  EXPECT_EQ(runProgram("/bin/bash",
                       {"-c", "jq -S 'del(.other_seeds)' <<<'" + recordFacts(dir) + "'"}, "/")
                .output,
            facts);
}

// The whole chain killed the moment stage1 has left its end file: between the program's end
// and the record of its outcome, where a rerun would start the first stage again from a
// checkpoint that the ended parallel run no longer kept. The rerun records the normal end
// from the end file and never searches again; the list is the uninterrupted chain's. On
// threads and over MPI.
TEST(ChainTamper, KilledAsStage1EndsTheListIsNeverAppendedAgain) {
  TempDir reference;
  ASSERT_NO_FATAL_FAILURE(finishShortChain(reference, {"1-2"}));
  const std::string list = readFile(reference.file("first_res.txt"));
  std::vector<std::pair<std::string, std::vector<std::string>>> transports = {{"threads", {}}};
  if (!STAGE1_MPI_BIN.empty()) {
    std::string launcher = MPIRUN_BIN;
    for (const std::string &option : mpiOptions(4)) launcher += " " + option;
    transports.push_back({"MPI", {"RUN_CHAIN_MPI=" + launcher}});
  }
  for (const auto &[transport, settings] : transports) {
    SCOPED_TRACE(transport);
    TempDir dir;
    KillLeftovers leftovers{dir};
    prepareShortChain(dir);
    std::string command;
    for (const std::string &word : driverCommand(dir, {"1-2"}, 1, {}, 4, settings))
      command += "'" + word + "' ";
    const RunResult killed = runProgram(
        "/bin/bash",
        {"-c", "setsid " + command +
                   ">driver.out 2>&1 & pid=$!\n"
                   "until [ -e stage1.end ] || ! kill -0 $pid 2>/dev/null; do sleep 0.001; done\n"
                   "kill -KILL -- -$pid; wait; [ -e stage1.end ]"},
        dir.path(), "", 300000);
    ASSERT_EQ(killed.exitStatus, 0) << readFile(dir.file("driver.out"));
    for (const Process &p : processesIn(dir)) ::kill(p.pid, SIGKILL);
    const DriverRun again = runDriver(dir, {"1-2"}, {}, 4, settings);
    EXPECT_EQ(again.exitStatus, 0) << again.output << again.errors;
    EXPECT_EQ(again.output.find("start stage1"), std::string::npos) << again.output;
    EXPECT_EQ(readFile(dir.file("first_res.txt")), list);
    EXPECT_FALSE(fileExists(dir.file("save.txt.jobs")));
    EXPECT_FALSE(fileExists(dir.file("first_res.parts")));
  }
}

// A full disk as the driver writes its own files: each failed write is said, leaves no
// temporary file, and the driver ends with 1 and --status with 3; with room again the same
// command ends the chain with the untouched chain's record.
TEST(ChainTamper, AFullDiskIsSaidAndLeavesNoTemporaryFile) {
  const int THREADS = 4;
  TempDir finished;
  ASSERT_NO_FATAL_FAILURE(finishShortChain(finished, {"1-2"}));
  const std::string facts = recordFacts(finished);
  // the chain on a small file system of its own, the driver's standard error beside it
  TempDir outer;
  const std::string chain = outer.file("chain");
  mkdir(chain.c_str(), 0755);
  SmallDisk disk(chain);
  if (!disk.mounted())
    GTEST_SKIP() << "mounting a small file system needs root: " << disk.refusal();
  runProgram("/bin/cp", {"-a", finished.path() + "/.", chain}, "/");
  runProgram("/bin/rm", {"-f", chain + "/chain-record.json", chain + "/.chain/seed-1-2.outcome"},
             "/");
  const auto drive = [&] {
    DriverRun run{
        runProgram("/bin/bash",
                   {"-c", "exec 2>\"$0\"; exec \"$@\"", outer.file("err"), "env",
                    "RUN_CHAIN_BUILD=" + buildTree(),
                    "RUN_CHAIN_THREADS=" + std::to_string(THREADS), "bash", DRIVER, chain, "1-2"},
                   "/", "", 300000),
        ""};
    run.errors = readFile(outer.file("err"));
    return run;
  };
  disk.fill();
  const DriverRun full = drive();
  EXPECT_EQ(full.exitStatus, 1) << full.output << full.errors;
  EXPECT_NE(full.errors.find("run-chain: cannot write"), std::string::npos) << full.errors;
  EXPECT_EQ(runProgram("/bin/bash", {"-c", "find . -name '*.tmp-*'"}, chain).output, "");
  EXPECT_FALSE(fileExists(chain + "/chain-record.json"));
  const RunResult status = runProgram(
      "/usr/bin/env", {"RUN_CHAIN_BUILD=" + buildTree(), "bash", DRIVER, "--status", chain}, "/");
  EXPECT_EQ(status.exitStatus, 3) << status.output;
  disk.makeRoom();
  const DriverRun again = drive();
  EXPECT_EQ(again.exitStatus, 0) << again.output << again.errors;
  EXPECT_EQ(recordFacts(chain), facts);
}

// The driver's --recheck: recheck's verdict on the chain, recorded beside the cross-check's
// with what it vouched for; a seed's outcome changed by hand is a difference, and exit 1.
TEST(ChainRecheck, IsRecordedBesideTheCrossCheck) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(finishShortChain(dir, {"1-2"}));
  const auto recheck = [&] { return runDriver(dir, {}, {"--recheck"}, 4); };
  const auto jq = [&](const std::string &filter) {
    return runProgram("/bin/bash", {"-c", "jq -c '" + filter + "' chain-record.json"}, dir.path())
        .output;
  };
  const DriverRun agreed = recheck();
  EXPECT_EQ(agreed.exitStatus, 0) << agreed.output << agreed.errors;
  EXPECT_NE(agreed.output.find("seed-1-2 outcome: agrees"), std::string::npos) << agreed.output;
  EXPECT_EQ(jq(".recheck | [.outcome, .stands]"), "[\"agrees\",true]\n");
  writeFile(dir.file(".chain/seed-1-2.outcome"), "stopped: error\n");
  const DriverRun differs = recheck();
  EXPECT_EQ(differs.exitStatus, 1) << differs.output << differs.errors;
  EXPECT_NE(jq(".recheck.outcome").find("DIFFERS: seed-1-2 outcome"), std::string::npos)
      << jq(".recheck");
}
