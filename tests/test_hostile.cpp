// Replaced files ("fres.txt", "save1.txt", "save.txt") against what may lie in the working
// directory, through the real programs that replace them: a planted or stale temporary file,
// a write-protected old file, and the old file's mode and owner. stage1 replaces its
// checkpoint at its first save, which the sped-up clock brings within milliseconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"

using namespace testing_support;

namespace {

const uid_t NOBODY = 65534;
const std::string OLD_FRES = "2\r\n1 7000\r\n2 7000\r\n";
const std::string NEW_FRES = "1\r\n1765 6430\r\n";

// One program that replaces one file, in a directory made ready for it.
struct Replacer {
  const char *program;
  std::vector<std::string> args;
  std::string target;
  std::string oldText;
};

std::vector<Replacer> replacers() {
  const std::string seed = "6431\r\n" + exampleBaseWord(3) + exampleBaseWord(4) + ".\r\n7\r\n";
  return {
      {RESULTSORT_BIN, {}, "fres.txt", OLD_FRES},
      {SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, "save1.txt", seed},
      {STAGE1_BIN, {}, "save.txt", FRESH_START},
  };
}

void prepare(const TempDir &dir, const Replacer &r) {
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("first_res.txt"), "1765/6430\r\n");
  writeFile(dir.file(r.target), r.oldText);
}

// What the replaced file must hold after a successful run.
std::string expectedText(const Replacer &r) {
  if (r.target == "fres.txt") return NEW_FRES;
  if (r.target == "save1.txt")
    return "6431\r\n" + exampleBaseWord(1) + exampleBaseWord(2) + ".\r\n0\r\n";
  return "";  // stage1: a checkpoint of its own search, checked by form
}

void expectReplaced(const TempDir &dir, const Replacer &r) {
  const std::string text = readFile(dir.file(r.target));
  if (r.target == "save.txt") {
    EXPECT_NE(text, r.oldText);
    EXPECT_EQ(crlfLines(text).size(), 3u) << text.substr(0, 80);
  } else {
    EXPECT_EQ(text, expectedText(r));
  }
}

// Runs the replacer as `user` until it has replaced its file once or stopped: the others to
// their end, stage1 until its first console line. The clock of stage1 runs 300 times faster,
// so its first save comes about 100 ms after the start and the next one 100 ms later, and the
// kill right after the first progress line falls between two saves.
RunResult runReplacer(const TempDir &dir, const Replacer &r, uid_t user = geteuid()) {
  if (r.target != "save.txt") return runProgramAs(user, r.program, r.args, dir.path(), "", 30000);
  const FastClock clock("300");
  RunningProgram stage1(r.program, r.args, dir.path(), user);
  RunResult run;
  run.timedOut = !stage1.waitForOutput("\r\n", 30000);
  // a run-time error report is the program's last line: it is ending, not to be killed
  if (stage1.output().find("Runtime error") == std::string::npos || !stage1.waitForExit(30000)) {
    stage1.kill();
  }
  run.output = stage1.output();
  run.exitStatus = stage1.exitStatus();
  return run;
}

// A successful run: exit status 0, or for stage1 one progress line before the kill.
void expectSaved(const RunResult &run, const Replacer &r) {
  EXPECT_FALSE(run.timedOut);
  if (r.target == "save.txt") {
    EXPECT_EQ(crlfLines(run.output).size(), 1u) << run.output;
    EXPECT_EQ(run.output.find("Runtime error"), std::string::npos) << run.output;
  } else {
    EXPECT_EQ(run.exitStatus, 0) << run.output;
  }
}

// A scratch directory that `user` may enter, for the copies of the programs it runs: under
// $TMPDIR, or under /tmp when `user` may not reach $TMPDIR (a private one, as pam_tmpdir gives
// root); none when it may reach neither.
std::unique_ptr<TempDir> scratchDirFor(uid_t user) {
  std::vector<std::string> bases;
  const char *tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') bases.emplace_back(tmpdir);
  bases.emplace_back("/tmp");
  for (const std::string &base : bases) {
    const std::vector<std::string> enter = {"-c", "cd \"$1\"", "sh", base};
    if (runProgramAs(user, "/bin/sh", enter, "/", "", 10000).exitStatus != 0) continue;
    const std::string saved = tmpdir != nullptr ? tmpdir : "";
    setenv("TMPDIR", base.c_str(), 1);
    auto dir = std::make_unique<TempDir>();
    if (tmpdir != nullptr) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    if (chmod(dir->path().c_str(), 0755) != 0) return nullptr;
    return dir;
  }
  return nullptr;
}

struct stat statOf(const std::string &path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

}  // namespace

// What a killed run, or someone else, left as the temporary file: removed before the new one
// is created, never followed, never written through. The target of a planted link stays as it
// was (or missing), and the replaced file is a regular file with the new text.
TEST(HostileFiles, TemporaryFileLeftOrPlanted) {
  enum class Planted { StaleFile, LinkToAFile, LinkToNothing, Fifo };
  const Planted kinds[] = {Planted::StaleFile, Planted::LinkToAFile, Planted::LinkToNothing,
                           Planted::Fifo};
  for (const Replacer &r : replacers()) {
    if (r.target == "save.txt" && !fastClockAvailable()) continue;
    for (const Planted kind : kinds) {
      SCOPED_TRACE(r.target + " planted kind " + std::to_string(static_cast<int>(kind)));
      TempDir dir, elsewhere;
      prepare(dir, r);
      const std::string temp = dir.file(r.target + ".tmp");
      const std::string victim = elsewhere.file("victim.txt");
      switch (kind) {
      case Planted::StaleFile:
        writeFile(temp, r.oldText.substr(0, 5));
        break;
      case Planted::LinkToAFile:
        writeFile(victim, "precious\r\n");
        ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
        break;
      case Planted::LinkToNothing:
        ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
        break;
      case Planted::Fifo:
        ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0);
        break;
      }
      expectSaved(runReplacer(dir, r), r);
      EXPECT_TRUE(S_ISREG(statOf(dir.file(r.target)).st_mode));
      expectReplaced(dir, r);
      EXPECT_FALSE(fileExists(temp));
      EXPECT_FALSE(somethingAt(temp)) << "the planted link is still there";
      if (kind == Planted::LinkToAFile) {
        EXPECT_EQ(readFile(victim), "precious\r\n");
      }
      if (kind == Planted::LinkToNothing) {
        EXPECT_FALSE(fileExists(victim));
      }
    }
  }
}

// A write-protected old file is refused as a write in place would be (EACCES, 13) for a user
// who may write the directory but not the file, and stays as it was. The test runs the
// programs as user 65534 when it is root itself, for whom every file may be written.
//
// The other user may not reach the build tree (a clone in root's home directory, mode 0700), so
// the program runs from a copy in a directory that every user may enter. The working directory
// need not be reachable: the program is started in it before it becomes the other user.
TEST(HostileFiles, WriteProtectedFileIsRefusedWith13) {
  const uid_t user = geteuid() == 0 ? NOBODY : geteuid();
  const std::unique_ptr<TempDir> scratch = scratchDirFor(user);
  if (!scratch) {
    GTEST_SKIP() << "user " << user << " may enter neither $TMPDIR nor /tmp: set TMPDIR to a "
                 << "directory every user may enter";
  }
  const TempDir &bin = *scratch;
  for (Replacer r : replacers()) {
    if (r.target == "save.txt" && !fastClockAvailable()) continue;
    SCOPED_TRACE(r.target);
    const std::string program = bin.file("replacer-of-" + r.target);
    writeFile(program, readFile(r.program));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    r.program = program.c_str();
    TempDir dir;
    prepare(dir, r);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.file("first_res.txt").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.file(r.target).c_str(), 0444), 0);
    const RunResult run = runReplacer(dir, r, user);
    EXPECT_EQ(run.exitStatus, 13) << run.output;
    EXPECT_EQ(run.output.rfind(runtimeErrorPrefix(13), 0), 0u) << run.output;
    EXPECT_EQ(readFile(dir.file(r.target)), r.oldText);
    EXPECT_EQ(statOf(dir.file(r.target)).st_mode & 07777, 0444u);
    EXPECT_FALSE(fileExists(dir.file(r.target + ".tmp")));
  }
}

// The new file keeps the old one's permission bits and owner (0600 stays 0600). Root may write
// a write-protected file in place, so it may replace one too, and the protection stays.
TEST(HostileFiles, ReplacedFileKeepsModeAndOwner) {
  const mode_t modes[] = {0600, 0640, 0444};
  const bool root = geteuid() == 0;
  for (const Replacer &r : replacers()) {
    if (r.target == "save.txt" && !fastClockAvailable()) continue;
    for (const mode_t mode : modes) {
      if (mode == 0444 && !root) continue;
      SCOPED_TRACE(r.target + " mode " + std::to_string(mode));
      TempDir dir;
      prepare(dir, r);
      const std::string path = dir.file(r.target);
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      if (root) {
        ASSERT_EQ(chown(path.c_str(), NOBODY, NOBODY), 0);
      }
      expectSaved(runReplacer(dir, r), r);
      expectReplaced(dir, r);
      const struct stat info = statOf(path);
      EXPECT_EQ(info.st_mode & 07777, mode);
      if (root) {
        EXPECT_EQ(info.st_uid, NOBODY);
        EXPECT_EQ(info.st_gid, NOBODY);
      }
    }
  }
}
