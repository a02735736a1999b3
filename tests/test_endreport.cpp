// The end report "<program>.end": what each program read and wrote, with the digests of the
// bytes as it saw them; left by every normal end and by no stop. And the line on standard
// error that names the file of a run-time error and the system's reason.
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"
#include "files/ReadDigest.h"
#include "files/TextFile.h"
#include "parallel/TaskState.h"

using namespace testing_support;

namespace {

// Runs the real programs in fresh temporary directories and checks what each leaves behind: the
// end report, the exit status and the text on both output streams. Most tests loop over a table
// whose rows pair a function that fills the directory with the command to run in it. Expected
// digests are computed from the files themselves, so they must be taken while those files still
// hold the bytes the program read. One test works in this process instead, opening files through
// the library and looking at its record of reads.
const std::vector<std::string> BASE_WORDS = {"basicword1.txt", "basicword2.txt", "basicword3.txt",
                                             "basicword4.txt"};
// The first and last lines are the same pair, so the list holds a duplicate. stage2's rows have
// this file in the directory too, yet expect it neither among the reads nor among the writes.
const std::string SOME_RESULTS = "1990/7249\r\n2263/8243\r\n1990/7249\r\n";

// The order counts, because reports are compared as text: the four base words come first, then
// `more` as given. With {"fres.txt", "save1.txt"} the result is six names ending in those two.
std::vector<std::string> withBaseWords(std::vector<std::string> more) {
  std::vector<std::string> names = BASE_WORDS;
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

// A seed of base words 1 and 2 under the empty bound list: stage2 ends at once.
void prepareTinySecondStage(const TempDir &dir) {
  // The base words must be there before seedmake runs, since it reads two of them to make the
  // save1.txt that stage2 starts from. A failed ASSERT leaves only this function, not the test
  // that called it.
  copyExampleBaseWords(dir.path());
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, dir.path()).exitStatus,
            0);
  writeFile(dir.file("fres.txt"), "0\r\n");
  writeFile(dir.file("first_res.txt"), SOME_RESULTS);
}

// "steps N\n" or "steps unknown\n".
bool isStepsLine(const std::string &line) {
  const std::string prefix = "steps ";
  // The prefix has 6 characters, so the minimum of 8 asks for at least one character of count
  // before the newline. Without it "steps \n" would pass, as an empty count has no character that
  // is not a digit.
  if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 2 || line.back() != '\n')
    return false;
  // For "steps 42\n", 9 characters long, this takes 2 characters from position 6: "42". Text after
  // a first line would leave a newline inside the count, which is no digit, so exactly one line is
  // accepted.
  const std::string count = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  return count == "unknown" || count.find_first_not_of("0123456789") == std::string::npos;
}

// One program run that must end normally. The command is a function so that it is built only after
// the row's transport is known to be there.
struct EndCase {
  std::string what;
  std::function<void(const TempDir &)> prepare;
  std::function<Command()> command;
  // Not derived from the binary: the MPI rows expect the plain names stage1 and stage2 here.
  std::string program;  // the report's program line and file name
  // In the order the report must list them, which for seedmake is the order of its arguments.
  std::vector<std::string> reads;
  // The stage1 rows name only the result list, although a save during the run may replace
  // save.txt. An empty list means the report must have no such lines.
  std::vector<std::string> wrote;
  // The default lets rows that need no MPI leave the field out.
  Transport transport = Transport::Threads;
};

std::vector<EndCase> endCases() {
  return {
      {"basecheck",
       [](const TempDir &dir) { copyExampleBaseWords(dir.path()); },
       [] {
         return Command{BASECHECK_BIN, {}};
       },
       "basecheck",
       BASE_WORDS,
       {}},
      {"stage1 from a late checkpoint",
       prepareLateStage1,
       [] {
         return Command{STAGE1_BIN, {}};
       },
       "stage1",
       withBaseWords({"save.txt"}),
       {"first_res.txt"}},
      {"resultsort",
       [](const TempDir &dir) { writeFile(dir.file("first_res.txt"), SOME_RESULTS); },
       [] {
         return Command{RESULTSORT_BIN, {}};
       },
       "resultsort",
       {"first_res.txt"},
       {"fres.txt"}},
      {"seedmake",
       [](const TempDir &dir) { copyExampleBaseWords(dir.path()); },
       [] {
         // Word 3 before word 2 on purpose: the expected reads below have the same order, so a
         // report sorted by name would fail.
         return Command{SEEDMAKE_BIN, {"basicword3.txt", "basicword2.txt"}};
       },
       "seedmake",
       {"basicword3.txt", "basicword2.txt"},
       {"save1.txt"}},
      {"stage2 on the empty bound list",
       prepareTinySecondStage,
       [] {
         return Command{STAGE2_BIN, {}};
       },
       "stage2",
       withBaseWords({"fres.txt", "save1.txt"}),
       {}},
      {"stage1 --jobs 2",
       prepareLateStage1,
       [] { return parallelCommand(Transport::Threads, 1, 2); },
       "stage1",
       withBaseWords({"save.txt"}),
       {"first_res.txt"}},
      {"stage1-mpi on 2 ranks",
       prepareLateStage1,
       [] { return parallelCommand(Transport::Mpi, 1, 2); },
       "stage1",
       withBaseWords({"save.txt"}),
       {"first_res.txt"},
       Transport::Mpi},
      {"stage2-mpi on 2 ranks",
       prepareTinySecondStage,
       [] { return parallelCommand(Transport::Mpi, 2, 2); },
       "stage2",
       withBaseWords({"fres.txt", "save1.txt"}),
       {},
       Transport::Mpi},
  };
}

}  // namespace

TEST(EndReport, EveryProgramListsTheDigestsOfWhatItReadAndWrote) {
  for (const EndCase &c : endCases()) {
    SCOPED_TRACE(c.what);
    // Passes over this row only; a GTEST_SKIP here would also drop the rows after it.
    if (!transportMissing(c.transport).empty()) continue;
    TempDir dir;
    c.prepare(dir);
    // A leftover report is planted so that a program which wrote none, or added to the old one,
    // fails the comparison below.
    writeFile(dir.file(c.program + ".end"), "program stale\n");
    // The inputs as they are before the run: a save during it replaces the checkpoint.
    const std::string reads = endReportLines(dir, "read", c.reads);
    const Command command = c.command();
    const RunResult run = runProgram(command.first, command.second, dir.path(), "", 300000);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // an explorer's report ends with the steps of its search (their count: test_stepcount.cpp)
    const std::string report = readFile(dir.file(c.program + ".end"));
    const std::string listed =
        "program " + c.program + "\n" + reads + endReportLines(dir, "wrote", c.wrote);
    // Decided by the report's name, so the MPI rows count as explorers as well.
    const bool explorer = c.program == "stage1" || c.program == "stage2";
    EXPECT_EQ(report.substr(0, listed.size()), listed);
    if (explorer) {
      EXPECT_TRUE(isStepsLine(report.substr(listed.size()))) << report;
    } else {
      // The other programs search nothing, so their report must end with the listed lines and have
      // no steps line.
      EXPECT_EQ(report, listed);
    }
    EXPECT_FALSE(somethingAt(dir.file(c.program + ".end.tmp")));
  }
}

// The digest is of the whole file, though the programs read 3215 bytes of it and a byte 26
// ends its text for them.
TEST(EndReport, BaseWordsWithTrailingTextAreDigestedWhole) {
  const std::vector<std::pair<std::string, Command>> programs = {
      {"basecheck", {BASECHECK_BIN, {}}},
      {"seedmake", {SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}}}};
  for (const auto &[program, command] : programs) {
    SCOPED_TRACE(program);
    TempDir dir;
    copyExampleBaseWords(dir.path());
    // The escape \x1a ends at the space after it. A hex digit directly behind it would be taken
    // into the escape and change the byte.
    writeFile(dir.file("basicword1.txt"),
              exampleBaseWord(1) + "\r\nnotes after the word\x1a and after the end mark\r\n");
    const RunResult run = runProgram(command.first, command.second, dir.path());
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string report = readFile(dir.file(program + ".end"));
    // Only this line is looked for, since the two programs read different sets of base words. The
    // leading "read " and the closing newline make the whole digest count.
    EXPECT_NE(report.find("read basicword1.txt " + fileDigest(dir.file("basicword1.txt")) + "\n"),
              std::string::npos)
        << report;
  }
}

// One read line per distinct digest of a name, in the order read; the same bytes read again
// add none, and an unlisted read adds nothing.
TEST(EndReport, ANameReadAgainIsListedOncePerDistinctDigest) {
  TempDir dir;
  const std::string name = dir.file("again.txt");
  words::TextFile file;
  // Replaces the file's content, then opens it, reads a single character and closes it. The
  // digests expected below are of the full content, so they can't come from the character read
  // alone.
  const auto readPartly = [&](const std::string &bytes, words::Listing listing) {
    writeFile(name, bytes);
    words::openRead(file, name, words::Links::Follow, listing);
    (void)words::readChar(file);
    words::closeFile(file);
  };
  readPartly("first content", words::Listing::Listed);
  readPartly("first content", words::Listing::Listed);
  readPartly("second content", words::Listing::Listed);
  readPartly("third content", words::Listing::Unlisted);
  std::vector<std::string> digests;
  // The record may also hold reads of other files, so it is filtered by this test's own path. Of
  // the four reads two remain: the repeated first content adds nothing and the third was unlisted.
  for (const words::ReadRecord &r : words::recordedReads()) {
    if (r.name == name) digests.push_back(r.sha256);
  }
  // By now again.txt holds the third content, so the earlier contents are written to files of
  // their own to get their digests.
  writeFile(dir.file("first"), "first content");
  writeFile(dir.file("second"), "second content");
  EXPECT_EQ(digests, (std::vector<std::string>{fileDigest(dir.file("first")),
                                               fileDigest(dir.file("second"))}));
}

// A run that stops, by a run-time error or killed, leaves no report, not even an earlier one.
TEST(EndReport, ARunThatStopsLeavesNone) {
  struct StopCase {
    std::string what;
    std::string program;
    std::function<void(const TempDir &)> prepare;
    std::function<Command()> command;
    // Chooses how the run stops: killed from outside while it searches, or ended by itself with
    // error 2 because an input file is missing.
    bool killed;
  };
  const std::vector<StopCase> cases = {
      {"stage1 without save.txt", "stage1",
       [](const TempDir &dir) { copyExampleBaseWords(dir.path()); },
       [] {
         return Command{STAGE1_BIN, {}};
       },
       false},
      {"resultsort without first_res.txt", "resultsort", [](const TempDir &) {},
       [] {
         return Command{RESULTSORT_BIN, {}};
       },
       false},
      {"stage1 killed", "stage1",
       [](const TempDir &dir) {
         copyExampleBaseWords(dir.path());
         writeFile(dir.file("save.txt"), FRESH_START);
       },
       [] {
         return Command{STAGE1_BIN, {}};
       },
       true},
      {"stage1 --jobs 2 killed", "stage1",
       [](const TempDir &dir) {
         copyExampleBaseWords(dir.path());
         writeFile(dir.file("save.txt"), FRESH_START);
       },
       [] { return parallelCommand(Transport::Threads, 1, 2); }, true},
  };
  for (const StopCase &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir);
    // An earlier report with the right program line stands there beforehand, so its absence at the
    // end shows that the run itself removed it.
    writeFile(dir.file(c.program + ".end"), "program " + c.program + "\n");
    const Command command = c.command();
    if (c.killed) {
      RunningProgram running(command.first, command.second, dir.path());
      // The preparation makes no first_res.txt, so its appearance shows that the program is at
      // work. A kill before that could find the planted report still in place.
      ASSERT_TRUE(eventually([&] { return somethingAt(dir.file("first_res.txt")); }, 20000));
      usleep(300000);
      running.kill();
    } else {
      const RunResult run = runProgram(command.first, command.second, dir.path());
      // Searching backwards from position 0 can match only at the start, so this asks that the
      // output begin with the prefix.
      EXPECT_EQ(run.output.rfind(runtimeErrorPrefix(2), 0), 0u) << run.output;
      EXPECT_EQ(run.exitStatus, 2);
    }
    EXPECT_FALSE(somethingAt(dir.file(c.program + ".end")));
  }
}

// Beside the report line, unchanged on standard output, one line on standard error names the
// file that failed and why.
TEST(RuntimeErrorNames, TheFileAndTheReasonOnStandardError) {
  struct NamedCase {
    std::string what;
    std::function<void(const TempDir &)> prepare;
    Command command;
    int code;
    std::string errors;
  };
  // Wraps a preparation so that one file is removed after it is complete, leaving that file as the
  // only difference from a working directory. Both arguments are captured by value because the
  // returned function outlives this call.
  const auto withoutFile = [](std::function<void(const TempDir &)> prepare, std::string name) {
    return [prepare, name](const TempDir &dir) {
      prepare(dir);
      ::unlink(dir.file(name).c_str());
    };
  };
  const std::vector<NamedCase> cases = {
      {"stage1, a base word missing",
       withoutFile(prepareLateStage1, "basicword3.txt"),
       {STAGE1_BIN, {}},
       2,
       "basicword3.txt: No such file or directory\n"},
      {"stage1, save.txt missing",
       withoutFile(prepareLateStage1, "save.txt"),
       {STAGE1_BIN, {}},
       2,
       "save.txt: No such file or directory\n"},
      {"stage2, first_res.txt missing",
       withoutFile(prepareTinySecondStage, "first_res.txt"),
       {STAGE2_BIN, {}},
       2,
       "first_res.txt: No such file or directory\n"},
      {"stage2, fres.txt missing",
       withoutFile(prepareTinySecondStage, "fres.txt"),
       {STAGE2_BIN, {}},
       2,
       "fres.txt: No such file or directory\n"},
      {"resultsort, first_res.txt missing",
       [](const TempDir &) {},
       {RESULTSORT_BIN, {}},
       2,
       "first_res.txt: No such file or directory\n"},
      {"seedmake, a source missing",
       [](const TempDir &dir) { copyExampleBaseWords(dir.path()); },
       {SEEDMAKE_BIN, {"basicword1.txt", "nothing.txt"}},
       2,
       "nothing.txt: No such file or directory\n"},
      {"stage1, a checkpoint length that is no number",
       [](const TempDir &dir) {
         prepareLateStage1(dir);
         writeFile(dir.file("save.txt"), "12abc\r\nb.\r\n0\r\n");
       },
       {STAGE1_BIN, {}},
       106,
       "save.txt: not a valid integer\n"},
  };
  for (const NamedCase &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir);
    const RunResult run = runProgramWithErrors(c.command.first, c.command.second, dir.path());
    EXPECT_EQ(run.exitStatus, c.code);
    EXPECT_EQ(run.output.rfind(runtimeErrorPrefix(c.code), 0), 0u) << run.output;
    // The first newline must be the last character. Empty output would pass this line, npos being
    // equal to size() - 1 then, but it fails the prefix check above.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line on stdout";
    EXPECT_EQ(run.errors, c.errors);
  }
}

// A file held by another program (its share mode, 11) is named with the place it was refused
// at; a parallel search's own files (its state, its task files, the state's temporary file)
// add that another run, perhaps on another host, may hold them. Every refusal is at once.
TEST(RuntimeErrorNames, HeldFilesAreNamed) {
  const std::string held = "held by another program (Resource temporarily unavailable)";
  const std::string heldByRun = held + "; " + words::HELD_BY_ANOTHER_RUN;
  // A directory as a stopped parallel run leaves it: the checkpoint, a task state and one empty
  // task file, so that the next run resumes and opens each of them.
  const auto resumable = [](const TempDir &dir) {
    prepareLateStage1(dir);
    writeFile(dir.file("save.txt.jobs"), lateOpenTaskState(0));
    ::mkdir(dir.file("first_res.parts").c_str(), 0777);
    writeFile(dir.file("first_res.parts/0.txt"), "");
  };
  const struct {
    const char *what;
    std::function<void(const TempDir &)> prepare;
    std::string heldFile;
    Command command;
    std::uint32_t place;
    std::string line;
  } cases[] = {
      {"resultsort reads the result list",
       [](const TempDir &dir) { writeFile(dir.file("first_res.txt"), SOME_RESULTS); },
       "first_res.txt",
       {RESULTSORT_BIN, {}},
       words::PLACE_OPEN_READ,
       "first_res.txt: " + held},
      {"stage1 appends to the result list",
       prepareLateStage1,
       "first_res.txt",
       {STAGE1_BIN, {}},
       words::PLACE_OPEN_APPEND,
       "first_res.txt: " + held},
      {"a resume reads the state",
       resumable,
       "save.txt.jobs",
       {STAGE1_BIN, jobsArgs(2)},
       words::PLACE_OPEN_READ,
       "save.txt.jobs: " + heldByRun},
      {"a resume checks a task file",
       resumable,
       "first_res.parts/0.txt",
       {STAGE1_BIN, jobsArgs(2)},
       words::PLACE_OPEN_READ,
       "first_res.parts/0.txt: " + heldByRun},
      {"a start replaces the state",
       prepareLateStage1,
       "save.txt.jobs.tmp",
       {STAGE1_BIN, jobsArgs(2)},
       words::PLACE_OPEN_REPLACE,
       "save.txt.jobs.tmp: " + heldByRun},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir);
    // A lock needs a file to sit on. The state's temporary file, for one, is not made by its row's
    // preparation.
    if (!fileExists(dir.file(c.heldFile))) writeFile(dir.file(c.heldFile), "");
    const std::string before = readFile(dir.file(c.heldFile));
    // An flock lock belongs to this open of the file, so the program's own open conflicts with it
    // although the test started the program. Close-on-exec keeps the descriptor from being
    // inherited.
    const int holder = ::open(dir.file(c.heldFile).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes the test fail at once, rather than hang, should the lock already be taken.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const RunResult run = runProgramWithErrors(c.command.first, c.command.second, dir.path());
    ::close(holder);
    EXPECT_EQ(run.exitStatus, EAGAIN);
    // The whole of standard output is compared, place included, so a refusal at another open of
    // the same file would show. This line ends with "\r\n", the one on standard error with "\n"
    // alone.
    EXPECT_EQ(run.output, words::runtimeErrorLine(EAGAIN, c.place) + "\r\n");
    EXPECT_EQ(run.errors, c.line + "\n");
    EXPECT_EQ(readFile(dir.file(c.heldFile)), before) << "the held file is left as it was";
    const std::string program = c.command.first.substr(c.command.first.rfind('/') + 1);
    EXPECT_FALSE(somethingAt(dir.file(program + ".end"))) << "no end report";
  }
}

// A parallel run resumed from its state lists the state file as it read it (the state is gone
// by the end), and not the checkpoint it no longer needs.
TEST(EndReport, AResumedParallelRunListsItsState) {
  TempDir dir;
  prepareLateStage1(dir);
  {
    RunningProgram first(STAGE1_BIN, jobsArgs(2), dir.path());
    ASSERT_TRUE(eventually([&] { return somethingAt(dir.file("save.txt.jobs")); }, 20000));
    first.kill();
  }
  // Without a state there is nothing to resume, and the second run would not be the case tested
  // here.
  if (!somethingAt(dir.file("save.txt.jobs")))
    GTEST_SKIP() << "the first run ended before its kill";
  // Taken before the second run, which removes the state by its end.
  const std::string state = fileDigest(dir.file("save.txt.jobs"));
  const RunResult run = runProgram(STAGE1_BIN, jobsArgs(2), dir.path(), "", 300000);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_FALSE(somethingAt(dir.file("save.txt.jobs")));
  // The exact text also shows that save.txt is absent from the reads, although it is still in the
  // directory when the run resumes.
  EXPECT_EQ(readFile(dir.file("stage1.end")),
            "program stage1\n" + endReportLines(dir, "read", BASE_WORDS) + "read save.txt.jobs " +
                state + "\n" + endReportLines(dir, "wrote", {"first_res.txt"}) +
                "steps unknown\n");  // the late checkpoint came without its count
}
