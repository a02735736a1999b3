// The defaults and fixed figures that the manual pages, the programs' --help and the driver's
// header state, against the values the code holds. Each statement is a row of one table: where
// it stands, a pattern whose groups are the stated value, and the code's value, taken from a
// constant compiled in here or from the one definition in the source that the program runs
// with. A second test finds every "default" in the pages and help texts and asks that a row of
// the table (or a phrase that is about something else, named with its reason) covers it, so a
// default stated anew cannot go unchecked, and a default changed in the code but not in the
// page fails the first test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ResultList.h"
#include "Stage1Rules.h"
#include "Stage2Rules.h"
#include "TestSupport.h"
#include "engine/CheckpointClock.h"
#include "engine/ExplorerOptions.h"

using namespace testing_support;

namespace {

const std::string SOURCE = SOURCE_DIR;

// A text that documents something: a file of the sources, or what a program prints to --help.
struct Text {
  std::string name;  // "man/stage1.1", "tools/run-chain" or "stage1 --help"
  std::string body;
};

Text sourceText(const std::string &path) { return {path, readFile(SOURCE + "/" + path)}; }

// The driver's header comment: the script's lines up to its first command.
Text driverHeader() {
  Text t = sourceText("tools/run-chain");
  t.body = t.body.substr(0, t.body.find("\nset -uo pipefail\n"));
  return t;
}

Text helpText(const std::string &program, const std::string &binary) {
  const RunResult run = runProgram(binary, {"--help"}, "/");
  EXPECT_EQ(run.exitStatus, 0) << program << " --help";
  return {program + " --help", run.output};
}

// The first group of `pattern` in a file of the sources: a definition the code runs with, for
// a value that no header exposes (a shell default, a constant private to its source file).
std::string definedIn(const std::string &path, const std::string &pattern) {
  const std::string text = readFile(SOURCE + "/" + path);
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) {
    ADD_FAILURE() << path << " has no definition matching " << pattern;
    return "(not found)";
  }
  return m[1].str();
}

std::string number(long long value) { return std::to_string(value); }

// One statement: in every text whose name is `where`, each match of `pattern` (its groups
// joined by ",") must be `code()`, and there must be at least one match.
struct Statement {
  std::string where;
  std::string pattern;
  std::function<std::string()> code;
};

// A use of the word "default" that states no value of ours, with the reason.
struct OtherDefault {
  std::string where;
  std::string phrase;
  const char *reason;
};

std::string runChainDefault(const std::string &variable) {
  return definedIn("tools/run-chain", "\\$\\{" + variable + ":-([^}]+)\\}");
}

std::string threadsDefault() {
  return runChainDefault("RUN_CHAIN_THREADS") == "$(nproc)" ? "the machine's cores" : "?";
}

std::string seedsAtOnce() { return definedIn("tools/run-chain", "\nSEEDS_AT_ONCE=([0-9]+)\n"); }

std::string seedsWithoutThreads() {
  // RUN_CHAIN_THREADS=0: the seeds run at once, one core each
  return definedIn("tools/run-chain", "seeds_at_once=\\$\\{RUN_CHAIN_JOBS:-(\\$\\(nproc\\))\\}") ==
                 "$(nproc)"
             ? "the machine's cores"
             : "?";
}

std::string staleDefault() {
  return definedIn("tools/chain/status.sh", "\\$\\{RUN_CHAIN_STALE:-([0-9]+)\\}");
}

std::string aliveDefault() {
  return definedIn("tools/chain/status.sh", "\\$\\{RUN_CHAIN_ALIVE:-([0-9]+)\\}");
}

std::string heartbeatSeconds() {
  return definedIn("tools/run-chain", "\nHEARTBEAT_SECONDS=([0-9]+)\n");
}

std::string theSeeds() {
  const auto count = std::size(words::STANDING_SEEDS);
  return count == 8 ? "the eight" : "the " + std::to_string(count);
}

std::string mpiPause(const char *name) {
  return definedIn("core/parallel/MpiTransport.cpp",
                   std::string("constexpr std::uint32_t ") + name + " = ([0-9]+);");
}

std::string recheckSplitDepths() {
  return definedIn("recheck/Recheck.h", "int splitFirst = ([0-9]+);") + "," +
         definedIn("recheck/Recheck.h", "int splitSecond = ([0-9]+);");
}

std::string recheckJobs() {
  return definedIn("recheck/main.cpp", "options\\.jobs = .*(hardware_concurrency)") ==
                 "hardware_concurrency"
             ? "every core"
             : "?";
}

std::string saveSeconds() { return number(words::SAVE_INTERVAL_MS / 1000); }

const std::vector<Statement> &statements() {
  using namespace words;
  static const std::vector<Statement> table = {
      // the chain driver: its manual, the header of the script
      {"man/run-chain.1", "\\.B RUN_CHAIN_POLL\n[^\n]*\\(default ([0-9.]+)\\)",
       [] { return runChainDefault("RUN_CHAIN_POLL"); }},
      {"tools/run-chain", "RUN_CHAIN_POLL how often[^(]*\\(default ([0-9.]+)\\)",
       [] { return runChainDefault("RUN_CHAIN_POLL"); }},
      {"man/run-chain.1", "\\.B RUN_CHAIN_NOTE\n[^\n]*\\(default ([0-9]+)",
       [] { return runChainDefault("RUN_CHAIN_NOTE"); }},
      {"man/run-chain.1", "every RUN_CHAIN_NOTE seconds \\(default ([0-9]+)",
       [] { return runChainDefault("RUN_CHAIN_NOTE"); }},
      {"tools/run-chain", "every RUN_CHAIN_NOTE seconds\n# \\(default ([0-9]+)",
       [] { return runChainDefault("RUN_CHAIN_NOTE"); }},
      {"man/run-chain.1", "\\.B RUN_CHAIN_STALE\n[^\n]*\\(default ([0-9]+)\\)", staleDefault},
      {"man/run-chain.1", "more than ([0-9]+) s \\(RUN_CHAIN_STALE\\)", staleDefault},
      {"tools/run-chain", "RUN_CHAIN_STALE the age[^(]*\\(default ([0-9]+)\\)", staleDefault},
      {"man/run-chain.1", "\\.B RUN_CHAIN_ALIVE\n[^\n]*\\(default ([0-9]+)\\)", aliveDefault},
      {"man/run-chain.1", "at most ([0-9]+) s ago \\(RUN_CHAIN_ALIVE\\)", aliveDefault},
      {"tools/run-chain", "RUN_CHAIN_ALIVE the age[^(]*\\(default ([0-9]+)\\)", aliveDefault},
      {"man/run-chain.1", "touches DIR/\\.chain/NAME\\.running every ([0-9]+) s while",
       heartbeatSeconds},
      {"man/run-chain.1", "touches DIR/\\.chain/NAME\\.running every ([0-9]+) s\\)",
       heartbeatSeconds},
      {"man/run-chain.1", "the watcher's heartbeat, refreshed every ([0-9]+) s", heartbeatSeconds},
      {"man/run-chain.1", "\\.B RUN_CHAIN_JOBS\n[^\n]*\\(default ([0-9]+);", seedsAtOnce},
      {"man/run-chain.1", "the seeds RUN_CHAIN_JOBS at a time \\(default ([0-9]+)\\)", seedsAtOnce},
      {"tools/run-chain", "the seeds RUN_CHAIN_JOBS at a time \\(default ([0-9]+)\\)", seedsAtOnce},
      {"tools/run-chain", "SEEDS = RUN_CHAIN_JOBS,\n# default (SEEDS_AT_ONCE) below",
       [] {
         return definedIn("tools/run-chain",
                          "seeds_at_once=\\$\\{RUN_CHAIN_JOBS:-\\$(SEEDS_AT_ONCE)\\}");
       }},
      {"man/run-chain.1", "with RUN_CHAIN_THREADS=0 (the machine's cores)\\)", seedsWithoutThreads},
      {"man/run-chain.1", "RUN_CHAIN_JOBS seeds at a time, default (every core)\\)",
       [] { return seedsWithoutThreads() == "the machine's cores" ? "every core" : "?"; }},
      {"tools/run-chain", "RUN_CHAIN_JOBS seeds at a time \\(default (the machine's cores)\\)",
       seedsWithoutThreads},
      {"man/run-chain.1", "\\.B RUN_CHAIN_THREADS\n[^\n]*\\(default (the machine's cores);",
       threadsDefault},
      {"tools/run-chain", "T = RUN_CHAIN_THREADS, default (the machine's cores)", threadsDefault},
      {"man/run-chain.1", "in the order given \\(default (the eight)\\)", theSeeds},
      {"man/run-chain.1", "it is replaced every ([0-9]+) s", saveSeconds},
      // the MPI programs' coordinator
      {"man/stage1-mpi.1", "looks for messages every ([0-9]+) \\\\\\(mcs \\(every",
       [] { return mpiPause("BUSY_POLL_PAUSE_US"); }},
      {"man/stage1-mpi.1", "\\(every ([0-9]+) \\\\\\(mcs while a worker waits",
       [] { return mpiPause("POLL_PAUSE_US"); }},
      {"man/stage2-mpi.1", "looks for messages every ([0-9]+) \\\\\\(mcs \\(every",
       [] { return mpiPause("BUSY_POLL_PAUSE_US"); }},
      {"man/stage2-mpi.1", "\\(every ([0-9]+) \\\\\\(mcs while a worker waits",
       [] { return mpiPause("POLL_PAUSE_US"); }},
      // the explorers' options and limits
      {"stage1 --help", "worker threads \\(1 to ([0-9]+)\\)", [] { return number(MAX_JOBS); }},
      {"stage2 --help", "worker threads \\(1 to ([0-9]+)\\)", [] { return number(MAX_JOBS); }},
      {"man/stage1.1", "N from 1 to ([0-9]+) in plain decimal", [] { return number(MAX_JOBS); }},
      {"man/stage2.1", "N from 1 to ([0-9]+) in plain decimal", [] { return number(MAX_JOBS); }},
      {"man/stage1.1", "(?:Every|every) ([0-9]+) seconds", saveSeconds},
      {"man/stage2.1", "every ([0-9]+) seconds", saveSeconds},
      {"man/stage1-mpi.1", "every ([0-9]+) seconds", saveSeconds},
      {"man/stage2-mpi.1", "every ([0-9]+) seconds", saveSeconds},
      {"man/stage1-mpi.1", "saved at most ([0-9]+) seconds before", saveSeconds},
      {"man/stage2-mpi.1", "saved at most ([0-9]+) seconds before", saveSeconds},
      {"man/stage1.1", "word longer than ([0-9]+) letters",
       [] { return number(Stage1Profile::errorLength); }},
      {"man/stage1.1", "word grew beyond ([0-9]+) letters",
       [] { return number(Stage1Profile::errorLength); }},
      {"man/stage2.1", "word longer than ([0-9]+) letters",
       [] { return number(Stage2Profile::errorLength); }},
      {"man/stage2.1", "word grew beyond ([0-9]+) letters",
       [] { return number(Stage2Profile::errorLength); }},
      {"man/stage1.1", "stored word is longer than ([0-9]+) letters",
       [] { return number(Stage1Traits::capacity); }},
      {"man/stage1.1", "a checkpoint longer than ([0-9]+) \\(stage1\\) or ([0-9]+) \\(stage2\\)",
       [] { return number(Stage1Traits::capacity) + "," + number(Stage2Traits::capacity); }},
      {"man/stage1.1", "more than ([0-9]+) distinct pairs",
       [] { return number(PAIR_LIST_CAPACITY); }},
      {"man/resultsort.1", "more than ([0-9]+) distinct pairs",
       [] { return number(PAIR_LIST_CAPACITY); }},
      // the recheck
      {"man/recheck.1", "split depths \\(default ([0-9]+),([0-9]+)\\)", recheckSplitDepths},
      {"recheck --help", "\\(default ([0-9]+),([0-9]+)\\)", recheckSplitDepths},
      {"man/recheck.1", "Threads \\(default: (every core)\\)", recheckJobs},
      {"recheck --help", "threads \\(default: (every core)\\)", recheckJobs},
  };
  return table;
}

const std::vector<OtherDefault> &otherDefaults() {
  static const std::vector<OtherDefault> list = {
      {"man/run-chain.1", "a step asks for all of the job's by default",
       "Slurm's own default for a step's memory"},
      {"man/run-chain.1", "(default: the programs beside the script once installed",
       "a place, not a value: test_chain runs the driver from a checkout without it"},
      {"tools/run-chain", "(default: beside this script, or the",
       "a place, not a value: test_chain runs the driver from a checkout without it"},
      {"man/stage1-mpi.1", "Debian's Slurm ships with MpiDefault=none", "Slurm's setting"},
      {"man/stage2-mpi.1", "Debian's Slurm ships with MpiDefault=none", "Slurm's setting"},
      {"man/stage1-mpi.1", "with Open MPI's defaults (300 s idle",
       "Open MPI's, told by their parameters beside the project's"},
      {"man/stage2-mpi.1", "with Open MPI's defaults (300 s idle",
       "Open MPI's, told by their parameters beside the project's"},
  };
  return list;
}

// Every text that states defaults: the manual pages, the programs' --help, the driver's header.
const std::vector<Text> &texts() {
  static const std::vector<Text> all = [] {
    std::vector<Text> found;
    for (const auto &entry : std::filesystem::directory_iterator(SOURCE + "/man"))
      if (entry.path().extension() == ".1")
        found.push_back(sourceText("man/" + entry.path().filename().string()));
    found.push_back(driverHeader());
    found.push_back(helpText("stage1", STAGE1_BIN));
    found.push_back(helpText("stage2", STAGE2_BIN));
    found.push_back(helpText("basecheck", BASECHECK_BIN));
    found.push_back(helpText("resultsort", RESULTSORT_BIN));
    found.push_back(helpText("seedmake", SEEDMAKE_BIN));
    found.push_back(helpText("recheck", RECHECK_BIN));
    found.push_back(helpText("run-chain", SOURCE + "/tools/run-chain"));
    return found;
  }();
  return all;
}

const Text *textNamed(const std::string &name) {
  for (const Text &t : texts())
    if (t.name == name) return &t;
  return nullptr;
}

// The spans [begin, end) of every match of the statements and phrases that stand in `text`.
std::vector<std::pair<std::size_t, std::size_t>> coveredSpans(const Text &text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const Statement &s : statements()) {
    if (s.where != text.name) continue;
    const std::regex pattern(s.pattern);
    for (auto it = std::sregex_iterator(text.body.begin(), text.body.end(), pattern);
         it != std::sregex_iterator(); ++it)
      spans.emplace_back(it->position(0), it->position(0) + it->length(0));
  }
  for (const OtherDefault &o : otherDefaults()) {
    if (o.where != text.name) continue;
    for (auto at = text.body.find(o.phrase); at != std::string::npos;
         at = text.body.find(o.phrase, at + 1))
      spans.emplace_back(at, at + o.phrase.size());
  }
  return spans;
}

std::string lineAround(const std::string &body, std::size_t at) {
  const auto begin = body.rfind('\n', at);
  const auto end = body.find('\n', at);
  const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
  std::string line = body.substr(from, end == std::string::npos ? std::string::npos : end - from);
  if (line.size() > 160) line = "..." + body.substr(at > 70 ? at - 70 : 0, 140) + "...";
  return line;
}

TEST(Documentation, EveryStatedDefaultIsTheCodes) {
  for (const Statement &s : statements()) {
    SCOPED_TRACE(s.where + ": " + s.pattern);
    const Text *text = textNamed(s.where);
    ASSERT_NE(text, nullptr) << "no such text";
    const std::string code = s.code();
    const std::regex pattern(s.pattern);
    int matches = 0;
    for (auto it = std::sregex_iterator(text->body.begin(), text->body.end(), pattern);
         it != std::sregex_iterator(); ++it) {
      ++matches;
      std::string stated;
      for (std::size_t g = 1; g < it->size(); ++g) {
        if (g > 1) stated += ',';
        stated += (*it)[g].str();
      }
      EXPECT_EQ(stated, code) << s.where << " states " << stated << " where the code has " << code
                              << ":\n  " << lineAround(text->body, it->position(0));
    }
    EXPECT_GT(matches, 0) << s.where << " no longer says this: change the row with the text";
  }
}

TEST(Documentation, EveryDefaultInThePagesAndHelpIsChecked) {
  const std::regex word("default", std::regex::icase);
  for (const Text &text : texts()) {
    const auto spans = coveredSpans(text);
    for (auto it = std::sregex_iterator(text.body.begin(), text.body.end(), word);
         it != std::sregex_iterator(); ++it) {
      const std::size_t at = it->position(0);
      bool covered = false;
      for (const auto &[begin, end] : spans) covered = covered || (begin <= at && at < end);
      EXPECT_TRUE(covered) << text.name << " states a default that no row of the table checks "
                           << "(add one to statements(), with the code's value):\n  "
                           << lineAround(text.body, at);
    }
  }
}

}  // namespace
