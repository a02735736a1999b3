// Share modes between two processes: the test process holds a file open in one mode and a
// forked child tries to open it in another. Only reading beside reading is granted; a refused
// open ends the child with the run-time error report for EWOULDBLOCK (11) and leaves the file
// as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "TextFile.h"

using namespace testing_support;
using namespace words;

namespace {


enum class Mode { Read, Write, Append, Replace };
const Mode ALL_MODES[] = {Mode::Read, Mode::Write, Mode::Append, Mode::Replace};

const char *modeName(Mode mode) {
  switch (mode) {
  case Mode::Read: return "read";
  case Mode::Write: return "write";
  case Mode::Append: return "append";
  case Mode::Replace: return "replace";
  }
  return "?";
}

std::uint32_t openPlace(Mode mode) {
  switch (mode) {
  case Mode::Read: return PLACE_OPEN_READ;
  case Mode::Write: return PLACE_OPEN_WRITE;
  case Mode::Append: return PLACE_OPEN_APPEND;
  case Mode::Replace: return PLACE_OPEN_REPLACE;
  }
  return 0;
}

void openIn(Mode mode, TextFile &file, const std::string &name) {
  switch (mode) {
  case Mode::Read: openRead(file, name); break;
  case Mode::Write: openWrite(file, name); break;
  case Mode::Append: openAppend(file, name); break;
  case Mode::Replace: openReplace(file, name); break;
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
  TempDir dir;
  const std::string name = dir.file("first_res.txt");
  for (const Mode held : ALL_MODES) {
    writeFile(name, "held\r\n");
    auto holder = std::make_unique<TextFile>();
    openIn(held, *holder, name);
    const std::string content = readFile(name);
    for (const Mode wanted : ALL_MODES) {
      const std::string what = std::string("held for ") + modeName(held) + ", opened for " +
                               modeName(wanted);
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

}  // namespace
