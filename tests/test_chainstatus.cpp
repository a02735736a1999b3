// End-to-end tests of the operator's view of the chain driver: `run-chain --status` on
// directories with programs in every state (a real driver and stage2 among them), the record
// of a finished chain checked against sha256sum, and `run-chain --plot` from a short run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <signal.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChainFixtures.h"
#include "ParallelRuns.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// The driver asked for --status finds chainfacts in the build tree of these tests.
[[maybe_unused]] const bool BUILD_NAMED = setenv("RUN_CHAIN_BUILD", buildTree().c_str(), 1) == 0;

void mkdirs(const std::string &path) { ASSERT_EQ(system(("mkdir -p " + path).c_str()), 0); }

void touchAgo(const std::string &path, const std::string &ago) {
  ASSERT_EQ(system(("touch -d '" + ago + "' " + path).c_str()), 0);
}

// `run-chain --status [--json] DIR` with the stale limit given: its standard output and error
// together, and its exit status.
RunResult statusRun(const std::string &dir, const std::string &staleSeconds = "120",
                    bool json = false) {
  return runProgram("/bin/bash",
                    {"-c", "RUN_CHAIN_STALE=$0 exec bash \"$1\" --status $2 \"$3\" 2>&1",
                     staleSeconds, DRIVER, json ? "--json" : "", dir},
                    "/");
}

// The status's lines below its table as they were before they were folded to 100 columns: a
// line that begins with two blanks and a word continues the one before it.
std::string unwrapped(const std::string &text) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ' && !out.empty()) {
      out.back() = ' ';
      out += line.substr(2) + "\n";
    } else {
      out += line + "\n";
    }
  }
  return out;
}

// The status of a chain directory (running, ended normally or stopped: not 2).
std::string status(const TempDir &dir, const std::string &staleSeconds = "120") {
  const RunResult run = statusRun(dir.path(), staleSeconds);
  EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1 || run.exitStatus == 3) << run.output;
  return unwrapped(run.output);
}

// The table row of program `name` ("" when there is none).
std::string rowOf(const std::string &table, const std::string &name) {
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + " ", 0) == 0) return line;
  return "";
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Output of a shell command line run in `dir`.
std::string shell(const std::string &dir, const std::string &command) {
  return runProgram("/bin/bash", {"-c", command}, dir).output;
}

std::string sha256Of(const std::string &path) {
  return shell("/", "sha256sum < '" + path + "' | cut -d' ' -f1");
}

std::string jq(const TempDir &dir, const std::string &filter) {
  return shell(dir.path(), "jq -r '" + filter + "' chain-record.json");
}

// The driver on `seeds`, run to its end, with its console (both streams); a short chain takes
// seconds, minutes under the sanitizers on a loaded machine.
RunResult runChain(const TempDir &dir, const std::vector<std::string> &seeds,
                   const std::vector<std::string> &environment = {}) {
  std::vector<std::string> args = {"RUN_CHAIN_BUILD=" + buildTree(), "RUN_CHAIN_JOBS=2"};
  args.insert(args.end(), environment.begin(), environment.end());
  args.insert(args.end(), {"bash", "-c", "exec bash \"$@\" 2>&1", "driver", DRIVER, dir.path()});
  args.insert(args.end(), seeds.begin(), seeds.end());
  return runProgram("/usr/bin/env", args, dir.path(), "", 300000);
}

// The command line of a driver started in the background (under setsid): `env` with the
// build tree and `settings`, then the driver with `args`.
std::vector<std::string> driverLine(const std::vector<std::string> &settings,
                                    const std::vector<std::string> &args) {
  std::vector<std::string> line = {"env", "RUN_CHAIN_BUILD=" + buildTree()};
  line.insert(line.end(), settings.begin(), settings.end());
  line.insert(line.end(), {"bash", DRIVER});
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

// Seconds since the file at `path` last changed, by the file system's clock.
double secondsSinceChange(const std::string &path) {
  namespace fs = std::filesystem;
  return std::chrono::duration<double>(fs::file_time_type::clock::now() - fs::last_write_time(path))
      .count();
}

class ChainStatus : public ::testing::Test {
protected:
  static void SetUpTestSuite() { results_ = firstLines(124); }
  static std::string results_;
};
std::string ChainStatus::results_;

// Finished and failed programs as earlier runs leave them, their outcomes and logs written by
// hand and their checkpoints by the explorers' writers, beside a seed that a real driver runs:
// the row of each state, then the driver killed, then the seed's checkpoint old while it runs.
void writeEndedSeeds(const TempDir &dir) {
  const std::string start = "-- 2026-12-20 10:00:00 run-chain: ";
  auto seed = [&](const std::string &name, const std::string &outcome, const std::string &log) {
    mkdirs(dir.file(name));
    writeFile(dir.file(".chain/" + name + ".outcome"), outcome + "\n");
    writeFile(dir.file(".chain/" + name + ".log"), start + name + " starts --\n" + log);
    touchAgo(dir.file(".chain/" + name + ".log"), "2 days ago");
  };
  seed("seed-3-4", "stopped: error - square found", "error - square found\r\n");
  seed("seed-2-1", "runtime error 11", "Runtime error  11 at 0040:1A2B\r\n");
  // interrupted after a day: its checkpoint holds the search time, its progress its times
  seed("seed-1-4", "interrupted", "6612 6480\r\n");
  writeCheckpointFixture(dir.file("seed-1-4/save1.txt"), squareFreeWord(6500), 93784000);
  writeFile(dir.file(".chain/seed-1-4.progress"),
            "1766224800 6612 6480\n");  // 2025-12-20 10:00 UTC
  writeFile(dir.file(".chain/seed-1-4.seconds"), "93790\n");
  // a parallel state of two tasks, the longer word 6520 letters: the first split off at 6440,
  // the last, at the floor, where the first one ends
  seed("seed-2-3", "interrupted", "");
  const std::string word = squareFreeWord(6520);
  writeStateFixture(dir.file("seed-2-3/save1.txt.jobs"), 45000, 0,
                    {taskFixture(1, 6440, 0, word), taskFixture(0, 6430, 0, word.substr(0, 6440))});
  // started again after its outcome, and killed together with its watcher
  seed("seed-3-2", "interrupted", "");
  touchAgo(dir.file(".chain/seed-3-2.outcome"), "3 days ago");
  writeFile(dir.file(".chain/seed-3-2.log"),
            start + "seed-3-2 starts --\n6440 6431\r\n" + start + "seed-3-2 starts --\n");
}

}  // namespace

TEST_F(ChainStatus, TableShowsEveryStateARunningSeedAKilledDriverAndAStaleCheckpoint) {
  TempDir dir;
  prepareLongSecondStage(dir, results_);
  writeEndedSeeds(dir);
  RunningProgram driver(
      "/usr/bin/setsid",
      driverLine({"RUN_CHAIN_THREADS=1", "RUN_CHAIN_JOBS=1"}, {dir.path(), "1-2"}), dir.path());
  KillLeftovers guard{dir};
  std::vector<pid_t> stage2;
  ASSERT_TRUE(eventually(
      [&] {
        stage2.clear();
        for (const Process &p : processesIn(dir))
          if (p.name == "stage2") stage2.push_back(p.pid);
        return stage2.size() == 1;
      },
      60000))
      << driver.output();

  const std::string running = status(dir);
  std::string arrived = shell("/", "date -d @1766224800 '+%m-%d %H:%M'");  // in local time
  arrived.pop_back();
  EXPECT_TRUE(contains(running, "driver: running, pid " + std::to_string(driver.pid()))) << running;
  const struct {
    const char *name;
    std::vector<std::string> parts;
  } rows[] = {
      {"basecheck", {"normal end"}},
      {"resultsort", {"normal end"}},
      {"seed-1-2", {"running, pid " + std::to_string(stage2[0]), "6431"}},
      {"seed-3-4", {"stopped: error - square found"}},
      {"seed-2-1", {"runtime error 11"}},
      {"seed-1-4",
       {"interrupted", "1d 02:03:04", " 6500 ", " 6612     6480 " + arrived, "1d 02:03:10"}},
      {"seed-2-3", {"interrupted", "00:00:45", " 6520 "}},
      {"seed-3-2", {"ended unrecorded", " 6440     6431 unknown"}},
      {"seed-4-1", {"not started"}},
  };
  for (const auto &row : rows)
    for (const std::string &part : row.parts)
      EXPECT_TRUE(contains(rowOf(running, row.name), part)) << row.name << ": " << part << "\n"
                                                            << running;
  EXPECT_TRUE(
      contains(running, "seed-2-3 goes on from a parallel run's state: 2 tasks, longest 6520"))
      << running;
  EXPECT_TRUE(contains(running, "warning: seed-3-2: its latest run (started 2026-12-20 10:00:00) "
                                "ended with nobody to record how"))
      << running;
  EXPECT_FALSE(contains(running, "has not changed")) << running;
  EXPECT_TRUE(contains(running,
                       "remaining: 8 of 11 programs not ended normally: seed-1-2 (running), "
                       "seed-1-4, seed-3-2, seed-3-4, seed-2-1, seed-2-3, seed-4-1, seed-4-3"))
      << running;

  ::kill(driver.pid(), SIGKILL);  // not reaped here: the watcher still holds the output pipe
  ASSERT_TRUE(eventually([&] { return !contains(status(dir), "driver: running"); }, 5000));
  // the seed's watcher outlives the driver, and its heartbeat with it
  const std::string running_file = dir.file(".chain/seed-1-2.running");
  touchAgo(running_file, "1 hour ago");
  EXPECT_TRUE(eventually([&] { return secondsSinceChange(running_file) < 60; }, 15000))
      << "the watcher refreshes " << running_file;
  // the seed's checkpoint (the state of its parallel run, written as the run starts) is an
  // hour old and the seed has run for more than the limit
  touchAgo(dir.file("seed-1-2/save1.txt.jobs"), "1 hour ago");
  sleep(2);
  const std::string killed = status(dir, "1");
  EXPECT_TRUE(contains(
      killed, "driver: gone (killed); the programs it started run on under their watchers"))
      << killed;
  EXPECT_TRUE(contains(rowOf(killed, "seed-1-2"), "running, pid " + std::to_string(stage2[0])))
      << killed;
  EXPECT_TRUE(
      contains(killed, "warning: seed-1-2 is running but save1.txt.jobs has not changed for "))
      << killed;
}

// stage1 interrupted in a parallel run: its search time and tasks come from save.txt.jobs,
// its result lines from first_res.txt and the task files not yet joined; no driver runs.
TEST(ChainStatusFirstStage, ParallelStateAndResultLinesOfAnInterruptedStage1) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  mkdirs(dir.file(".chain"));
  mkdirs(dir.file("first_res.parts"));
  writeFile(dir.file(".chain/basecheck.outcome"), "normal end\n");
  writeFile(dir.file(".chain/stage1.outcome"), "interrupted\n");
  writeFile(dir.file(".chain/stage1.seconds"), "3725\n");
  writeFile(dir.file("first_res.txt"), "1/2\r\n1/3\r\n2/5\r\n");
  writeFile(dir.file("first_res.parts/1.txt"), "3/7\r\n");
  writeFile(dir.file("first_res.parts/2.txt"), "3/8\r\n4/9\r\n");
  writeCheckpointFixture(dir.file("save.txt"), "b.", 0);
  // three tasks: one split off at 30, one at 20 searched to its end, the last at the floor
  // where the first one ends
  const std::string word = squareFreeWord(57);
  writeStateFixture(dir.file("save.txt.jobs"), 3723000, 15,
                    {taskFixture(2, 30, 0, word), taskFixture(1, 20, 4, ""),
                     taskFixture(0, 0, 0, word.substr(0, 25))});
  const std::string table = status(dir);
  EXPECT_TRUE(contains(table, "driver: not running")) << table;
  const std::string row = rowOf(table, "stage1");
  for (const char *part : {"interrupted", "01:02:03", " 57 ", "01:02:05"})
    EXPECT_TRUE(contains(row, part)) << part << "\n" << table;
  EXPECT_TRUE(contains(table, "stage1 goes on from a parallel run's state: 3 tasks, longest 57"))
      << table;
  EXPECT_TRUE(contains(
      table, "stage1's 6 result lines: 3 in first_res.txt, 3 in first_res.parts/ not yet joined"))
      << table;
  EXPECT_TRUE(contains(
      table, "remaining: 10 of 11 programs not ended normally: stage1, resultsort, seed-1-2"))
      << table;
}

// The start time of this process since boot, as the watchers write it into NAME.running
// (field 22 of /proc/PID/stat).
std::string ownStartTime() {
  const std::string stat = readFile("/proc/self/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 0; i < 20; ++i) fields >> field;
  return field;
}

// A run of seed-1-2 as its watcher's NAME.running tells it: on another host it is running only
// while the watcher's heartbeat (the file's time of change) is younger than the limit; on this
// host the processes named there decide, whatever the heartbeat's age. A run with no sign of
// life counts as nothing running: exit status 3, no program running in the JSON.
TEST(ChainStatusElsewhere, ARunOnAnotherHostIsRunningOnlyWhileItsHeartbeatIsFresh) {
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const std::string here = name, far = here + "-elsewhere";
  const std::string self = std::to_string(getpid()), started = ownStartTime();
  const struct {
    const char *label;
    std::string facts;  // host, watcher pid and start, program pid and start
    const char *ago;    // the heartbeat's age ("" for now)
    const char *aliveLimit;
    std::string row;
    int exitStatus;
  } cases[] = {
      {"another host, a fresh heartbeat", far + " 15120 100 15130 200", "", "30",
       "running on " + far + ", pid 15130, last sign of life ", 1},
      {"another host, a heartbeat past the limit", far + " 15120 100 15130 200", "10 minutes ago",
       "30", "no sign of life since ", 3},
      {"another host, an old heartbeat within a longer limit", far + " 15120 100 15130 200",
       "2 minutes ago", "600", "running on " + far + ", pid 15130, last sign of life ", 1},
      {"this host, processes that have gone, a fresh heartbeat",
       here + " " + self + " 1 " + self + " 1", "", "30", "ended unrecorded", 3},
      {"this host, a process that runs, an old heartbeat",
       here + " " + self + " " + started + " " + self + " " + started, "1 hour ago", "30",
       "running, pid " + self, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    copyExampleBaseWords(dir.path());
    mkdirs(dir.file(".chain"));
    writeFile(dir.file(".chain/basecheck.outcome"), "normal end\n");
    writeFile(dir.file(".chain/seed-1-2.log"),
              "-- 2026-12-20 10:00:00 run-chain: seed-1-2 starts --\n");
    const std::string running = dir.file(".chain/seed-1-2.running");
    writeFile(running, c.facts + " 1766224800\n");
    if (*c.ago) touchAgo(running, c.ago);
    const std::string command = "RUN_CHAIN_ALIVE=$0 exec bash \"$1\" --status $2 \"$3\" 2>&1";
    const RunResult text =
        runProgram("/bin/bash", {"-c", command, c.aliveLimit, DRIVER, "", dir.path()}, "/");
    const std::string table = unwrapped(text.output);
    EXPECT_EQ(text.exitStatus, c.exitStatus) << table;
    EXPECT_TRUE(contains(rowOf(table, "seed-1-2"), c.row.substr(0, 26))) << table;
    EXPECT_TRUE(contains(table, "seed-1-2: " + c.row) || contains(rowOf(table, "seed-1-2"), c.row))
        << table;
    const RunResult json = runProgram(
        "/bin/bash",
        {"-c", command + " | jq -r '[.programs[] | select(.running) | .name] | join(\" \")'",
         c.aliveLimit, DRIVER, "--json", dir.path()},
        "/");
    EXPECT_EQ(json.output, c.exitStatus == 1 ? "seed-1-2\n" : "\n") << json.output;
    if (c.row.rfind("no sign of life", 0) == 0) {
      const std::string since = shell("/", "date -d @$(stat -c %Y " + running + ") '+%F %T'");
      EXPECT_TRUE(std::regex_search(table, std::regex("seed-1-2: no sign of life since " +
                                                      since.substr(0, since.size() - 1) +
                                                      " \\(6[0-9][0-9] s\\)\n")))
          << table;
      EXPECT_TRUE(contains(table, "warning: seed-1-2: no sign of life from its run on " + far +
                                      " (pid 15130) for 00:10:0"))
          << table;
      EXPECT_TRUE(contains(table, "remaining: 10 of 11 programs not ended normally: stage1, "
                                  "resultsort, seed-1-2, "))
          << table;
    }
  }
}

// A real driver whose host (named so through HOSTNAME) loses every process at once: while its
// seed runs, --status here shows it running there, its heartbeat kept fresh past the limit;
// once everything there is killed, the heartbeat ages, and past the limit the seed is no
// longer running and nothing runs (exit status 3).
TEST_F(ChainStatus, ARunWhoseHostLostEveryProcessIsNoLongerRunning) {
  TempDir dir;
  prepareLongSecondStage(dir, results_);
  RunningProgram driver(
      "/usr/bin/setsid",
      driverLine({"HOSTNAME=node-lost", "RUN_CHAIN_THREADS=1"}, {dir.path(), "1-2"}), dir.path());
  KillLeftovers guard{dir};
  const auto statusHere = [&] {
    return runProgram(
        "/bin/bash",
        {"-c", "RUN_CHAIN_ALIVE=6 exec bash \"$0\" --status \"$1\" 1-2 2>&1", DRIVER, dir.path()},
        "/");
  };
  ASSERT_TRUE(eventually(
      [&] { return contains(unwrapped(statusHere().output), "seed-1-2: running on node-lost"); },
      60000))
      << driver.output();
  sleep(8);  // past the limit: the watcher's heartbeat keeps the run alive
  const RunResult alive = statusHere();
  EXPECT_EQ(alive.exitStatus, 1) << alive.output;
  EXPECT_TRUE(contains(unwrapped(alive.output), "seed-1-2: running on node-lost, pid "))
      << alive.output;

  ::kill(-driver.pid(), SIGKILL);  // the driver, the watcher and stage2: the whole session
  ASSERT_TRUE(eventually(
      [&] {
        for (const Process &p : processesIn(dir))
          if (p.name == "stage2") return false;
        return true;
      },
      10000));
  RunResult lost;
  EXPECT_TRUE(eventually(
      [&] {
        lost = statusHere();
        return contains(unwrapped(lost.output), "seed-1-2: no sign of life since ");
      },
      20000))
      << lost.output;
  EXPECT_EQ(lost.exitStatus, 3) << lost.output;
  EXPECT_FALSE(contains(rowOf(lost.output, "seed-1-2"), "running")) << lost.output;
  EXPECT_TRUE(contains(unwrapped(lost.output), "warning: seed-1-2: no sign of life from its run on "
                                               "node-lost"))
      << lost.output;
}

// A finished chain leaves its record: the digests of the inputs as sha256sum tells them (the
// seeds' checkpoints as seedmake makes them), the bound list's size, the outcomes and the build.
TEST_F(ChainStatus, RecordOfAFinishedChainHoldsTheDigestsAndOutcomes) {
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  const RunResult run = runChain(dir, {"1-2", "3-4"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "record of the chain: " + dir.file("chain-record.json")))
      << run.output;

  std::string expected;
  for (int r = 1; r <= 4; ++r)
    expected += sha256Of(dir.file("basicword" + std::to_string(r) + ".txt"));
  EXPECT_EQ(jq(dir, ".base_words[] | .sha256"), expected);
  EXPECT_EQ(jq(dir, ".bound_list.sha256"), sha256Of(dir.file("fres.txt")));
  EXPECT_EQ(jq(dir, ".first_stage_results.sha256"), sha256Of(dir.file("first_res.txt")));
  const BoundList bound = boundListOf(crlfLines(results_), 124);
  EXPECT_EQ(jq(dir, ".bound_list.pairs"), bound.text.substr(0, bound.text.find('\r')) + "\n");
  EXPECT_EQ(jq(dir, ".bound_list.largest_883y_minus_3215x"), std::to_string(bound.largestS) + "\n");
  for (const char *seed : {"1-2", "3-4"}) {
    TempDir made;
    copyExampleBaseWords(made.path());
    ASSERT_EQ(runProgram(SEEDMAKE_BIN,
                         {std::string("basicword") + seed[0] + ".txt",
                          std::string("basicword") + seed[2] + ".txt"},
                         made.path())
                  .exitStatus,
              0);
    EXPECT_EQ(jq(dir, std::string(".programs[] | select(.name == \"seed-") + seed +
                          "\") | .save1_sha256_as_made"),
              sha256Of(made.file("save1.txt")))
        << seed;
  }
  EXPECT_EQ(jq(dir, ".programs[] | \"\\(.name) \\(.outcome)\""),
            "basecheck normal end\nstage1 normal end\nresultsort normal end\nseed-1-2 normal end\n"
            "seed-3-4 normal end\n");
  // run times only where the driver measured them (basecheck and stage1 were marked by hand)
  EXPECT_EQ(jq(dir, ".programs[] | has(\"run_seconds\")"), "false\nfalse\ntrue\ntrue\ntrue\n");
  const std::string facts = readFile(buildTree() + "/build-info.txt");
  EXPECT_TRUE(contains(facts, "version: " + jq(dir, ".build.version"))) << facts;
  EXPECT_TRUE(contains(facts, "compiler: " + jq(dir, ".build.compiler"))) << facts;
  EXPECT_EQ(jq(dir, ".host"), shell("/", "hostname"));
}

// A chain whose first stage did not end normally runs no seed, so it gets no record.
TEST(ChainRecord, NoRecordBeforeEveryProgramHasEnded) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  mkdirs(dir.file(".chain"));
  writeFile(dir.file(".chain/basecheck.outcome"), "normal end\n");
  writeFile(dir.file("save.txt"), "");  // refused: stage1 does not end normally
  const RunResult run = runChain(dir, {"1-2"});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_FALSE(contains(run.output, "record")) << run.output;
  EXPECT_FALSE(fileExists(dir.file("chain-record.json")));
}

// Under a clock sped up 1000 times the seeds print a progress line every 30 ms; the watchers
// record each with its time, and --plot draws them.
TEST_F(ChainStatus, ProgressLinesAreTimedAndPlotted) {
  SKIP_WITHOUT_FAST_CLOCK();
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  removeStaleFaketimeObjects();
  const RunResult run = runChain(
      dir, {"1-2", "3-4"},
      {"RUN_CHAIN_THREADS=2", "RUN_CHAIN_POLL=100", "ASAN_OPTIONS=verify_asan_link_order=0",
       std::string("LD_PRELOAD=") + FAKETIME_LIBRARY, "FAKETIME=+0 x1000"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  for (const char *name : {"seed-1-2", "seed-3-4"}) {
    const std::string chain = dir.file(std::string(".chain/") + name);
    const std::string logged =
        shell("/", "tr -d '\\r' < " + chain + ".log | grep -E '^[0-9]+ [0-9]+$'");
    ASSERT_NE(logged, "") << name << " printed no progress line";
    EXPECT_EQ(shell("/", "cut -d' ' -f2- " + chain + ".progress"), logged) << name;
    EXPECT_EQ(shell("/", "cut -d' ' -f1 " + chain + ".progress | sort -c -n && echo sorted"),
              "sorted\n");
  }
  if (shell("/", "command -v gnuplot") == "") GTEST_SKIP() << "gnuplot is not installed";
  const RunResult plot = runProgram("/bin/bash", {DRIVER, "--plot", dir.path()}, dir.path());
  ASSERT_EQ(plot.exitStatus, 0) << plot.output;
  EXPECT_EQ(plot.output, "run-chain: plot written to " + dir.file("progress.svg") + "\n");
  const std::string svg = readFile(dir.file("progress.svg"));
  for (const char *title :
       {"seed-1-2 longest", "seed-1-2 shortest", "seed-3-4 longest", "seed-3-4 shortest"})
    EXPECT_TRUE(contains(svg, title)) << title;
}

TEST(ChainPlot, SaysWhenGnuplotOrProgressLinesAreMissing) {
  TempDir dir;
  mkdirs(dir.file(".chain"));
  mkdirs(dir.file("empty-path"));  // a PATH without gnuplot: only what the driver needs first
  ASSERT_EQ(system(("ln -s \"$(command -v dirname)\" " + dir.file("empty-path/dirname")).c_str()),
            0);
  const RunResult noGnuplot = runProgram(
      "/bin/bash",
      {"-c", "PATH=$0 RUN_CHAIN_THREADS=0 RUN_CHAIN_JOBS=1 /bin/bash \"$1\" --plot \"$2\" 2>&1",
       dir.file("empty-path"), DRIVER, dir.path()},
      dir.path());
  EXPECT_EQ(noGnuplot.exitStatus, 1);
  EXPECT_EQ(
      noGnuplot.output,
      "run-chain: gnuplot is not installed (Debian: apt-get install gnuplot-nox); no plot made\n");
  if (shell("/", "command -v gnuplot") == "") GTEST_SKIP() << "gnuplot is not installed";
  const RunResult nothing = runProgram(
      "/bin/bash", {"-c", "bash \"$0\" --plot \"$1\" 2>&1", DRIVER, dir.path()}, dir.path());
  EXPECT_EQ(nothing.exitStatus, 1);
  EXPECT_EQ(nothing.output, "run-chain: nothing to draw in " + dir.path() +
                                ": no program has run there and no program left two progress "
                                "lines\n");
  EXPECT_FALSE(fileExists(dir.file("progress.svg")));
}

// Each outcome is bound to what its program read. The first stage redone to a shorter result
// list and resultsort run again by hand give another bound list: the seed that ended under the
// old one and the seed halfway through a run under a third are stale, and --status says so.
// The driver makes both again from their seeds (never resuming under another bound list) and
// records each seed with the inputs it ran under.
TEST_F(ChainStatus, EveryOutcomeIsBoundToTheInputsItRanUnder) {
  TempDir dir;
  prepareFinishedFirstStage(dir, results_);
  ASSERT_EQ(runChain(dir, {"1-2"}).exitStatus, 0);
  const std::string seed = dir.file("seed-3-4");
  mkdirs(seed);
  copyExampleBaseWords(seed);
  writeFile(seed + "/first_res.txt", results_);
  writeFile(seed + "/fres.txt", "1\r\n1765 6430\r\n");
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {"basicword3.txt", "basicword4.txt"}, seed).exitStatus, 0);
  std::string save = readFile(seed + "/save1.txt");
  save = save.substr(0, save.rfind("\r\n", save.size() - 3) + 2) + "60000\r\n";  // a minute in
  writeFile(seed + "/save1.txt", save);
  writeFile(dir.file(".chain/seed-3-4.outcome"), "interrupted\n");

  std::size_t end = 0;
  for (int line = 0; line < 60; ++line) end = results_.find("\r\n", end) + 2;
  writeFile(dir.file("first_res.txt"), results_.substr(0, end));
  const std::string fres = readFile(dir.file("fres.txt"));
  ASSERT_EQ(runProgram(RESULTSORT_BIN, {}, dir.path()).exitStatus, 0);
  ASSERT_NE(readFile(dir.file("fres.txt")), fres);
  std::remove(dir.file(".chain/resultsort.outcome").c_str());
  const std::string stale = status(dir);
  for (const char *name : {"seed-1-2", "seed-3-4"}) {
    EXPECT_TRUE(contains(rowOf(stale, name), "stale")) << name << "\n" << stale;
    EXPECT_TRUE(contains(stale, std::string("warning: ") + name + " ran under another fres.txt"))
        << stale;
  }

  RunningProgram driver("/usr/bin/setsid",
                        driverLine({"RUN_CHAIN_JOBS=2"}, {dir.path(), "1-2", "3-4"}), dir.path());
  KillLeftovers guard{dir};
  for (const char *name : {"1-2", "3-4"}) {
    const std::string start = std::string("start stage2 ") + name + ": ";
    ASSERT_TRUE(driver.waitForOutput(start, 60000)) << driver.output();
    ASSERT_TRUE(driver.waitForOutput("\n", 1000));
    const std::string &out = driver.output();
    EXPECT_EQ(out.substr(out.find(start) + start.size(), 8), "new seed") << out;
  }
  ASSERT_TRUE(driver.waitForExit(300000)) << driver.output();
  EXPECT_EQ(driver.exitStatus(), 0) << driver.output();
  EXPECT_EQ(jq(dir, ".programs[] | select(.name == \"resultsort\") | .inputs[] | .sha256"),
            jq(dir, ".first_stage_results.sha256"));
  for (const char *name : {"seed-1-2", "seed-3-4"}) {
    EXPECT_EQ(readFile(dir.file(std::string(name) + "/fres.txt")), readFile(dir.file("fres.txt")));
    EXPECT_EQ(jq(dir, std::string(".programs[] | select(.name == \"") + name +
                          "\") | .inputs[] | select(.file == \"" + name + "/fres.txt\") | .sha256"),
              jq(dir, ".bound_list.sha256"))
        << name;
  }
  const std::string bound = status(dir);
  for (const char *name : {"resultsort", "seed-1-2", "seed-3-4"})
    EXPECT_TRUE(contains(rowOf(bound, name), "normal end")) << bound;
  EXPECT_FALSE(contains(bound, "stale")) << bound;
}

// The plot takes the directory's name as data: a name that is gnuplot code runs nothing, and a
// quote in it does not break the plot.
TEST(ChainPlot, TheDirectorysNameIsNeverRunAsCode) {
  if (shell("/", "command -v gnuplot") == "") GTEST_SKIP() << "gnuplot is not installed";
  for (const std::string name :
       {"x'; system(\"touch marker\"); #", "x\"; system(\"touch marker\"); #", "bob's run"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string chain = dir.file(name);
    std::filesystem::create_directories(chain + "/.chain");
    writeFile(chain + "/.chain/seed-1-2.progress", "1766224800 6612 6480\n1766224830 6700 6431\n");
    const RunResult plot = runProgram("/bin/bash", {DRIVER, "--plot", chain}, dir.path());
    EXPECT_EQ(plot.exitStatus, 0) << plot.output;
    EXPECT_EQ(plot.output, "run-chain: plot written to " + chain + "/progress.svg\n");
    EXPECT_TRUE(contains(readFile(chain + "/progress.svg"), "seed-1-2 longest"));
    for (const std::string &where : {dir.path(), chain, chain + "/.chain"})
      EXPECT_FALSE(fileExists(where + "/marker")) << where;
  }
}

// What runs is what the watchers say runs (their pid files, checked by pid and start time), not
// what a look for the programs' names finds: a short chain polled all along its run never shows
// a program that has just started as ended, and a seed run through a launcher that keeps its
// program below it under another name (as an MPI launcher does) is running, with the
// launcher's pid, and named when its checkpoint stands still.
TEST_F(ChainStatus, ProgramsRunAsTheirWatchersSay) {
  {
    SCOPED_TRACE("a short chain polled as it runs");
    TempDir dir;
    prepareShortChain(dir);
    RunningProgram driver(
        "/usr/bin/setsid",
        driverLine({"RUN_CHAIN_THREADS=2", "RUN_CHAIN_POLL=0.05"}, {dir.path(), "1-2"}),
        dir.path());
    KillLeftovers guard{dir};
    int polls = 0;
    std::string seen;
    while (!driver.waitForExit(0) && polls < 2000) {
      const std::string now = status(dir);
      ++polls;
      if (contains(now, "ended unrecorded") || contains(now, "nobody to record")) seen = now;
    }
    EXPECT_EQ(driver.exitStatus(), 0) << driver.output();
    EXPECT_EQ(seen, "") << "after " << polls << " polls";
  }
  if (STAGE2_MPI_BIN.empty()) GTEST_SKIP() << "the MPI programs were not built (no MPI found)";
  TempDir dir;
  prepareLongSecondStage(dir, results_);
  // the program below the launcher, started under a name of its own
  writeFile(dir.file("launcher"),
            "program=$1\nshift\nln -sf \"${program%-mpi}\" \"$0.d/explorer\"\n"
            "\"$0.d/explorer\" \"$@\" &\nwait\n");
  mkdirs(dir.file("launcher.d"));
  RunningProgram driver(
      "/usr/bin/setsid",
      driverLine({"RUN_CHAIN_MPI=/bin/sh " + dir.file("launcher")}, {dir.path(), "1-2"}),
      dir.path());
  KillLeftovers guard{dir};
  pid_t launcher = 0;
  ASSERT_TRUE(eventually(
      [&] {
        for (const Process &p : processesIn(dir))
          if (p.name == "explorer") {
            for (const Process &q : processesIn(dir))
              if (q.name == "sh") launcher = q.pid;
            return launcher != 0;
          }
        return false;
      },
      60000))
      << driver.output();
  const std::string running = status(dir);
  EXPECT_TRUE(contains(rowOf(running, "seed-1-2"), "running, pid " + std::to_string(launcher)))
      << running;
  EXPECT_FALSE(contains(running, "warning")) << running;
  ASSERT_TRUE(eventually([&] { return fileExists(dir.file("seed-1-2/save1.txt")); }, 10000));
  touchAgo(dir.file("seed-1-2/save1.txt"), "1 hour ago");
  sleep(2);
  const std::string stale = status(dir, "1");
  EXPECT_TRUE(contains(stale, "warning: seed-1-2 is running but save1.txt has not changed for "))
      << stale;
}

// A cross-check is shown while it runs, in the chain's status and in that of its scratch
// directory (a chain directory of its own, whose driver is the cross-check's), and its outcome
// after; a rerun of the driver on the finished chain keeps it in the record.
TEST(ChainStatusCrossCheck, IsShownWhileItRunsAndKeptInTheRecord) {
  TempDir dir;
  prepareShortChain(dir);
  ASSERT_EQ(runChain(dir, {"1-2"}, {"RUN_CHAIN_THREADS=2"}).exitStatus, 0);
  const std::string scratch = dir.file(".chain/cross-check");
  RunningProgram check("/usr/bin/setsid",
                       driverLine({"RUN_CHAIN_THREADS=1"}, {"--cross-check", dir.path(), "1-2"}),
                       dir.path());
  KillLeftovers guard{dir};
  const std::string pid = std::to_string(check.pid());
  std::string chain, own;
  EXPECT_TRUE(eventually(
      [&] {
        if (!fileExists(scratch + "/.chain/driver.pid")) return false;
        chain = status(dir);
        own = runProgram("/bin/bash", {DRIVER, "--status", scratch}, dir.path()).output;
        return contains(chain, "cross-check: running in " + scratch + " (now ") &&
               contains(own, "driver: running, pid " + pid + " (the cross-check of " + dir.path());
      },
      60000))
      << chain << own;
  EXPECT_TRUE(contains(chain, "driver: running a cross-check, pid " + pid)) << chain;
  ASSERT_TRUE(check.waitForExit(300000)) << check.output();
  ASSERT_EQ(check.exitStatus(), 0) << check.output();
  EXPECT_TRUE(contains(status(dir), "cross-check: agrees")) << status(dir);

  const RunResult again = runChain(dir, {"1-2"}, {"RUN_CHAIN_THREADS=2"});
  ASSERT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_EQ(jq(dir, ".cross_check.outcome"), "agrees\n") << readFile(dir.file("chain-record.json"));
}

// The table fits 100 columns and names what each number is; --json tells the same, and the
// exit status tells a running chain (1), one ended normally (0), one stopped (3) and a
// directory that is no chain's (2) apart.
TEST_F(ChainStatus, FitsOneHundredColumnsHasAJsonFormAndAnExitStatus) {
  TempDir stopped;
  prepareFinishedFirstStage(stopped, results_);
  writeEndedSeeds(stopped);
  writeFile(stopped.file(".chain/seed-2-3.outcome"), "stale: stopped: error - square found\n");
  TempDir ended;
  prepareFinishedFirstStage(ended, results_);
  ASSERT_EQ(runChain(ended, {"1-2"}).exitStatus, 0);
  TempDir running;
  prepareLongSecondStage(running, results_);
  RunningProgram driver("/usr/bin/setsid",
                        driverLine({"RUN_CHAIN_THREADS=1"}, {running.path(), "1-2"}),
                        running.path());
  KillLeftovers guard{running};
  ASSERT_TRUE(
      eventually([&] { return contains(rowOf(status(running), "seed-1-2"), "running"); }, 60000));
  TempDir none;
  const struct {
    const char *label;
    std::string dir;
    std::vector<std::string> seeds;
    int exitStatus;
  } cases[] = {
      {"stopped", stopped.path(), {}, 3},
      {"ended normally", ended.path(), {"1-2"}, 0},
      {"running", running.path(), {"1-2"}, 1},
      {"no base words", none.path(), {}, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::string seeds;
    for (const std::string &seed : c.seeds) seeds += " " + seed;
    const RunResult text = runProgram(
        "/bin/bash", {"-c", "exec bash \"$0\" --status \"$1\"" + seeds + " 2>&1", DRIVER, c.dir},
        "/");
    EXPECT_EQ(text.exitStatus, c.exitStatus) << text.output;
    const RunResult json = runProgram(
        "/bin/bash",
        {"-c",
         "bash \"$0\" --status --json \"$1\"" + seeds +
             " 2>/dev/null | jq -r '.exit_status, "
             "(.programs[] | \"\\(.name) \\(.state) \\(.length) \\(.progress.longest)\")'",
         DRIVER, c.dir},
        "/");
    if (c.exitStatus == 2) {
      EXPECT_TRUE(contains(text.output, "is not a chain directory")) << text.output;
      continue;
    }
    std::istringstream lines(text.output);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
    for (const char *label :
         {"run time", "searched", "length", "last progress line", "longest", "shortest", "seen at"})
      EXPECT_TRUE(contains(text.output, label)) << label << "\n" << text.output;
    EXPECT_EQ(json.output.substr(0, json.output.find('\n')), std::to_string(c.exitStatus))
        << json.output;
    if (c.dir == stopped.path()) {
      EXPECT_TRUE(contains(json.output, "\nseed-1-4 interrupted 6500 6612\n")) << json.output;
      EXPECT_TRUE(contains(json.output, "\nseed-3-4 stopped: error - square found null null\n"))
          << json.output;
      EXPECT_TRUE(
          contains(unwrapped(text.output), "seed-2-3: stale: stopped: error - square found"))
          << text.output;
    }
  }
}

// A chain of seconds leaves no progress lines worth a curve: the plot is its timeline, a bar
// per run with its outcome and cores, on an axis of that chain's seconds; gnuplot has nothing to
// complain of.
TEST(ChainPlot, DrawsATimelineOfEveryRun) {
  if (shell("/", "command -v gnuplot") == "") GTEST_SKIP() << "gnuplot is not installed";
  TempDir dir;
  prepareShortChain(dir);
  ASSERT_EQ(runChain(dir, {"1-2"}, {"RUN_CHAIN_THREADS=2"}).exitStatus, 0);
  const RunResult plot = runProgram(
      "/bin/bash", {"-c", "bash \"$0\" --plot \"$1\" 2>&1", DRIVER, dir.path()}, dir.path());
  ASSERT_EQ(plot.exitStatus, 0) << plot.output;
  EXPECT_EQ(plot.output, "run-chain: plot written to " + dir.file("progress.svg") + "\n");
  const std::string svg = readFile(dir.file("progress.svg"));
  for (const char *text : {">basecheck<", ">stage1<", ">resultsort<", ">seed-1-2<",
                           "normal end, 1 core<", "normal end, 2 cores<"})
    EXPECT_TRUE(contains(svg, text)) << text;
  EXPECT_FALSE(std::regex_search(svg, std::regex("[0-9]{2}-[0-9]{2}n[0-9]{2}:")))
      << "a time format's line break shown as n";
  EXPECT_TRUE(std::regex_search(svg, std::regex(">[0-9]{2}:[0-9]{2}:[0-9]{2}<")))
      << "the seconds of a short chain on its axis";
}

// chainfacts tells what the explorers' own readers make of a file, a fact a line: a checkpoint
// read whole, one with no word to search, one the reader stops on (a halt told, the tool not
// left waiting), a parallel state made by the writer and one the reader refuses, a bound list.
TEST(ChainFacts, TellsWhatTheExplorersReadersMakeOfTheirFiles) {
  TempDir dir;
  const std::string tool = buildTree() + "/tools/chainfacts";
  const std::string word = squareFreeWord(6520);
  writeCheckpointFixture(dir.file("fresh"), "b.", 0);
  writeCheckpointFixture(dir.file("seed"), word.substr(0, 6500), 93784000);
  writeCheckpointFixture(dir.file("square"), std::string(6431, 'a'), 0);
  writeFile(dir.file("hex-zero"), "$0\r\n\r\n0\r\n");
  writeFile(dir.file("no-number"), "x\r\nb.\r\n0\r\n");
  writeFile(dir.file("letter-d"), "3\r\nbdb\r\n0\r\n");
  writeStateFixture(dir.file("state"), 45000, 0,
                    {taskFixture(1, 6440, 0, word), taskFixture(0, 6430, 0, word.substr(0, 6440))});
  // the old hand-written fixture: one letter where the length line declares 6440
  writeFile(dir.file("state-short"),
            "parallel search state\n45000\n0\n1\n1\n0 6430 0 0\n6440\nw\n");
  writeFile(dir.file("fres.txt"), "2\r\n1765 6430\r\n1990 7249\r\n");
  const struct {
    std::vector<std::string> args;
    std::string facts;
  } cases[] = {
      {{"checkpoint", "stage1", "fresh"},
       "file fresh\nform checkpoint\nreading ok\nlength 2\nelapsed_ms 0\nstart fresh\n"},
      {{"checkpoint", "stage2", "seed"},
       "file seed\nform checkpoint\nreading ok\nlength 6500\nelapsed_ms 93784000\nstart resume\n"},
      {{"checkpoint", "stage2", "fresh"},
       "file fresh\nform checkpoint\nreading no-word\nlength 2\n"},
      {{"checkpoint", "stage1", "hex-zero"},
       "file hex-zero\nform checkpoint\nreading no-word\nlength 0\n"},
      {{"checkpoint", "stage1", "no-number"},
       "file no-number\nform checkpoint\nreading no-word\nlength none\n"},
      {{"checkpoint", "stage1", "letter-d"},
       "file letter-d\nform checkpoint\nlength 3\nreading stopped\nstop open error\n"},
      {{"checkpoint", "stage2", "square"},
       "file square\nform checkpoint\nlength 6431\nreading stopped\nstop error - square found\n"},
      {{"checkpoint", "stage1", "missing"},
       "file missing\nform checkpoint\nreading stopped\nstop " + runtimeErrorPrefix(2)},
      {{"bound-list", "fres.txt"}, "reading ok\npairs 2\nlargest_883y_minus_3215x 3215\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult run = runProgram(tool, c.args, dir.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.substr(0, c.facts.size()), c.facts) << run.output;
  }
  // what the explorer in a directory goes on from: its parallel state before its checkpoint
  ASSERT_EQ(system(("mkdir -p " + dir.file("seed-1-2")).c_str()), 0);
  writeFile(dir.file("seed-1-2/save1.txt"), readFile(dir.file("seed")));
  EXPECT_EQ(runProgram(tool, {"save", "stage2", "seed-1-2"}, dir.path()).output,
            "file save1.txt\nform checkpoint\nreading ok\nlength 6500\nelapsed_ms 93784000\n"
            "start resume\n");
  writeFile(dir.file("seed-1-2/save1.txt.jobs"), readFile(dir.file("state")));
  EXPECT_EQ(runProgram(tool, {"save", "stage2", "seed-1-2"}, dir.path()).output,
            "file save1.txt.jobs\nform parallel\nreading ok\nlength 6520\nelapsed_ms 45000\n"
            "tasks 2\n");
  writeFile(dir.file("seed-1-2/save1.txt.jobs"), readFile(dir.file("state-short")));
  EXPECT_EQ(runProgram(tool, {"save", "stage2", "seed-1-2"}, dir.path()).output,
            "file save1.txt.jobs\nform parallel\nreading stopped\nstop open error\n");
  EXPECT_EQ(runProgram(tool, {"explorer", "stage2"}, dir.path()).output,
            "checkpoint save1.txt\nstate save1.txt.jobs\nmpi stage2-mpi\nfloor 6430\n");
  EXPECT_EQ(runProgram(tool, {"save", "stage3", "."}, dir.path()).exitStatus, 2);
}
