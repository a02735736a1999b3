#include "ParallelRuns.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "files/ReadDigest.h"

namespace testing_support {

const std::string EARLIER_LINES = "1990/7249\r\n2263/8243\r\n";

void prepareLateStage1(const TempDir &dir) {
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), lateStage1Checkpoint());
  writeFile(dir.file("first_res.txt"), EARLIER_LINES);
}

std::string lateOpenTaskState(std::int64_t taskBytes) {
  const std::string word = crlfLines(lateStage1Checkpoint())[1];
  return "parallel search state\r\n0\r\n" + std::to_string(EARLIER_LINES.size()) +
         "\r\n1\r\n1\r\n0 0 " + std::to_string(taskBytes) + " 0\r\n" + std::to_string(word.size()) +
         "\r\n" + word + "\r\n";
}

const std::string &sequentialLateList() {
  static const std::string list =
      readFile(std::string(SOURCE_DIR) + "/tests/data/stage1-late-list.txt");
  return list;
}

void prepareNearEndStage1(const TempDir &dir) {
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), readFile(std::string(EXAMPLES_DIR) + "/stage1-near-end.txt"));
  writeFile(dir.file("first_res.txt"), EARLIER_LINES);
}

const std::string &sequentialNearEndList() {
  static const std::string list =
      readFile(std::string(SOURCE_DIR) + "/tests/data/stage1-near-end-list.txt");
  return list;
}

void prepareSeed(const TempDir &dir, const char *first, const char *second) {
  static const BoundList bounds = boundListOf(freshStage1Lines(124), 124);
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("first_res.txt"), EARLIER_LINES);
  writeFile(dir.file("fres.txt"), bounds.text);
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {first, second}, dir.path()).exitStatus, 0);
}

const std::string MPI_CLOCK_RATE = "20";

#ifdef STAGE1_MPI
const std::string STAGE1_MPI_BIN = STAGE1_MPI;
const std::string STAGE2_MPI_BIN = STAGE2_MPI;
const std::string MPIRUN_BIN = MPIRUN;
const std::string SEARCHCOUNT_BIN = SEARCHCOUNT;
const std::string SEARCHCOUNT_MPI_BIN = SEARCHCOUNT_MPI;
#else
const std::string STAGE1_MPI_BIN;
const std::string STAGE2_MPI_BIN;
const std::string MPIRUN_BIN;
const std::string SEARCHCOUNT_BIN;
const std::string SEARCHCOUNT_MPI_BIN;
#endif

namespace {

// Open MPI keeps each job's session files (sockets, some megabytes) in a directory under TMPDIR
// and its ranks' shared-memory segments in /dev/shm (4 MB a rank, in memory), and removes them
// at the job's end; a killed mpirun leaves them behind, and every later mpirun on the machine
// scans what is left in TMPDIR as it starts. The tests kill mpirun on purpose, so their jobs
// keep all of these files in one directory of this test process, removed with it.
const std::string &mpiSessionRoot() {
  static const TempDir root;
  return root.path();
}

}  // namespace

// (A job whose rank died ends a second after the death: mpirun sends the other ranks SIGTERM
// and their SIGKILL odls_base_sigkill_timeout = 1 s later. That second is kept: with 0, a
// rank's last output was lost now and then when another rank's exit ended the job, as in the
// usage of a wrong option, under load.)
std::vector<std::string> mpiOptions(int ranks) {
  const std::string &root = mpiSessionRoot();
  return {"--allow-run-as-root",
          "--oversubscribe",
          "--mca",
          "orte_tmpdir_base",
          root,
          "--mca",
          "btl_vader_backing_directory",
          root,
          "--mca",
          "shmem",
          "mmap",
          "-np",
          std::to_string(ranks)};
}

std::vector<std::string> mpiArgs(int ranks, const std::string &binary,
                                 const std::vector<std::string> &args) {
  std::vector<std::string> all = mpiOptions(ranks);
  all.push_back(binary);
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

std::vector<std::string> jobsArgs(int jobs) { return {"--jobs", std::to_string(jobs)}; }

pid_t rankProcess(const TempDir &dir, int rank) {
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (const Process &p : processesIn(dir)) {
    std::string environment;
    try {
      environment = readFile("/proc/" + std::to_string(p.pid) + "/environ");
    } catch (const std::exception &) {
      continue;  // ended meanwhile
    }
    for (std::size_t at = 0; at < environment.size();) {
      const std::size_t end = std::min(environment.find('\0', at), environment.size());
      if (environment.compare(at, end - at, wanted) == 0) return p.pid;
      at = end + 1;
    }
  }
  return -1;
}

Command mpiJob(const std::string &binary, int ranks, const std::vector<std::string> &args) {
  return {MPIRUN_BIN, mpiArgs(ranks, binary, args)};
}

std::string transportName(Transport transport) {
  return transport == Transport::Threads ? "Threads" : "Mpi";
}

std::string transportMissing(Transport transport) {
  if (transport == Transport::Mpi && STAGE1_MPI_BIN.empty())
    return "the MPI programs were not built (no MPI found)";
  return "";
}

Command parallelCommand(Transport transport, int stage, int workers,
                        const std::vector<std::string> &args,
                        const std::vector<std::string> &strace) {
  std::vector<std::string> all;
  if (transport == Transport::Threads) {
    const std::string binary = stage == 1 ? STAGE1_BIN : STAGE2_BIN;
    all = jobsArgs(workers);
    all.insert(all.end(), args.begin(), args.end());
    if (strace.empty()) return {binary, all};
    all.insert(all.begin(), binary);
    all.insert(all.begin(), strace.begin(), strace.end());
    return {STRACE, all};
  }
  const std::string &binary = stage == 1 ? STAGE1_MPI_BIN : STAGE2_MPI_BIN;
  if (strace.empty()) return mpiJob(binary, workers, args);
  // rank 0 under strace, the other workers as they are: two programs of one job
  all = mpiOptions(1);
  all.push_back(STRACE);
  all.insert(all.end(), strace.begin(), strace.end());
  all.push_back(binary);
  all.insert(all.end(), args.begin(), args.end());
  if (workers > 1) {
    all.insert(all.end(), {":", "-np", std::to_string(workers - 1), binary});
    all.insert(all.end(), args.begin(), args.end());
  }
  return {MPIRUN_BIN, all};
}

const char *const STRACE = "/usr/bin/strace";

bool straceAvailable() { return access(STRACE, X_OK) == 0; }

std::vector<std::string> killAtCall(const std::string &calls, int nth, const char *path) {
  // (strace's --seccomp-bpf would spare the other calls their stops, but it loses the calls
  // that -P selects)
  std::vector<std::string> args = {
      "-f", "-qq",
      "-o", "/dev/null",
      "-e", "trace=" + calls,
      "-e", "inject=" + calls + ":signal=SIGKILL:when=" + std::to_string(nth)};
  if (path) args.insert(args.end(), {"-P", path});
  return args;
}

void expectLateStage1Ended(const RunResult &run, const TempDir &dir, const std::string &want) {
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(onlyProgressLines(run.output)) << run.output;  // a slow build may save
  EXPECT_TRUE(readFile(dir.file("first_res.txt")) == want) << "the result lists differ";
  EXPECT_EQ(readFile(dir.file("save.txt")), lateStage1Checkpoint()) << "no save at the end";
  EXPECT_FALSE(somethingAt(dir.file("save.txt.jobs")));
  EXPECT_FALSE(somethingAt(dir.file("first_res.parts")));
}

void expectSeedEnded(const RunResult &run, const TempDir &dir, const std::string &seed) {
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(onlyProgressLines(run.output)) << run.output;  // a slow build may save
  EXPECT_EQ(readFile(dir.file("save1.txt")), seed);
  EXPECT_EQ(readFile(dir.file("first_res.txt")), EARLIER_LINES);
  EXPECT_FALSE(somethingAt(dir.file("save1.txt.jobs")));
}

namespace {

constexpr int KILL_ROUNDS = 10;  // kills per call; the run after them goes to its end

// Every process of the run at once, then the program the test started is reaped.
void killWhole(RunningProgram &program, const TempDir &dir) {
  for (const Process &p : processesIn(dir)) ::kill(p.pid, SIGKILL);
  program.kill();
  EXPECT_TRUE(eventually([&] { return processesIn(dir).empty(); }, 10000))
      << "still running after SIGKILL:\n"
      << describe(processesIn(dir));
}

}  // namespace

int killAndResume(const ParallelCommand &command, const TempDir &dir, const std::string &rate,
                  int maxWorkers, int maxDelayMs, std::mt19937 &rng, const std::string &stateName,
                  KillAfter after) {
  const std::vector<std::string> killAtEnd = killAtCall("unlink,unlinkat", 1, stateName.c_str());
  int kills = 0;
  for (int round = 0; round < KILL_ROUNDS; ++round) {
    FastClock clock(rate);
    const auto [binary, args] =
        command(1 + static_cast<int>(rng() % static_cast<unsigned>(maxWorkers)), killAtEnd);
    const int delayMs = static_cast<int>(rng() % static_cast<unsigned>(maxDelayMs));
    RunningProgram program(binary, args, dir.path());
    // (without a progress line the run has reached its end and was killed there)
    if (after == KillAfter::FirstSave) program.waitForOutput("\r\n", 60000);
    const bool ended = program.waitForExit(delayMs);
    killWhole(program, dir);
    EXPECT_TRUE(onlyProgressLines(program.output())) << program.output();
    if (ended && !fileExists(dir.file(stateName))) {
      // strace missed the state's removal: the run ended by itself, its list whole
      ADD_FAILURE() << "a run under strace ended by itself, status " << program.exitStatus()
                    << ", signal " << program.signal();
      return kills;
    }
    ++kills;
    // a run writes its state as it starts; without it the run was killed before it had read
    // anything
    if (!fileExists(dir.file(stateName)) && after == KillAfter::FirstSave) {
      ADD_FAILURE() << "no state after the first progress line";
      return kills;
    }
  }
  const auto [binary, args] = command(maxWorkers, {});
  const RunResult last = runProgram(binary, args, dir.path(), "", 600000);
  EXPECT_EQ(last.exitStatus, 0) << last.output;
  return kills;
}

std::string endSteps(const TempDir &dir, const std::string &program) {
  const std::string name = dir.file(program + ".end");
  if (!fileExists(name)) return "(none)";
  const std::string report = readFile(name);
  const std::size_t at = report.find("\nsteps ");
  if (at == std::string::npos) return "(none)";
  const std::size_t from = at + 7;
  return report.substr(from, report.find('\n', from) - from);
}

std::string searchcountSteps(const TempDir &dir, int stage) {
  if (SEARCHCOUNT_BIN.empty()) return "";
  const std::string what = stage == 1 ? "stage1" : "stage2";
  const RunResult run = runProgram(SEARCHCOUNT_BIN, {what}, dir.path(), "", 300000);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  std::remove(dir.file("searchcount_res.txt").c_str());
  const std::string prefix = what + ": ";
  const std::size_t end = run.output.find(" steps");
  if (run.output.rfind(prefix, 0) != 0 || end == std::string::npos) {
    ADD_FAILURE() << "searchcount printed " << run.output;
    return "";
  }
  return run.output.substr(prefix.size(), end - prefix.size());
}

void writeStepsSideFile(const TempDir &dir, const std::string &checkpoint,
                        const std::string &steps) {
  // the entry of the checkpoint it replaces names none
  writeFile(dir.file(checkpoint + ".steps"), steps + "\r\n" +
                                                 words::fileSha256(dir.file(checkpoint)) +
                                                 "\r\nunknown\r\n" + std::string(64, '0') + "\r\n");
}

}  // namespace testing_support
