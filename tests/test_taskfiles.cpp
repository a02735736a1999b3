// The task files of a parallel run as a worker opens them: a new task's file is made afresh and
// an entry already there is used only when it is a regular file of one name, this run's own, so
// that a link planted while the run goes on (for a task not yet made) is never written through.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "files/TextFile.h"
#include "parallel/TaskFiles.h"

using namespace testing_support;
namespace {

const std::string OUTSIDE = "11/12\r\n13/14\r\n";

// Opens the task file `name` as a worker does and writes a line through it.
void openAndWrite(const std::string &name, bool fresh) {
  words::TextFile file;
  words::openTaskResults(file, name, fresh);
  words::writeText(file, "1/2\r\n");
  words::closeFile(file);
}

}  // namespace

TEST(TaskFiles, AWorkerWritesOnlyThroughItsOwnFile) {
  struct Case {
    const char *name;
    bool fresh;
    std::function<void(const TempDir &)> plant;  // at "parts/3.txt", "outside.txt" beside it
    int status;                                  // 0: written
    std::string left;                            // the task file afterwards (when written)
  };
  const auto outsideLink = [](const TempDir &dir) {
    ASSERT_EQ(link(dir.file("outside.txt").c_str(), dir.file("parts/3.txt").c_str()), 0);
  };
  const auto symbolicLink = [](const TempDir &dir) {
    ASSERT_EQ(symlink("../outside.txt", dir.file("parts/3.txt").c_str()), 0);
  };
  const auto directory = [](const TempDir &dir) {
    ASSERT_EQ(mkdir(dir.file("parts/3.txt").c_str(), 0755), 0);
  };
  const auto stale = [](const TempDir &dir) { writeFile(dir.file("parts/3.txt"), "5/6\r\n"); };
  const Case cases[] = {
      {"a new task, nothing there", true, [](const TempDir &) {}, 0, "1/2\r\n"},
      {"a new task over a stale file of its own", true, stale, 0, "1/2\r\n"},
      {"a task going on after its counted lines", false, stale, 0, "5/6\r\n1/2\r\n"},
      {"a new task, a second name of a file outside", true, outsideLink, EMLINK, ""},
      {"a task going on, a second name of a file outside", false, outsideLink, EMLINK, ""},
      {"a new task, a symbolic link to a file outside", true, symbolicLink, ESPIPE, ""},
      {"a task going on, a symbolic link", false, symbolicLink, ESPIPE, ""},
      {"a new task, a directory by its name", true, directory, EISDIR, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("outside.txt"), OUTSIDE);
    ASSERT_EQ(mkdir(dir.file("parts").c_str(), 0755), 0);
    c.plant(dir);
    const ChildEnd end = runInChild([&] { openAndWrite(dir.file("parts/3.txt"), c.fresh); });
    EXPECT_EQ(end.exitStatus, c.status) << end.output;
    if (c.status == 0) {
      EXPECT_EQ(readFile(dir.file("parts/3.txt")), c.left);
    } else {
      EXPECT_EQ(end.output.rfind(runtimeErrorPrefix(c.status), 0), 0u) << end.output;
    }
    EXPECT_EQ(readFile(dir.file("outside.txt")), OUTSIDE);
  }
}
