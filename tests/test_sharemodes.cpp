// Share modes between two processes: the test process holds a file open in one mode and a
// forked child tries to open it in another. Only reading beside reading is granted; a refused
// open ends the child with the run-time error report for EWOULDBLOCK (11) and leaves the file
// as it was. A replace waits a while for the file to be let go before it is refused; here the
// wait is cut short, except where it is what the test shows. The same between the programs: a
// result list held by one (or by this process) refuses the next program that opens it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "files/Platform.h"
#include "files/TextFile.h"

using namespace testing_support;
using namespace words;

namespace {

enum class Mode { Read, Write, Append, Replace };
const Mode ALL_MODES[] = {Mode::Read, Mode::Write, Mode::Append, Mode::Replace};

const char *modeName(Mode mode) {
  switch (mode) {
  case Mode::Read:
    return "read";
  case Mode::Write:
    return "write";
  case Mode::Append:
    return "append";
  case Mode::Replace:
    return "replace";
  }
  return "?";
}

std::uint32_t openPlace(Mode mode) {
  switch (mode) {
  case Mode::Read:
    return PLACE_OPEN_READ;
  case Mode::Write:
    return PLACE_OPEN_WRITE;
  case Mode::Append:
    return PLACE_OPEN_APPEND;
  case Mode::Replace:
    return PLACE_OPEN_REPLACE;
  }
  return 0;
}

void openIn(Mode mode, TextFile &file, const std::string &name) {
  switch (mode) {
  case Mode::Read:
    openRead(file, name);
    break;
  case Mode::Write:
    openWrite(file, name);
    break;
  case Mode::Append:
    openAppend(file, name);
    break;
  case Mode::Replace:
    openReplace(file, name);
    break;
  }
}

// The child opens the file in `mode`; when that is granted it prints "granted" and, for
// reading, the file's first line, then closes it without writing.
ChildEnd tryOpen(Mode mode, const std::string &name) {
  return runInChild([&] {
    auto file = std::make_unique<TextFile>();
    openIn(mode, *file, name);
    TextFile &out = consoleOut();
    writeText(out, "granted");
    if (mode == Mode::Read) {
      std::string line;
      readLine(*file, line);
      writeText(out, " " + line);
    }
    writeLineEnd(out);
    if (mode != Mode::Replace) closeFile(*file);  // a replace would empty the file on close
  });
}

TEST(ShareModes, OnlyReadingBesideReadingIsGranted) {
  setReplaceLockWait(20);
  TempDir dir;
  const std::string name = dir.file("first_res.txt");
  for (const Mode held : ALL_MODES) {
    writeFile(name, "held\r\n");
    auto holder = std::make_unique<TextFile>();
    openIn(held, *holder, name);
    const std::string content = readFile(name);
    for (const Mode wanted : ALL_MODES) {
      const std::string what =
          std::string("held for ") + modeName(held) + ", opened for " + modeName(wanted);
      const ChildEnd end = tryOpen(wanted, name);
      if (held == Mode::Read && wanted == Mode::Read) {
        EXPECT_EQ(end.output, "granted held\r\n") << what;
        EXPECT_EQ(end.exitStatus, 0) << what;
      } else {
        char report[64];
        std::snprintf(report, sizeof report, "Runtime error  11 at %08X\r\n", openPlace(wanted));
        EXPECT_EQ(end.output, report) << what;
        EXPECT_EQ(end.exitStatus, 11) << what;
      }
      // A refused write never empties the file, and a refused replace leaves no trace.
      EXPECT_EQ(readFile(name), content) << what;
      if (held != Mode::Replace) {
        EXPECT_FALSE(fileExists(name + ".tmp")) << what;
      }
    }
    closeFile(*holder);

    // Closing hands the file back: now it can be opened for writing.
    const ChildEnd after = tryOpen(Mode::Write, name);
    EXPECT_EQ(after.output, "granted\r\n") << "after holding for " << modeName(held);
    EXPECT_EQ(after.exitStatus, 0);
  }
}

// Two readers at once, each in its own process, both read the whole file.
TEST(ShareModes, TwoReadersReadTheSameFile) {
  TempDir dir;
  const std::string name = dir.file("fres.txt");
  writeFile(name, "2\r\n1 5\r\n");
  auto first = std::make_unique<TextFile>();
  openRead(*first, name);
  EXPECT_EQ(readInteger(*first), 2);
  const ChildEnd end = tryOpen(Mode::Read, name);
  EXPECT_EQ(end.output, "granted 2\r\n");
  EXPECT_EQ(readInteger(*first), 1);
  EXPECT_EQ(readInteger(*first), 5);
  closeFile(*first);
}

// A process that holds `name` open for reading (its own open, not one the test shares) for
// `ms` of real time and then ends; returns once it holds the file.
pid_t holdForReading(const std::string &name, int ms) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    auto file = std::make_unique<TextFile>();
    openRead(*file, name);
    if (write(ready[1], "h", 1) != 1) _exit(99);
    pauseRealMilliseconds(static_cast<std::uint32_t>(ms));
    _exit(0);
  }
  char held;
  const bool ok = read(ready[0], &held, 1) == 1;
  close(ready[0]);
  close(ready[1]);
  return ok ? pid : -1;
}

// A replace that meets a reader waits until the reader lets go and then replaces the file; a
// reader that holds on past the wait gets the replace refused, and the file is as it was.
TEST(ShareModes, ReplaceWaitsForAReaderThatLetsGo) {
  TempDir dir;
  const std::string name = dir.file("save.txt");
  struct Case {
    int holdMs;
    std::uint32_t waitMs;
    bool granted;
  };
  const Case cases[] = {{300, REPLACE_LOCK_WAIT_MS, true}, {3000, 200, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.holdMs);
    writeFile(name, "old\r\n");
    const pid_t reader = holdForReading(name, c.holdMs);
    ASSERT_GT(reader, 0);
    setReplaceLockWait(c.waitMs);
    const auto start = std::chrono::steady_clock::now();
    const ChildEnd end = runInChild([&] {
      auto file = std::make_unique<TextFile>();
      openReplace(*file, name);
      writeText(*file, "new\r\n");
      closeFile(*file);
    });
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    if (c.granted) {
      EXPECT_EQ(end.output, "");
      EXPECT_EQ(end.exitStatus, 0);
      EXPECT_EQ(readFile(name), "new\r\n");
      EXPECT_GE(tookMs, c.holdMs / 2) << "the replace did not wait for the reader";
    } else {
      char report[64];
      std::snprintf(report, sizeof report, "Runtime error  11 at %08X\r\n", PLACE_OPEN_REPLACE);
      EXPECT_EQ(end.output, report);
      EXPECT_EQ(end.exitStatus, 11);
      EXPECT_EQ(readFile(name), "old\r\n");
      EXPECT_LT(tookMs, c.holdMs);
    }
    EXPECT_FALSE(fileExists(name + ".tmp"));
    kill(reader, SIGKILL);
    waitForChild(reader);
  }
  setReplaceLockWait(REPLACE_LOCK_WAIT_MS);
}

// A second stage1 started by mistake in the directory of a running one reads "save.txt" for a
// moment and is then refused (11); the running one's saves, every 30 ms under the sped-up
// clock, wait for that moment, so it never stops and saves on after all the trials.
TEST(ShareModes, SecondStage1IsRefusedAndTheRunningOneGoesOn) {
  SKIP_WITHOUT_FAST_CLOCK();
  TempDir dir;
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), FRESH_START);
  const FastClock clock("1000");
  RunningProgram first(STAGE1_BIN, {}, dir.path());
  ASSERT_TRUE(first.waitForOutput("\r\n", 30000)) << first.output();
  for (int trial = 0; trial < 40; ++trial) {
    const RunResult second = runProgram(STAGE1_BIN, {}, dir.path(), "", 10000);
    EXPECT_EQ(second.exitStatus, 11) << "trial " << trial << ": " << second.output;
    EXPECT_EQ(second.output.rfind(runtimeErrorPrefix(11), 0), 0u) << second.output;
    ASSERT_FALSE(first.waitForExit(0)) << "trial " << trial << ": " << first.output();
  }
  const std::size_t lines = crlfLines(first.output()).size();
  EXPECT_FALSE(first.waitForExit(300)) << first.output();  // reads what it prints meanwhile
  EXPECT_GT(crlfLines(first.output()).size(), lines) << "no save after the trials";
  EXPECT_EQ(first.output().find("Runtime error"), std::string::npos) << first.output();
  first.kill();
}

// Who holds the result list while another program starts in its directory.
enum class Holder { ThisProcess, PlainLock, RunningStage1, HaltedStage2 };

// A chain's directory with the result list held: the base words, a fresh first stage, the seed
// of base word 1 twice (a square: its stage2 halts) under a one-pair bound list, and two result
// lines, held open for appending by this process or under a plain exclusive flock (as flock(1)
// takes it); or held by a stage1 that runs from the fresh
// start (once it has recorded a line of its own), or by a stage2 halted in its endless wait.
struct HeldResultList {
  HeldResultList(const TempDir &dir, Holder holder) {
    copyExampleBaseWords(dir.path());
    const RunResult seed =
        runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword1.txt"}, dir.path());
    EXPECT_EQ(seed.exitStatus, 0) << seed.output;
    writeFile(dir.file("fres.txt"), "1\r\n1765 6430\r\n");
    writeFile(dir.file("save.txt"), FRESH_START);
    const std::string list = dir.file("first_res.txt");
    writeFile(list, holder == Holder::RunningStage1 ? "" : "1990/7249\r\n2263/8243\r\n");
    switch (holder) {
    case Holder::ThisProcess:
      file = std::make_unique<TextFile>();
      openAppend(*file, list);
      break;
    case Holder::PlainLock:
      plain = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_EQ(::flock(plain, LOCK_EX | LOCK_NB), 0) << list;
      break;
    case Holder::RunningStage1:
      program =
          std::make_unique<RunningProgram>(STAGE1_BIN, std::vector<std::string>{}, dir.path());
      EXPECT_TRUE(eventually([&] { return !crlfLines(readFile(list)).empty(); }, 30000))
          << program->output();
      break;
    case Holder::HaltedStage2:
      program =
          std::make_unique<RunningProgram>(STAGE2_BIN, std::vector<std::string>{}, dir.path());
      EXPECT_TRUE(program->waitForOutput("error - square found\r\n", 30000)) << program->output();
      break;
    }
  }
  ~HeldResultList() {
    if (file) closeFile(*file);
    if (plain >= 0) ::close(plain);
  }
  std::unique_ptr<TextFile> file;
  int plain = -1;
  std::unique_ptr<RunningProgram> program;  // killed with it
};

// A program that opens the result list while another one holds it is refused at once with the
// run-time error report for EWOULDBLOCK (11), one line, and the file named on standard error;
// it writes nothing: no end report, and where the holder stands still the directory is byte
// for byte as it was (a stage1 from the fresh start would have emptied the list, resultsort
// written its bound list).
TEST(ShareModes, AResultListHeldByAnotherProgramRefusesTheNext) {
  struct Case {
    const char *holder;
    Holder held;
    std::string program;
  };
  const Case cases[] = {
      {"this process", Holder::ThisProcess, RESULTSORT_BIN},
      {"this process", Holder::ThisProcess, STAGE1_BIN},
      {"this process", Holder::ThisProcess, STAGE2_BIN},
      {"a plain flock", Holder::PlainLock, RESULTSORT_BIN},
      {"a running stage1", Holder::RunningStage1, STAGE1_BIN},
      {"a running stage1", Holder::RunningStage1, STAGE2_BIN},
      {"a halted stage2", Holder::HaltedStage2, STAGE1_BIN},
  };
  const std::string prefix = runtimeErrorPrefix(11);
  for (const Case &c : cases) {
    const std::string program = c.program.substr(c.program.rfind('/') + 1);
    SCOPED_TRACE(program + " beside " + c.holder);
    TempDir dir;
    const HeldResultList held(dir, c.held);
    const auto before = treeContents(dir.path());
    const RunResult run = runProgramWithErrors(c.program, {}, dir.path(), 20000);
    EXPECT_EQ(run.exitStatus, 11) << run.output;
    EXPECT_EQ(run.output.rfind(prefix, 0), 0u) << run.output;
    EXPECT_EQ(run.output.size(), prefix.size() + 8 + 2) << "one line: " << run.output;
    EXPECT_EQ(run.errors,
              "first_res.txt: held by another program (Resource temporarily unavailable)\n");
    EXPECT_FALSE(somethingAt(dir.file(program + ".end")));
    if (c.held != Holder::RunningStage1) {
      EXPECT_EQ(treeContents(dir.path()), before);
    }
  }
}

}  // namespace
