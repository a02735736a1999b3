// Malformed input files, one table per file type, each run through the real program that
// reads it: what the program must do (its message and endless wait, its run-time error, or its
// line and status), and that every file in the working directory is afterwards byte for byte
// what it was (or, where the run succeeds, what it must write).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"

using namespace testing_support;

namespace {

const std::string RESUME = "3\r\nbab\r\n45000\r\n";
const std::string RESULTS = "1990/7249\r\n2263/8243\r\n";
const std::string BOUND_LIST = "1\r\n1765 6430\r\n";
const std::string OLD_FRES = "2\r\n1 7000\r\n2 7000\r\n";

// Everything in the directory but the end reports, whose digests test_endreport checks.
std::map<std::string, std::string> snapshot(const TempDir &dir) {
  return treeContents(dir.path(), ".end");
}

// What a run must end in: a halt (the line, then the wait), or an exit with a status and a
// first line (for a run-time error, the report's start).
struct Ending {
  bool waits;
  int exitStatus;
  std::string output;
};
Ending halts(const std::string &message) { return {true, -1, message + "\r\n"}; }
Ending stops(int code) { return {false, code, runtimeErrorPrefix(code)}; }
Ending says(int status, const std::string &line) {
  return {false, status, line.empty() ? "" : line + "\r\n"};
}

void expectEnding(const std::string &binary, const std::vector<std::string> &args,
                  const TempDir &dir, const Ending &want) {
  if (want.waits) {
    RunningProgram program(binary, args, dir.path());
    EXPECT_TRUE(program.waitForOutput(want.output, 30000)) << program.output();
    usleep(150000);
    EXPECT_TRUE(program.running()) << "the halt must wait";
    program.kill();
    EXPECT_EQ(program.output(), want.output);
  } else {
    const RunResult run = runProgram(binary, args, dir.path(), "", 30000);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, want.exitStatus) << run.output;
    if (want.output.empty()) {
      EXPECT_EQ(run.output, "");
    } else {
      EXPECT_EQ(run.output.rfind(want.output, 0), 0u) << run.output;
      EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
    }
  }
}

// The ending above, and no file of the directory changed by the run.
void expectEndingChangesNothing(const std::string &binary, const TempDir &dir, const Ending &want) {
  const auto before = snapshot(dir);
  expectEnding(binary, {}, dir, want);
  EXPECT_EQ(snapshot(dir), before);
}

// A stage1 resume and a stage2 seed run, both in one directory with every file of the chain.
void prepareChain(const TempDir &dir) {
  copyExampleBaseWords(dir.path());
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, dir.path()).exitStatus,
            0);
  writeFile(dir.file("save.txt"), RESUME);
  writeFile(dir.file("first_res.txt"), RESULTS);
  writeFile(dir.file("fres.txt"), BOUND_LIST);
}

std::string base(int r) { return exampleBaseWord(r); }

}  // namespace

// Both explorers load the base words first: a bad one halts them before any other file is
// opened for writing, so the result list of a resume is not touched either.
TEST(Malformed, BaseWordFiles) {
  struct Case {
    const char *name;
    int file;             // which basicword file
    std::string content;  // its new content; "" with missing: removed
    bool missing;
    Ending ending;
  };
  std::string last = base(4);
  last[3214] = 'd';
  std::string nul = base(2);
  nul[17] = '\0';
  std::string upperFirst = base(3);
  upperFirst[0] = 'A';
  const std::string withMark = std::string("\xef\xbb\xbf").append(base(1));
  const std::string behindBlanks = std::string("  ").append(base(3));
  const Case cases[] = {
      {"upper-case letter", 3, upperFirst, false, halts("basicword error")},
      {"bad last letter of 3215", 4, last, false, halts("basicword error")},
      {"byte 26 inside", 1, base(1).substr(0, 100) + "\x1a" + base(1).substr(101), false,
       halts("basicword error")},
      {"NUL byte", 2, nul, false, halts("basicword error")},
      {"empty file", 2, "", false, halts("basicword error")},
      {"byte order mark first", 1, withMark, false, halts("basicword error")},
      {"letters behind blanks", 3, behindBlanks, false, halts("basicword error")},
      {"missing fourth file", 4, "", true, stops(2)},
  };
  for (const char *program : {STAGE1_BIN, STAGE2_BIN}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / " + program);
      TempDir dir;
      prepareChain(dir);
      const std::string name = dir.file("basicword" + std::to_string(c.file) + ".txt");
      if (c.missing)
        ::unlink(name.c_str());
      else
        writeFile(name, c.content);
      expectEndingChangesNothing(program, dir, c.ending);
    }
  }
}

// The checkpoints of both explorers. Every case stops during loading, before a save could
// come, so the checkpoint and the other files stay as they were.
TEST(Malformed, Checkpoints) {
  struct Case {
    const char *name;
    const char *program;
    std::string text;
    Ending ending;
  };
  const std::string seed = base(1) + base(2);
  std::string squareAfterSeed =
      "6433\r\n" + seed + seed.substr(6429, 1) + seed.substr(6429, 1) + ".\r\n0\r\n";
  const Case cases[] = {
      {"letters broken by a LF", STAGE1_BIN, "4\r\nab\nab\r\n0\r\n", halts("open error")},
      {"NUL among the letters", STAGE1_BIN, std::string("3\r\nb\0b\r\n0\r\n", 11),
       halts("open error")},
      {"byte 26 among the letters", STAGE1_BIN,
       "3\r\nb\x1a"
       "b\r\n0\r\n",
       halts("open error")},
      {"only CR line ends", STAGE1_BIN, "3\rbab\r45000\r", halts("open error")},
      // a number is read as at most 32 characters: the length reads as 0, no word to search
      {"length of 33 digits", STAGE1_BIN, std::string(32, '0') + "3\r\nbab\r\n45000\r\n",
       stops(201)},
      {"length in hex past 8 digits", STAGE1_BIN, "$100000003\r\nbab\r\n0\r\n", stops(106)},
      {"length with a unit", STAGE1_BIN, "3letters\r\nbab\r\n0\r\n", stops(106)},
      {"elapsed time with a unit", STAGE1_BIN, "3\r\nbab\r\n45000ms\r\n", stops(106)},
      {"elapsed time above 32 bits", STAGE1_BIN, "3\r\nbab\r\n2147483648\r\n", stops(106)},
      {"two open marks", STAGE1_BIN, "3\r\nb..\r\n0\r\n", halts("open error")},
      {"a square right after the seed", STAGE2_BIN, squareAfterSeed, halts("error - square found")},
      {"seed without its open mark", STAGE2_BIN, "6431\r\n" + seed + "\r\n0\r\n",
       halts("open error")},
      {"seed on two lines", STAGE2_BIN, "6431\r\n" + base(1) + "\r\n" + base(2) + ".\r\n0\r\n",
       halts("open error")},
      // no word to search: a normal end would read as a search exhausted
      {"empty save.txt beside a result list", STAGE1_BIN, "", stops(201)},
      {"save.txt of length 0", STAGE1_BIN, "0\r\n\r\n0\r\n", stops(201)},
      {"empty save1.txt", STAGE2_BIN, "", stops(201)},
      {"save1.txt of length 0", STAGE2_BIN, "0\r\n\r\n0\r\n", stops(201)},
      {"binary save1.txt: control bytes, then byte 26", STAGE2_BIN,
       std::string("\x00\x02\x01\x1a"
                   "ELF\x7f",
                   8),
       stops(201)},
      {"a short word before the seed's end", STAGE2_BIN,
       "101\r\n" + base(1).substr(0, 100) + ".\r\n0\r\n", stops(201)},
      {"the seed without an open slot", STAGE2_BIN, "6430\r\n" + seed + "\r\n0\r\n", stops(201)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepareChain(dir);
    writeFile(dir.file(c.program == std::string(STAGE1_BIN) ? "save.txt" : "save1.txt"), c.text);
    expectEndingChangesNothing(c.program, dir, c.ending);
  }
}

// resultsort on result lists beyond those of its own tests: a malformed line is named with
// status 1 and the old bound list is kept; a tolerated form gives the bound list shown.
TEST(Malformed, ResultLists) {
  struct Case {
    const char *name;
    std::string text;
    Ending ending;
    std::string fres;  // "" : the old bound list stays
  };
  const std::string at = "first_res.txt: line ";
  const Case cases[] = {
      {"a line torn by a full disk, then appended to", "5/6\r\n2263/82432263/8243\r\n",
       says(1, at + "2: invalid number \"82432263/8243\" after '/'"), ""},
      {"NUL after the number", std::string("5/6\0\r\n", 6),
       says(1, at + "1: invalid number \"6" + std::string(1, '\0') + "\" after '/'"), ""},
      {"slash alone", "/\r\n", says(1, at + "1: invalid number \"\" before '/'"), ""},
      {"sign after a hex prefix", "$-5/6\r\n", says(1, at + "1: invalid number \"$-5\" before '/'"),
       ""},
      {"blank between sign and digits", "- 5/6\r\n",
       says(1, at + "1: invalid number \"- 5\" before '/'"), ""},
      {"nine hex digits", "5/x100000000\r\n",
       says(1, at + "1: invalid number \"x100000000\" after '/'"), ""},
      {"below 32 bits", "-2147483649/6\r\n",
       says(1, at + "1: invalid number \"-2147483649\" before '/'"), ""},
      {"bad line after the byte 26",
       "5/6\r\n\x1a"
       "junk\r\n",
       says(0, ""), "1\r\n5 6\r\n"},
      {"LF line ends", "7/8\n5/6\n", says(0, ""), "2\r\n5 6\r\n7 8\r\n"},
      {"a stray CR inside", "5/\r6\r\n", says(0, ""), "1\r\n5 6\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("first_res.txt"), c.text);
    writeFile(dir.file("fres.txt"), OLD_FRES);
    auto want = snapshot(dir);
    expectEnding(RESULTSORT_BIN, {}, dir, c.ending);
    if (!c.fres.empty()) want["fres.txt"] = c.fres;
    EXPECT_EQ(snapshot(dir), want);
  }
}

// stage2 reads the bound list before it opens anything else: each stop leaves every file.
TEST(Malformed, BoundLists) {
  struct Case {
    const char *name;
    std::string text;
    Ending ending;
  };
  const Case cases[] = {
      {"count with a unit", "1pair\r\n1765 6430\r\n", stops(106)},
      {"pair with a comma", "1\r\n1765, 6430\r\n", stops(106)},
      {"count of 33 digits: 32 zeros are the count", std::string(32, '0') + "1\r\n1765 6430\r\n",
       says(0, "")},
      {"a header line", "x y\r\n1765 6430\r\n", stops(106)},
      {"the result list itself", RESULTS, stops(106)},
      {"empty file: no pair", "", says(0, "")},
      {"blanks only: no pair", " \r\n\t\r\n", says(0, "")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepareChain(dir);
    writeFile(dir.file("fres.txt"), c.text);
    expectEndingChangesNothing(STAGE2_BIN, dir, c.ending);
  }
}

// seedmake copies what it reads; a source that cannot be read stops it before "save1.txt" is
// touched, and a source that is no base word gives a seed that stage2 refuses at loading.
TEST(Malformed, SeedmakeSources) {
  struct Case {
    const char *name;
    std::string second;  // content of the second source; "/" : a directory
    Ending seedmake;
    Ending stage2;  // when seedmake succeeds
  };
  std::string upper = base(2);
  upper[4] = 'C';
  const Case cases[] = {
      {"a directory", "/", stops(21), {}},
      {"an empty file", "", says(0, ""), halts("open error")},
      {"3000 letters", base(2).substr(0, 3000), says(0, ""), halts("open error")},
      {"letters on two lines", base(2).substr(0, 1000) + "\r\n" + base(2).substr(1000), says(0, ""),
       halts("open error")},
      {"an upper-case letter", upper, says(0, ""), halts("open error")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepareChain(dir);
    const std::string old = "6431\r\n" + base(3) + base(4) + ".\r\n7\r\n";
    writeFile(dir.file("save1.txt"), old);
    if (c.second == "/") {
      ASSERT_EQ(mkdir(dir.file("second").c_str(), 0755), 0);
    } else {
      writeFile(dir.file("second"), c.second);
    }
    auto want = snapshot(dir);
    expectEnding(SEEDMAKE_BIN, {"basicword1.txt", "second"}, dir, c.seedmake);
    if (c.seedmake.exitStatus != 0) {
      EXPECT_EQ(snapshot(dir), want);
      continue;
    }
    std::string copied = c.second.substr(0, 3215);
    copied.resize(3215, '\x1a');
    want["save1.txt"] = "6431\r\n" + base(1) + copied + ".\r\n0\r\n";
    EXPECT_EQ(snapshot(dir), want);
    expectEnding(STAGE2_BIN, {}, dir, c.stage2);
    EXPECT_EQ(snapshot(dir), want);
  }
}

// A FIFO or a directory in place of a file that a program opens by name: the run-time error
// report at once (29 for a FIFO, 21 for a directory), never a wait for the FIFO's other end and
// never a FIFO read as an empty file (an empty "fres.txt" would be a bound list with no pair).
// Every regular file is left as it was.
TEST(Malformed, FilesThatAreNotRegular) {
  struct Case {
    const char *program;
    std::vector<std::string> args;
    const char *name;  // the file replaced
    bool directory;    // a directory in its place, else a FIFO
    bool freshStart;   // stage1 from the fresh start (it empties the result list)
  };
  const std::vector<std::string> seedArgs = {"basicword1.txt", "basicword2.txt"};
  const Case cases[] = {
      {BASECHECK_BIN, {}, "basicword1.txt", false, false},
      {STAGE1_BIN, {}, "basicword4.txt", false, false},
      {STAGE1_BIN, {}, "save.txt", false, false},
      {STAGE1_BIN, {}, "save.txt", true, false},
      {STAGE1_BIN, {}, "first_res.txt", false, false},
      {STAGE1_BIN, {}, "first_res.txt", false, true},
      {STAGE2_BIN, {}, "fres.txt", false, false},
      {STAGE2_BIN, {}, "first_res.txt", false, false},
      {STAGE2_BIN, {}, "save1.txt", false, false},
      {RESULTSORT_BIN, {}, "first_res.txt", false, false},
      {RESULTSORT_BIN, {}, "fres.txt", false, false},
      {RESULTSORT_BIN, {}, "fres.txt", true, false},
      {SEEDMAKE_BIN, seedArgs, "basicword2.txt", false, false},
      {SEEDMAKE_BIN, seedArgs, "save1.txt", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.directory ? " (directory) / " : " (FIFO) / ") +
                 c.program);
    TempDir dir;
    prepareChain(dir);
    if (c.freshStart) writeFile(dir.file("save.txt"), FRESH_START);
    const std::string path = dir.file(c.name);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(c.directory ? mkdir(path.c_str(), 0755) : mkfifo(path.c_str(), 0644), 0);
    const auto before = snapshot(dir);
    const int code = c.directory ? 21 : 29;
    const RunResult run = runProgram(c.program, c.args, dir.path(), "", 1000);
    EXPECT_FALSE(run.timedOut) << "no report within a second";
    EXPECT_EQ(run.exitStatus, code) << run.output;
    EXPECT_EQ(run.output.rfind(runtimeErrorPrefix(code), 0), 0u) << run.output;
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_FALSE(fileExists(path + ".tmp"));
  }
}
