// Helpers of the tests: a temporary working directory, whole-file reads and writes, and the
// real programs run as a user runs them (in a directory, with standard input, killed when
// they wait for ever).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/Words.h"

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// The checkpoint of a fresh start: "2" / "b." / "0", the whole search from its first letter.
extern const std::string FRESH_START;

void writeFile(const std::string &path, const std::string &bytes);
std::string readFile(const std::string &path);
bool fileExists(const std::string &path);   // a file or directory there (a link followed)
bool somethingAt(const std::string &path);  // anything by that name, a dangling link too
// Everything under `root` by its path below it: a file's bytes, a link's target after "-> ",
// "(directory)" for a directory, "(not a regular file)" for the rest (a FIFO); links are not
// followed. Names ending in `leftOut` (when it is
// not empty) are left out, as the end reports (".end"), which change with every run.
std::map<std::string, std::string> treeContents(const std::string &root,
                                                const std::string &leftOut = "");
// Copies examples/basicword1.txt .. basicword4.txt into dir.
void copyExampleBaseWords(const std::string &dir);

// A checkpoint that stage1 saved late in the example job: the rest of the search takes a few
// seconds and still records block returns.
std::string lateStage1Checkpoint();
std::string exampleBaseWord(int r);  // the 3215 letters of example base word r
// The four example base words in a set, completed as the loader completes it.
words::BaseWordSet exampleBaseWordSet();

struct RunResult {
  int exitStatus = -1;    // the exit status, or -1 when the process was killed by a signal
  int signal = 0;         // the signal that ended it, or 0
  bool timedOut = false;  // the test killed it after the time limit
  std::string output;     // everything it wrote on standard output
  std::string errors;     // what it wrote on standard error (runProgramWithErrors only)
};

// Runs `binary` with `args` in `dir`, feeding `input` on standard input (then closing it),
// and kills it with SIGKILL after `timeoutMs`.
RunResult runProgram(const std::string &binary, const std::vector<std::string> &args,
                     const std::string &dir, const std::string &input = "", int timeoutMs = 60000);

// runProgram with nothing on standard input, collecting standard error too.
RunResult runProgramWithErrors(const std::string &binary, const std::vector<std::string> &args,
                               const std::string &dir, int timeoutMs = 60000);

// runProgram with the program running as `user` (and its group of the same number), set in
// the child before the exec; the test process runs as root for that. A user equal to the
// test's own leaves the ids alone.
RunResult runProgramAs(uid_t user, const std::string &binary, const std::vector<std::string> &args,
                       const std::string &dir, const std::string &input = "",
                       int timeoutMs = 60000);

// Runs `binary` in `dir` with its standard output a pipe that nobody reads any more (its read
// end closed before the program starts) and standard input empty; the output is lost, only
// the exit status and a signal are told.
RunResult runProgramIntoClosedPipe(const std::string &binary, const std::vector<std::string> &args,
                                   const std::string &dir, int timeoutMs = 60000);

// A program running in the background, its standard output read through a pipe; as `user`
// as for runProgramAs.
class RunningProgram {
public:
  RunningProgram(const std::string &binary, const std::vector<std::string> &args,
                 const std::string &dir, uid_t user = geteuid());
  ~RunningProgram();
  RunningProgram(const RunningProgram &) = delete;
  RunningProgram &operator=(const RunningProgram &) = delete;

  // Reads output until it contains `text` or `timeoutMs` pass; true when it was seen.
  bool waitForOutput(const std::string &text, int timeoutMs);
  // Waits for the process to end by itself within timeoutMs; false if it did not.
  bool waitForExit(int timeoutMs);
  void kill(int signal = 9);  // sends the signal and reaps the process
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string &output() const { return output_; }
  int exitStatus() const { return exitStatus_; }
  int signal() const { return signal_; }

private:
  void drain(int timeoutMs);
  void reap(int options);
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string output_;
  int exitStatus_ = -1;
  int signal_ = 0;
};

// The stop of a program that has printed its stop line, told apart by that line: the exit
// status of a run-time error report, which ends the program (waited for as long as it takes,
// up to a minute), or -1 for a halt, which must still be waiting `haltMs` later; the program
// is killed then. A halted program that ends meanwhile gives its exit status.
int stopStatus(RunningProgram &program, int haltMs = 300);

// Waits for the child `pid` to end, through interruptions, and gives its wait status. A wait
// that fails (a pid that is no child of this process, or one reaped already) throws: its status
// would otherwise read as an exit with status 0.
int waitForChild(pid_t pid);

// What a forked child printed and how it ended.
struct ChildEnd {
  int exitStatus = -1;   // the exit status, or -1 when a signal ended the child
  int signal = 0;        // the signal that ended it, or 0
  bool waiting = false;  // it fell silent without ending and was killed
  std::string output;    // everything it wrote on standard output
};

// Forks; the child runs `body` with its standard output on a pipe and then leaves with
// _exit(0), so no cleanup of the test process runs twice. The parent collects the output until
// the pipe closes. A child silent for `silentMs` is taken to be waiting for ever and is killed;
// with silentMs 0 only a child still running after 20 s is killed (a failure).
ChildEnd runInChild(const std::function<void()> &body, int silentMs = 0);

// Every line the explorers print in a run that is not stopped, whole: "longest shortest".
bool onlyProgressLines(const std::string &output);

// The lines of a text whose lines end in CR LF, without their line ends; a last line without
// one is left out.
std::vector<std::string> crlfLines(const std::string &text);

// Runs stage1 in `dir` (prepared by the caller) until its result list holds at least `count`
// lines, the search ends or `timeoutMs` pass; kills it and returns the lines.
std::vector<std::string> runStage1UntilLines(const std::string &dir, std::size_t count,
                                             int timeoutMs = 60000);
// The first `count` (or more) lines stage1 records from the fresh start "2" / "b." / "0" on
// the example base words.
std::vector<std::string> freshStage1Lines(std::size_t count, int timeoutMs = 60000);

// The bound list that resultsort makes of the first `count` result lines ("x/y"): the number
// of distinct pairs, then "x y" per pair in ascending order, CR LF after each line.
struct BoundList {
  std::string text;    // the file's content
  long long largestS;  // the largest 883 * y - 3215 * x, which sets the second stage's size
};
BoundList boundListOf(const std::vector<std::string> &lines, std::size_t count);

// libfaketime, which the kill and disk-full tests preload into the programs.
extern const char *const FAKETIME_LIBRARY;

// Whether libfaketime is there for a FastClock (or a test's own preload) to speed clocks up.
bool fastClockAvailable();
// Skips the rest of the test from its body where libfaketime is missing.
#define SKIP_WITHOUT_FAST_CLOCK()                                                                  \
  if (!testing_support::fastClockAvailable()) GTEST_SKIP() << "libfaketime is not installed"

// Removes what libfaketime left in /dev/shm for processes that no longer run (killed ones).
void removeStaleFaketimeObjects();

// The programs started while it lives run under libfaketime with the clock sped up `rate`
// times. The library is preloaded directly (the faketime wrapper forks, so its pid would not
// be the program's); sanitized builds are told not to insist on coming first.
class FastClock {
public:
  explicit FastClock(const std::string &rate = "1000");
  // A clock that stands still but for `seconds` at every reading, so a program's saves come
  // after the same steps in every run (single-threaded programs only).
  struct Stepping {
    std::string seconds;
  };
  explicit FastClock(const Stepping &step);
  ~FastClock();
  FastClock(const FastClock &) = delete;
  FastClock &operator=(const FastClock &) = delete;

private:
  void preload(const std::string &setting);  // the FAKETIME value
  void set(const std::string &name, const std::string &value);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The run-time error line for a code, as the programs print it (without the place digits).
std::string runtimeErrorPrefix(int code);

// The chain driver's script and the build tree the test binaries belong to (so that the
// driver runs these programs, as RUN_CHAIN_BUILD).
extern const std::string DRIVER;
std::string buildTree();

// The processes whose working directory lies in `dir`: a driver, its watchers and programs.
struct Process {
  pid_t pid;
  std::string name;
};
std::vector<Process> processesIn(const TempDir &dir);
std::string describe(const std::vector<Process> &processes);  // "pid name" per line

// The first `count` result lines that stage1 records from a fresh start, CR LF after each.
// With 124 lines the largest 883 * y - 3215 * x is 3031: a second stage of a few million
// steps per seed.
std::string firstLines(std::size_t count);
// A working directory as a finished first stage leaves it: the base words, a checkpoint and
// the result lines `results`, with basecheck and stage1 marked as ended.
void prepareFinishedFirstStage(const TempDir &dir, const std::string &results);
// As above, with resultsort marked as ended (on these result lines, as the driver keeps it in
// .chain/resultsort.inputs) and the one-pair bound list "1765 6430": a second stage of many
// minutes per seed, for the tests that look at or stop a driver while its seeds run.
void prepareLongSecondStage(const TempDir &dir, const std::string &results);

// The SHA-256 of a file in hexadecimal, as sha256sum prints it ("" when it cannot be read).
std::string fileDigest(const std::string &path);

// Lines of an end report as a program should leave them: "<key> <name> <digest>" for every
// file of `names` in `dir`, with sha256sum's digest of it as it is now, LF after each line.
std::string endReportLines(const TempDir &dir, const std::string &key,
                           const std::vector<std::string> &names);

// The short chain the cross-check tests run whole: the base words, the first stage resuming
// from a checkpoint late in the example job (a second of search) after two result lines.
void prepareShortChain(const TempDir &dir);

// A small tmpfs (512 KiB) mounted on the existing directory `path` while it lives (as root only),
// for the programs' full-disk stops.
class SmallDisk {
public:
  explicit SmallDisk(const std::string &path);
  ~SmallDisk();
  SmallDisk(const SmallDisk &) = delete;
  SmallDisk &operator=(const SmallDisk &) = delete;
  bool mounted() const { return mounted_; }
  const std::string &refusal() const { return refusal_; }  // why it could not be mounted
  // Writes a filler file until the file system refuses a byte more.
  void fill() const;
  // Gives `bytes` of the filler back (all of it with 0): room for that much and no more.
  void makeRoom(std::size_t bytes = 0) const;

private:
  std::string path_;
  bool mounted_ = false;
  std::string refusal_;
};

// Polls `condition` every 20 ms until it holds (true) or `timeoutMs` pass (false).
bool eventually(const std::function<bool()> &condition, int timeoutMs);

// Whatever a failed test left running in the directory is killed when it goes out of scope
// (declared after the programs it guards, so it runs before their destructors), and gone
// before the directory is removed; one still there after 10 s fails the test.
struct KillLeftovers {
  const TempDir &dir;
  ~KillLeftovers();
};

}  // namespace testing_support
