/*
 * Gives the tests a place to work and programs to work with: temporary directories, example
 * inputs, child processes run under a time limit, a faked clock and a tiny disk. The run helpers
 * share one path: spawn() forks and connects the pipes, a loop gathers output until it ends or
 * time runs out, and waitpid() turns the end into an exit status or a signal. RunningProgram
 * splits that path into steps a test can interleave, with pid_ and outFd_ at -1 once the process
 * is reaped or its output has ended. The prepare functions lay out a directory as a chain of
 * stages would leave it. Cleanup rests on destructors, so a test that leaves early still kills its
 * programs and restores its environment.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/BaseWords.h"

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Never returns a negative number, because poll() takes one as "wait without limit". Fractions are
// cut off, so with 0.9 ms to go the answer is already 0 and the callers count the time as over.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// In a forked child before its exec: becomes `user` (group of the same number, no others).
void becomeUser(uid_t user) {
  // Nothing to do for the user already in effect, so ordinary runs need no privilege.
  if (user == geteuid()) return;
  const gid_t group = static_cast<gid_t>(user);
  // The order matters: after setuid() the process may no longer change its groups. Exit status 126
  // sets this failure apart from the 127 of a failed chdir or exec.
  if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(126);
}

// Forks and execs binary in dir with stdin and stdout connected to the returned pipes; the
// read end of the output pipe is closed at once when outRead is null.
pid_t spawn(const std::string &binary, const std::vector<std::string> &args, const std::string &dir,
            int &inWrite, int *outRead, uid_t user, int errorFd = -1) {
  int in[2], out[2];
  // Close-on-exec keeps the original pipe ends out of the new program. If it inherited the write
  // end of its own input, it would never see that input end. The copies dup2() makes on 0 and 1 do
  // not carry the flag and survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Closed before the fork, so no reader exists at any moment and even the program's first write
  // meets a broken pipe.
  if (outRead == nullptr) close(out[0]);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // With -1 the child keeps the standard error of the test process.
    if (errorFd > 2) {
      dup2(errorFd, 2);
      close(errorFd);
    }
    // Entered before the change of user, so the caller's rights decide whether the directory can
    // be reached. A relative binary path is then looked up from dir, not from where the test runs.
    if (chdir(dir.c_str()) != 0) _exit(127);
    becomeUser(user);
    signal(SIGPIPE,
           SIG_DFL);  // as from a shell: the test process may ignore it, and exec keeps that
    // The pointers refer into binary and args, which outlive the exec; the list must end with a
    // null pointer.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(binary.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // The parent must let go of the child's ends: while it held out[1], reading the output would
  // never come to an end.
  close(in[0]);
  close(out[1]);
  inWrite = in[1];
  if (outRead != nullptr) *outRead = out[0];
  return pid;
}

// Sets just the one value that applies and leaves the other as the caller initialised it, so a
// killed program keeps its default exit status.
void setEnding(int status, int &exitStatus, int &signal) {
  if (WIFEXITED(status)) exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal = WTERMSIG(status);
}

}  // namespace

// Blocks without a time limit and returns the raw wait status, to be taken apart with the W...
// macros. A wait interrupted by a signal is begun again.
int waitForChild(pid_t pid) {
  int status = 0;
  pid_t done;
  do done = waitpid(pid, &status, 0);
  while (done < 0 && errno == EINTR);
  if (done != pid) {
    throw std::runtime_error("waitpid " + std::to_string(pid) + ": " + std::strerror(errno));
  }
  return status;
}

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/wordtest-XXXXXX";
  // mkdtemp() writes the chosen name over the X's, so it needs a writable, null-terminated copy;
  // path_ is taken from that copy afterwards.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

const std::string FRESH_START = "2\r\nb.\r\n0\r\n";

void writeFile(const std::string &path, const std::string &bytes) {
  // Binary mode keeps the bytes as given, CRLF line ends included. A failed open leaves the stream
  // in a failed state, so the check after the write reports that as well.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool fileExists(const std::string &path) { return std::filesystem::exists(path); }

// Looks at the entry itself without following a link: a dangling symbolic link counts here, while
// fileExists() says no to it.
bool somethingAt(const std::string &path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Maps each path relative to root to its contents or to a note of its kind, so two trees can be
// compared with ==. The map's order makes the result independent of the order in which the
// directory is read.
std::map<std::string, std::string> treeContents(const std::string &root,
                                                const std::string &leftOut) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // leftOut is a suffix of the relative name: with ".log", "a/run.log" is compared from position
    // 5 and left out. A directory that matches loses its own entry, but the walk still goes into
    // it.
    if (!leftOut.empty() && name.size() >= leftOut.size() &&
        name.compare(name.size() - leftOut.size(), leftOut.size(), leftOut) == 0) {
      // Links are tested before directories and files because those two tests follow a link and
      // would describe its target.
      continue;
    } else if (entry.is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name] = "(directory)";
    } else if (entry.is_regular_file()) {
      tree[name] = readFile(entry.path().string());
    } else {
      tree[name] = "(not a regular file)";  // a FIFO is not read: that would wait for a writer
    }
  }
  return tree;
}

// Keeps the first 3215 characters, which cuts off a line end or anything else behind them; a
// shorter file gives a shorter word.
std::string exampleBaseWord(int r) {
  return readFile(std::string(EXAMPLES_DIR) + "/basicword" + std::to_string(r) + ".txt")
      .substr(0, 3215);
}

words::BaseWordSet exampleBaseWordSet() {
  words::BaseWordSet base{};
  for (int r = 1; r <= words::BASE_WORD_COUNT; ++r) {
    const std::string letters = exampleBaseWord(r);
    // Positions count from 1 while the string counts from 0, and letters become numbers from 0: a
    // first letter 'b' puts 1 in cells[r - 1][1]. Cell 0 keeps the zero from the initialisation.
    for (int k = 1; k <= words::BASE_LENGTH; ++k) base.cells[r - 1][k] = letters[k - 1] - 'a';
  }
  // Comes last, once the cells of all the words are filled in.
  words::completeBaseWordSet(base);
  return base;
}

void copyExampleBaseWords(const std::string &dir) {
  for (int r = 1; r <= 4; ++r) {
    const std::string name = "/basicword" + std::to_string(r) + ".txt";
    writeFile(dir + name, readFile(std::string(EXAMPLES_DIR) + name));
  }
}

std::string lateStage1Checkpoint() {
  return readFile(std::string(SOURCE_DIR) + "/tests/data/stage1-late-save.txt");
}

namespace {

// Runs the spawned program to its end (or kills it after `timeoutMs`), collecting its output;
// its standard error goes to `errorFd` when that is not -1.
RunResult runSpawned(uid_t user, const std::string &binary, const std::vector<std::string> &args,
                     const std::string &dir, const std::string &input, int timeoutMs, int errorFd) {
  int inWrite, outRead;
  const pid_t pid = spawn(binary, args, dir, inWrite, &outRead, user, errorFd);
  // A program may end without reading all its input; the write then fails and ends the loop below
  // instead of killing the test process. The setting stays in force afterwards, which is why
  // spawn() resets it in the child.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t w = write(inWrite, input.data() + written, input.size() - written);
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
  // Tells the program that its input has ended; one that reads to the end would otherwise wait
  // until the time limit.
  close(inWrite);

  RunResult result;
  // The limit counts from here, after the input has been written.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  for (;;) {
    pollfd p{outRead, POLLIN, 0};
    const int ready = poll(&p, 1, msLeft(deadline));
    // Zero means that nothing was readable up to the deadline. Output already in the pipe is still
    // read after the deadline, since poll() reports it even with no time left.
    if (ready == 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    const ssize_t got = read(outRead, buffer, sizeof buffer);
    // Zero is the end of the output, reached when the last holder of the pipe's write end has
    // closed it, be that the program or a child of its own.
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(outRead);
  // Reaps the process in both cases; after a timeout the signal is normally SIGKILL.
  setEnding(waitForChild(pid), result.exitStatus, result.signal);
  return result;
}

}  // namespace

RunResult runProgram(const std::string &binary, const std::vector<std::string> &args,
                     const std::string &dir, const std::string &input, int timeoutMs) {
  return runProgramAs(geteuid(), binary, args, dir, input, timeoutMs);
}

RunResult runProgramAs(uid_t user, const std::string &binary, const std::vector<std::string> &args,
                       const std::string &dir, const std::string &input, int timeoutMs) {
  return runSpawned(user, binary, args, dir, input, timeoutMs, -1);
}

RunResult runProgramWithErrors(const std::string &binary, const std::vector<std::string> &args,
                               const std::string &dir, int timeoutMs) {
  // A file rather than a second pipe: it cannot fill up and block the program while only standard
  // output is being read.
  std::FILE *errors = std::tmpfile();
  if (!errors) throw std::runtime_error("tmpfile");
  RunResult result = runSpawned(geteuid(), binary, args, dir, "", timeoutMs, fileno(errors));
  // The child wrote through the same open file and so moved the shared position to the end;
  // without going back, nothing would be read.
  std::rewind(errors);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, errors)) > 0;)
    result.errors.append(buffer, got);
  std::fclose(errors);
  return result;
}

RunResult runProgramIntoClosedPipe(const std::string &binary, const std::vector<std::string> &args,
                                   const std::string &dir, int timeoutMs) {
  int inWrite;
  const pid_t pid = spawn(binary, args, dir, inWrite, nullptr, geteuid());
  close(inWrite);
  RunResult result;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    // With no output pipe there is no end of output to wait for, so the process itself is polled
    // every 5 ms. After a timeout the loop goes on until the killed child is reaped.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid");
    if (msLeft(deadline) == 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
    }
    usleep(5000);
  }
  setEnding(status, result.exitStatus, result.signal);
  return result;
}

RunningProgram::RunningProgram(const std::string &binary, const std::vector<std::string> &args,
                               const std::string &dir, uid_t user) {
  int inWrite;
  pid_ = spawn(binary, args, dir, inWrite, &outFd_, user);
  // The program finds its input empty from the start.
  close(inWrite);
}

RunningProgram::~RunningProgram() {
  // kill() also reaps the process and reads its output to the end. The line after it matters when
  // the process was reaped earlier but its output was left open.
  if (pid_ > 0) kill(SIGKILL);
  if (outFd_ >= 0) close(outFd_);
}

// Waits once and reads at most one chunk, so callers loop. When the output ends, outFd_ becomes
// -1, which those loops take as their sign to stop.
void RunningProgram::drain(int timeoutMs) {
  if (outFd_ < 0) return;
  pollfd p{outFd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[65536];
  const ssize_t got = read(outFd_, buffer, sizeof buffer);
  if (got > 0) {
    output_.append(buffer, static_cast<std::size_t>(got));
  } else {
    close(outFd_);
    outFd_ = -1;
  }
}

bool RunningProgram::waitForOutput(const std::string &text, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Searches everything received since the start, so text that came earlier is found at once
  // without waiting.
  while (output_.find(text) == std::string::npos) {
    if (outFd_ < 0 || msLeft(deadline) == 0) return false;
    drain(msLeft(deadline));
  }
  return true;
}

// (a failed wait is told, not thrown: the destructor kills and reaps through here)
void RunningProgram::reap(int options) {
  // With WNOHANG this returns at once while the program runs; with 0 it blocks until the end.
  // Setting pid_ to -1 afterwards keeps a later kill() from hitting another process that was given
  // the same number.
  int status = 0;
  pid_t done;
  do done = waitpid(pid_, &status, options);
  while (done < 0 && errno == EINTR);
  if (done < 0) {
    ADD_FAILURE() << "waitpid " << pid_ << ": " << std::strerror(errno);
    pid_ = -1;  // no child to wait for any more
    return;
  }
  if (done != pid_) return;  // still running (WNOHANG)
  if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  pid_ = -1;
}

bool RunningProgram::waitForExit(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (pid_ > 0) {
    reap(WNOHANG);
    if (pid_ <= 0) break;
    if (msLeft(deadline) == 0) return false;
    // Output is read during the wait because a program facing a full pipe would block and never
    // exit. The 20 ms cap bounds how late the exit is noticed.
    if (outFd_ >= 0)
      drain(std::min(20, msLeft(deadline)));
    else
      usleep(10000);
  }
  while (outFd_ >= 0) drain(1000);
  return true;
}

void RunningProgram::kill(int signal) {
  // Once the process is reaped this does nothing, so calling it again, or from the destructor,
  // does no harm.
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  // Waits without limit, so the signal must be one that ends the program. If the program had
  // already ended by itself, its own exit status is what gets recorded.
  reap(0);
  while (outFd_ >= 0) drain(100);
}

// Returns the exit status, or -1 if the program had to be killed. A program whose collected output
// already holds a runtime error report gets 60 s to end; otherwise haltMs applies.
int stopStatus(RunningProgram &program, int haltMs) {
  const bool report = program.output().find("Runtime error ") != std::string::npos;
  if (program.waitForExit(report ? 60000 : haltMs)) return program.exitStatus();
  program.kill();
  return -1;
}

ChildEnd runInChild(const std::function<void()> &body, int silentMs) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  // Text still buffered at the fork would be copied into the child and could be printed twice.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    body();
    // Leaves without flushing stdio or running exit handlers, so body must flush whatever it
    // prints through a buffer.
    _exit(0);
  }
  close(fds[1]);
  ChildEnd end;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  char chunk[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // With silentMs above 0, that much silence means the child is waiting, and any output starts
    // the count anew. Otherwise the poll wakes every 100 ms to check the 20 s deadline, and
    // passing it is a test failure.
    const int ready = poll(&p, 1, silentMs > 0 ? silentMs : 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (silentMs > 0) {
        end.waiting = true;
        ::kill(pid, SIGKILL);
        break;
      }
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "child did not end";
        ::kill(pid, SIGKILL);
        break;
      }
      continue;
    }
    const ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    end.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  const int status = waitForChild(pid);
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

// Only lines closed by CRLF count: "1/2\r\n3/" gives just "1/2". A line the program is still
// writing is therefore not taken for a result.
std::vector<std::string> crlfLines(const std::string &text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    out.push_back(text.substr(from, at - from));
  return out;
}

std::vector<std::string> runStage1UntilLines(const std::string &dir, std::size_t count,
                                             int timeoutMs) {
  const std::string results = dir + "/first_res.txt";
  RunningProgram stage1(STAGE1_BIN, {}, dir);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // waitForExit(10) sets the pace of the loop and also keeps the program's output drained. The
  // loop ends on enough lines, on the program's exit or at the deadline.
  while (Clock::now() < deadline && !stage1.waitForExit(10)) {
    if (fileExists(results) && crlfLines(readFile(results)).size() >= count) break;
  }
  // Stopped before the last read, so the file no longer changes. The result can hold more than
  // count lines, or fewer if time ran out.
  stage1.kill();
  return fileExists(results) ? crlfLines(readFile(results)) : std::vector<std::string>{};
}

std::vector<std::string> freshStage1Lines(std::size_t count, int timeoutMs) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), FRESH_START);
  return runStage1UntilLines(dir.path(), count, timeoutMs);
}

BoundList boundListOf(const std::vector<std::string> &lines, std::size_t count) {
  std::set<std::pair<long long, long long>> pairs;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    const std::size_t slash = lines[i].find('/');
    if (slash == std::string::npos) throw std::runtime_error("not a result line: " + lines[i]);
    pairs.emplace(std::stoll(lines[i].substr(0, slash)), std::stoll(lines[i].substr(slash + 1)));
  }
  BoundList list{std::to_string(pairs.size()) + "\r\n", INT64_MIN};
  for (const auto &[x, y] : pairs) {
    list.text += std::to_string(x) + " " + std::to_string(y) + "\r\n";
    list.largestS = std::max(list.largestS, 883 * y - 3215 * x);
  }
  return list;
}

// The thread-safe build of the library: the explorers with --jobs read the clock from every
// worker thread.
const char *const FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

bool fastClockAvailable() { return access(FAKETIME_LIBRARY, R_OK) == 0; }

// libfaketime gives every process it runs in a semaphore and a shared memory object named by
// its pid, and removes them when the process exits; a killed process leaves them behind, and a
// later process that gets the same pid then fails to create its own. The objects of processes
// that no longer run are removed.
void removeStaleFaketimeObjects() {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    std::size_t at = 0;
    // Leaves `at` just behind the matching prefix, where the pid begins: 13 for
    // "faketime_shm_4321". A name without a known prefix, or with anything but digits after it, is
    // left alone.
    for (const char *prefix : {"sem.faketime_sem_", "faketime_shm_", "faketime_sem_"}) {
      if (name.rfind(prefix, 0) == 0) at = std::string(prefix).size();
    }
    if (at == 0 || name.find_first_not_of("0123456789", at) != std::string::npos) continue;
    // Signal 0 only asks whether the process exists. EPERM means that it does but belongs to
    // another user, so its objects stay.
    if (::kill(static_cast<pid_t>(std::stol(name.substr(at))), 0) == 0 || errno == EPERM) continue;
    fs::remove(entry.path(), error);
  }
}

// A rate of "60" gives "+0 x60": the present time, running sixty times as fast.
FastClock::FastClock(const std::string &rate) { preload("+0 x" + rate); }

// Starts at a fixed time and moves on by step.seconds at each reading of the clock, so the time
// seen depends on the number of readings.
FastClock::FastClock(const Stepping &step) { preload("@2026-01-01 00:00:00 i" + step.seconds); }

// Changes the environment of the test process itself; programs started afterwards inherit it
// through exec, until the destructor puts it back.
void FastClock::preload(const std::string &setting) {
  removeStaleFaketimeObjects();
  set("LD_PRELOAD", FAKETIME_LIBRARY);
  set("FAKETIME", setting);
  // A program built with AddressSanitizer refuses to start when another library is preloaded ahead
  // of its runtime. The option that lifts this check is appended, so options already set stay in
  // force.
  const char *asan = std::getenv("ASAN_OPTIONS");
  set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
}

FastClock::~FastClock() {
  for (const auto &[name, value] : saved_) {
    // A variable that was unset before is removed again rather than left empty.
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

void FastClock::set(const std::string &name, const std::string &value) {
  const char *old = std::getenv(name.c_str());
  // The old value is copied before setenv(), which may invalidate the pointer from getenv().
  saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  setenv(name.c_str(), value.c_str(), 1);
}

// Accepts empty output, or CRLF lines of two numbers with one blank between them, the first not
// smaller than the second: "12 7" passes, while "7 12", "7 " and "1 2 3" do not.
bool onlyProgressLines(const std::string &output) {
  if (!output.empty() && !output.ends_with("\r\n")) return false;
  for (const std::string &line : crlfLines(output)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0 || blank + 1 == line.size()) return false;
    if (line.find_first_not_of("0123456789 ") != std::string::npos) return false;
    if (line.find(' ', blank + 1) != std::string::npos) return false;
    if (std::stoll(line.substr(0, blank)) < std::stoll(line.substr(blank + 1))) return false;
  }
  return true;
}

std::string runtimeErrorPrefix(int code) {
  char line[32];
  // Keeps the low eight bits, as an exit status does, and pads to three places: codes 2 and 258
  // both give "Runtime error   2 at ".
  std::snprintf(line, sizeof line, "Runtime error %3d at ", code & 0xFF);
  return line;
}

const std::string DRIVER = std::string(SOURCE_DIR) + "/tools/run-chain";

// Drops the last two parts of the program's path: "/b/stage1/prog" becomes "/b".
std::string buildTree() {
  std::string bin = STAGE1_BIN;
  bin = bin.substr(0, bin.rfind('/'));
  return bin.substr(0, bin.rfind('/'));
}

std::vector<Process> processesIn(const TempDir &dir) {
  namespace fs = std::filesystem;
  // The links in /proc show resolved paths, so a temporary directory reached through a symbolic
  // link would match nothing without this.
  const std::string root = fs::canonical(dir.path()).string();
  std::vector<Process> found;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
    // The process has ended or its directory may not be read; either way it is passed over.
    if (error) continue;
    const std::string where = cwd.string();
    // The added slash keeps "/tmp/x1" from counting as inside "/tmp/x".
    if (where != root && where.rfind(root + "/", 0) != 0) continue;
    std::string name;
    try {
      name = readFile(entry.path().string() + "/comm");
    } catch (const std::exception &) {
      continue;  // ended meanwhile
    }
    if (!name.empty() && name.back() == '\n') name.pop_back();
    found.push_back({static_cast<pid_t>(std::stol(pid)), name});
  }
  return found;
}

std::string describe(const std::vector<Process> &processes) {
  std::string text;
  for (const Process &p : processes) text += std::to_string(p.pid) + " " + p.name + "\n";
  return text;
}

std::string firstLines(std::size_t count) {
  const std::vector<std::string> got = freshStage1Lines(count);
  std::string text;
  // Trims the surplus, as the run may have written more than count lines before it was stopped.
  for (std::size_t i = 0; i < count && i < got.size(); ++i) text += got[i] + "\r\n";
  return text;
}

void prepareFinishedFirstStage(const TempDir &dir, const std::string &results) {
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), FRESH_START);
  writeFile(dir.file("first_res.txt"), results);
  // The directory must exist before the outcome files are written. A failed assertion leaves only
  // this function, so a caller that must not go on has to check for it.
  ASSERT_EQ(system(("mkdir -p " + dir.file(".chain")).c_str()), 0);
  writeFile(dir.file(".chain/basecheck.outcome"), "normal end\n");
  writeFile(dir.file(".chain/stage1.outcome"), "normal end\n");
}

void prepareLongSecondStage(const TempDir &dir, const std::string &results) {
  // Comes first because the digest recorded below is taken from the first_res.txt written here.
  prepareFinishedFirstStage(dir, results);
  writeFile(dir.file("fres.txt"), "1\r\n1765 6430\r\n");
  writeFile(dir.file(".chain/resultsort.outcome"), "normal end\n");
  writeFile(dir.file(".chain/resultsort.inputs"),
            fileDigest(dir.file("first_res.txt")) + "  first_res.txt\n");
}

std::string fileDigest(const std::string &path) {
  // The path is passed as $0, so blanks or quotes in it need no escaping. It must be absolute, as
  // the shell runs in "/". Reading from standard input keeps the file name out of the output, and
  // a failure gives an empty string.
  const RunResult run = runProgram("/bin/sh", {"-c", "sha256sum < \"$0\"", path}, "/");
  return run.exitStatus == 0 ? run.output.substr(0, run.output.find(' ')) : "";
}

std::string endReportLines(const TempDir &dir, const std::string &key,
                           const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names)
    text += key + " " + name + " " + fileDigest(dir.file(name)) + "\n";
  return text;
}

void prepareShortChain(const TempDir &dir) {
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), lateStage1Checkpoint());
  writeFile(dir.file("first_res.txt"), "1990/7249\r\n2263/8243\r\n");
}

// Tests the condition at least once, even with a limit of 0, and then every 20 ms or so.
bool eventually(const std::function<bool()> &condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    usleep(20000);
  }
  return true;
}

// The leftovers are no children of this process (a driver's watchers and programs), or are
// reaped by their RunningProgram after this; a killed process drops out of processesIn as it
// ends, so that is what is waited for.
KillLeftovers::~KillLeftovers() {
  for (const Process &p : processesIn(dir)) ::kill(p.pid, SIGKILL);
  if (!eventually([&] { return processesIn(dir).empty(); }, 10000)) {
    ADD_FAILURE() << "still running after SIGKILL:\n" << describe(processesIn(dir));
  }
}

SmallDisk::SmallDisk(const std::string &path) : path_(path) {
  // Mounting needs privileges the test may lack; a refusal is kept as text instead of failing
  // here, and mounted_ stays as it was.
  if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=512k") == 0) {
    mounted_ = true;
  } else {
    refusal_ = std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  if (mounted_) {
    // Detaching works even while files on the disk are open. It has to happen before the directory
    // underneath is removed, since a mount point cannot be deleted.
    EXPECT_EQ(::umount2(path_.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  }
}

void SmallDisk::fill() const {
  const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  for (;;) {
    const ssize_t wrote = ::write(fd, block.data(), block.size());
    // A short write is no error; the loop goes on until a write finds no space at all. Any other
    // error fails the test.
    if (wrote < 0) {
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
  }
  ::close(fd);
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(path_.c_str(), &fs), 0);
  ASSERT_EQ(fs.f_bavail, 0u) << "the disk is not full";
}

// Shortens the filler that fill() wrote, so fill() must come first. From 524288 bytes, asking for
// 8192 leaves 516096; 0, or more than the file holds, empties it. tmpfs gives back whole pages, so
// a request smaller than a page may free nothing.
void SmallDisk::makeRoom(std::size_t bytes) const {
  const std::string filler = path_ + "/filler";
  struct stat info {};
  ASSERT_EQ(::stat(filler.c_str(), &info), 0);
  const auto size = static_cast<std::size_t>(info.st_size);
  ASSERT_EQ(
      ::truncate(filler.c_str(), bytes == 0 || bytes > size ? 0 : static_cast<off_t>(size - bytes)),
      0);
}

}  // namespace testing_support
