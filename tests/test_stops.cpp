// The two stops and the console: the run-time error report with its exit status, the failures
// that lead to it, the console's line-end hand-over, HaltAndWait's endless idle wait, and the
// tick count. Every stop runs in a forked child whose standard output the test reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SearchSetUp.h"
#include "TestSupport.h"
#include "files/Platform.h"
#include "files/TextFile.h"

using namespace testing_support;
using namespace words;

namespace {

std::string hex8(std::uint32_t place) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", place);
  return text;
}

TEST(RuntimeErrorReport, LineFollowsBufferedConsoleTextAndSetsTheExitStatus) {
  struct Case {
    std::int32_t code;
    const char *line;
    int status;
  };
  const Case cases[] = {
      {2, "Runtime error   2 at 00ABCDEF", 2},     {106, "Runtime error 106 at 00ABCDEF", 106},
      {201, "Runtime error 201 at 00ABCDEF", 201}, {258, "Runtime error   2 at 00ABCDEF", 2},
      {256, "Runtime error   0 at 00ABCDEF", 0},
  };
  for (const Case &c : cases) {
    const ChildEnd end = runInChild([&] {
      TextFile &out = consoleOut();
      writeText(out, "first");
      writeLineEnd(out);
      writeText(out, "partial");
      RuntimeErrorStop(c.code, 0x00ABCDEF);
    });
    EXPECT_EQ(end.output, std::string("first\r\npartial") + c.line + "\r\n") << c.code;
    EXPECT_EQ(end.exitStatus, c.status) << c.code;
    EXPECT_EQ(runtimeErrorLine(c.code, 0x00ABCDEF), c.line);
  }
  EXPECT_EQ(runtimeErrorLine(11, 0), "Runtime error  11 at 00000000");
  EXPECT_EQ(runtimeErrorLine(2, 0xFFFFFFFFu), "Runtime error   2 at FFFFFFFF");
}

TEST(RuntimeErrorReport, ReadIntegerStopsWith106OnAnInvalidToken) {
  const char *contents[] = {"12abc", "2147483648", "-", "$", "7 $123456789 8"};
  TempDir dir;
  for (const char *content : contents) {
    writeFile(dir.file("in.txt"), content);
    const ChildEnd end = runInChild([&] {
      auto file = std::make_unique<TextFile>();
      openRead(*file, dir.file("in.txt"));
      for (;;) {
        writeInteger(consoleOut(), readInteger(*file));
        writeLineEnd(consoleOut());
      }
    });
    const std::string report = "Runtime error 106 at " + hex8(PLACE_READ_INTEGER) + "\r\n";
    const std::string before = content[0] == '7' ? "7\r\n" : "";
    EXPECT_EQ(end.output, before + report) << content;
    EXPECT_EQ(end.exitStatus, 106) << content;
  }
}

// Operations on a file in the wrong mode, and opens of missing files, with their codes.
TEST(RuntimeErrorReport, FailedOperationsGiveTheirCodes) {
  TempDir dir;
  writeFile(dir.file("in.txt"), "1 2 3\r\n");
  using Op = std::function<void(TextFile &)>;
  const auto onClosed = [](Op op) { return [op](TextFile &f) { op(f); }; };
  const auto onWriting = [&](Op op) {
    return [&, op](TextFile &f) {
      openWrite(f, dir.file("out.txt"));
      op(f);
    };
  };
  const auto onReading = [&](Op op) {
    return [&, op](TextFile &f) {
      openRead(f, dir.file("in.txt"));
      op(f);
    };
  };
  std::string line;
  struct Case {
    const char *what;
    Op run;
    int code;
  };
  const Case cases[] = {
      {"readChar closed", onClosed([](TextFile &f) { readChar(f); }), 103},
      {"readLine closed", onClosed([&](TextFile &f) { readLine(f, line); }), 103},
      {"writeChar closed", onClosed([](TextFile &f) { writeChar(f, 'x'); }), 103},
      {"writeInteger closed", onClosed([](TextFile &f) { writeInteger(f, 1); }), 103},
      {"flushFile closed", onClosed([](TextFile &f) { flushFile(f); }), 103},
      {"closeFile closed", onClosed([](TextFile &f) { closeFile(f); }), 103},
      {"closeFile twice", onReading([](TextFile &f) {
         closeFile(f);
         closeFile(f);
       }),
       103},
      {"readChar writing", onWriting([](TextFile &f) { readChar(f); }), 104},
      {"readInteger writing", onWriting([](TextFile &f) { readInteger(f); }), 104},
      {"readLine writing", onWriting([&](TextFile &f) { readLine(f, line); }), 104},
      {"skipLine writing", onWriting([](TextFile &f) { skipLine(f); }), 104},
      {"atEnd writing", onWriting([](TextFile &f) { atEnd(f); }), 104},
      {"readChar console out", [](TextFile &) { readChar(consoleOut()); }, 104},
      {"writeChar reading", onReading([](TextFile &f) { writeChar(f, 'x'); }), 105},
      {"writeText reading", onReading([](TextFile &f) { writeText(f, "x"); }), 105},
      {"writeInteger reading", onReading([](TextFile &f) { writeInteger(f, 7); }), 105},
      {"writeLineEnd reading", onReading([](TextFile &f) { writeLineEnd(f); }), 105},
      {"flushFile reading", onReading([](TextFile &f) { flushFile(f); }), 105},
      {"writeChar console in", [](TextFile &) { writeChar(consoleIn(), 'x'); }, 105},
      {"openRead missing", [&](TextFile &f) { openRead(f, dir.file("none.txt")); }, 2},
      {"openAppend missing", [&](TextFile &f) { openAppend(f, dir.file("none.txt")); }, 2},
      {"openWrite no directory", [&](TextFile &f) { openWrite(f, dir.file("no/x.txt")); }, 2},
  };
  for (const Case &c : cases) {
    const ChildEnd end = runInChild([&] {
      auto file = std::make_unique<TextFile>();
      c.run(*file);
      writeText(consoleOut(), "no stop");
      writeLineEnd(consoleOut());
    });
    EXPECT_EQ(end.output.rfind(runtimeErrorPrefix(c.code), 0), 0u) << c.what << ": " << end.output;
    EXPECT_EQ(end.exitStatus, c.code) << c.what;
  }
  EXPECT_FALSE(fileExists(dir.file("none.txt")));
}

// The console hands text over at every line end and not before; text still waiting when the
// program returns from main is handed over too.
TEST(Console, LineEndsHandTheLineOver) {
  const ChildEnd lines = runInChild([] {
    TextFile &out = consoleOut();
    writeText(out, "abc");
    writeInteger(out, 12);
    if (write(1, "<", 1) != 1) _exit(99);
    writeLineEnd(out);
    if (write(1, ">", 1) != 1) _exit(99);
    writeText(out, "never handed over");
  });
  EXPECT_EQ(lines.output, "<abc12\r\n>");

  const ChildEnd atExit = runInChild([] {
    writeText(consoleOut(), "last words");
    std::exit(0);
  });
  EXPECT_EQ(atExit.output, "last words");
  EXPECT_EQ(atExit.exitStatus, 0);
}

// A console whose reader has gone: the failed write ends the program with the report and the
// OS error number EPIPE (32) as exit status, not silently by SIGPIPE. The report itself cannot
// reach a closed pipe; the status carries it.
TEST(Console, WriteToAClosedPipeGivesRuntimeError32) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  const RunResult run = runProgramIntoClosedPipe(BASECHECK_BIN, {}, dir.path(), 30000);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 32);
}

// utime + stime of a process in clock ticks, and its state letter, from /proc/<pid>/stat.
bool cpuTicks(pid_t pid, long &ticks, char &state) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string field[13];
  for (auto &f : field) fields >> f;  // fields 3..15 of the line
  state = field[0].empty() ? '?' : field[0][0];
  ticks = std::atol(field[11].c_str()) + std::atol(field[12].c_str());
  return !field[12].empty();
}

TEST(HaltAndWait, PrintsItsLineAndStaysIdle) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    HaltAndWait("error - square found");
  }
  close(fds[1]);
  std::string output;
  char chunk[256];
  while (output.find("\r\n") == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    output.append(chunk, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(output, "error - square found\r\n");

  long before = 0, after = 0;
  char state = '?';
  EXPECT_TRUE(cpuTicks(pid, before, state));
  usleep(300000);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the halted process ended";
  EXPECT_TRUE(cpuTicks(pid, after, state));
  EXPECT_EQ(state, 'S');
  EXPECT_LE(after - before, 2) << "the halted process uses CPU";

  kill(pid, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(waitForChild(pid)));
  close(fds[0]);
}

// A replaced file stays whole when the new text cannot be written: a full file system stops the
// program with the operating system's code (ENOSPC, 28) and the old file is untouched.
TEST(ReplaceFailure, FullFileSystemStopsWithItsCodeAndKeepsTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir dir;
  const std::string mountPoint = dir.file("small");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  const std::string path = mountPoint + "/save.txt";
  writeFile(path, "3\r\nabc\r\n0\r\n");
  const ChildEnd end = runInChild([&] {
    auto file = std::make_unique<TextFile>();
    openReplace(*file, path);
    const std::string block(1000, 'b');
    for (int k = 0; k < 300; ++k) writeText(*file, block);
    closeFile(*file);
  });
  EXPECT_EQ(end.output.rfind(runtimeErrorPrefix(28), 0), 0u) << end.output;
  EXPECT_EQ(end.output.size(), 31u);
  EXPECT_EQ(end.exitStatus, 28);
  EXPECT_EQ(readFile(path), "3\r\nabc\r\n0\r\n");
  EXPECT_EQ(umount(mountPoint.c_str()), 0);
}

// A program that ends before closing a replacing file leaves the old file as it was.
TEST(ReplaceFailure, EndingBeforeTheCloseKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("save1.txt");
  writeFile(path, "old\r\n");
  const ChildEnd end = runInChild([&] {
    auto file = std::make_unique<TextFile>();
    openReplace(*file, path);
    writeText(*file, "new");
    flushFile(*file);
    _exit(5);
  });
  EXPECT_EQ(end.exitStatus, 5);
  EXPECT_EQ(readFile(path), "old\r\n");
}

// A units check, not a speed test: 50 ms of sleep advance the count by about 50.
TEST(TickCount, CountsMilliseconds) {
  const std::uint32_t start = GetTickCount();
  usleep(50000);
  const std::uint32_t elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 40u);
  EXPECT_LT(elapsed, 5000u);

  {
    const TickSourceGuard fixed([]() -> std::uint32_t { return 0xFFFFFFF0u; });
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  }
  EXPECT_NE(GetTickCount(), 0xFFFFFFF0u);
}

}  // namespace
