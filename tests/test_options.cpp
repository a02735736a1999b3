// The calls every program answers without touching a file: --help (the usage line, a line per
// option, the manual page), --version (the version of build-info.txt, the record's source) and
// a wrong argument (the usage line, exit status 2). Each runs in a directory holding every file
// of a chain, which must be left byte for byte as it was, with no file added.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ParallelRuns.h"
#include "TestSupport.h"

using namespace testing_support;

namespace {

// The version the build wrote into build-info.txt for the chain driver's record.
std::string builtVersion() {
  const std::string info = readFile(buildTree() + "/build-info.txt");
  const std::string key = "version: ";
  if (info.rfind(key, 0) != 0) return "(no version line)";
  return info.substr(key.size(), info.find('\n') - key.size());
}

std::size_t count(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Program {
  std::string name;
  std::string binary;  // empty where it was not built
  bool mpi;
  std::string usage;
};

}  // namespace

TEST(Options, HelpVersionAndWrongArgumentsChangeNoFile) {
  const std::vector<Program> programs = {
      {"basecheck", BASECHECK_BIN, false, "usage: basecheck"},
      {"resultsort", RESULTSORT_BIN, false, "usage: resultsort"},
      {"seedmake", SEEDMAKE_BIN, false, "usage: seedmake FIRST SECOND"},
      {"stage1", STAGE1_BIN, false, "usage: stage1 [--jobs N] [--plain-index]"},
      {"stage2", STAGE2_BIN, false, "usage: stage2 [--jobs N] [--plain-index]"},
      {"stage1-mpi", STAGE1_MPI_BIN, true, "usage: stage1-mpi [--plain-index]"},
      {"stage2-mpi", STAGE2_MPI_BIN, true, "usage: stage2-mpi [--plain-index]"}};
  enum Answer { HELP, VERSION, USAGE };
  struct Call {
    std::vector<std::string> args;
    int status;
    Answer answer;
  };
  for (const Program &program : programs) {
    if (program.binary.empty()) continue;  // an MPI program where no MPI was found
    std::vector<Call> calls = {
        {{"--help"}, 0, HELP}, {{"--version"}, 0, VERSION}, {{"-h"}, 2, USAGE}};
    // seedmake takes any two arguments as its file names.
    if (program.name != "seedmake") calls.push_back({{"--help", "--version"}, 2, USAGE});
    for (const Call &call : calls) {
      SCOPED_TRACE(program.name + " " + call.args[0] + (call.args.size() > 1 ? " ..." : ""));
      TempDir dir;
      prepareLateStage1(dir);
      writeFile(dir.file("fres.txt"), "1\r\n1765 6430\r\n");
      writeFile(dir.file("save1.txt"), "garbage, untouched\r\n");
      const auto before = treeContents(dir.path());
      const RunResult run =
          program.mpi ? runProgram(MPIRUN_BIN, mpiArgs(2, program.binary, call.args), dir.path())
                      : runProgram(program.binary, call.args, dir.path());
      EXPECT_EQ(run.exitStatus, call.status) << run.output;
      const std::vector<std::string> lines = crlfLines(run.output);
      const std::string firstLine =
          call.answer == VERSION ? program.name + " " + builtVersion() : program.usage;
      EXPECT_EQ(lines.empty() ? "" : lines[0], firstLine) << run.output;
      EXPECT_EQ(count(run.output, firstLine), 1U) << "the job answers once: " << run.output;
      if (call.answer == HELP) {
        for (const char *option : {"  --help ", "  --version "}) {
          EXPECT_EQ(
              std::count_if(lines.begin(), lines.end(),
                            [&](const std::string &line) { return line.rfind(option, 0) == 0; }),
              1)
              << option << " in\n"
              << run.output;
        }
        EXPECT_NE(run.output.find("man " + program.name), std::string::npos) << run.output;
      }
      EXPECT_TRUE(treeContents(dir.path()) == before) << "a file changed";
    }
  }
}
