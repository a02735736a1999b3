// basecheck end to end: the real program in a temporary directory with real base word files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"

using namespace testing_support;

namespace {

const std::string ALL_OK = "check1: ok\r\ncheck2: ok\r\ncheck3: ok\r\n";

std::size_t countOf(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::string repeated(const std::string &line, std::size_t times) {
  std::string text;
  for (std::size_t k = 0; k < times; ++k) text += line;
  return text;
}

// The example word r with its letters a, b, c renamed: a word over letters of its own.
std::string renamed(int r, const char *letters) {
  std::string word = exampleBaseWord(r);
  for (char &c : word) c = letters[c - 'a'];
  return word;
}

RunResult runWith(const std::vector<std::string> &words) {
  TempDir dir;
  for (std::size_t r = 0; r < words.size(); ++r)
    writeFile(dir.file("basicword" + std::to_string(r + 1) + ".txt"), words[r]);
  return runProgram(BASECHECK_BIN, {}, dir.path());
}

std::vector<std::string> exampleWords() {
  std::vector<std::string> words;
  for (int r = 1; r <= 4; ++r)
    words.push_back(
        readFile(std::string(EXAMPLES_DIR) + "/basicword" + std::to_string(r) + ".txt"));
  return words;
}

}  // namespace

TEST(Basecheck, ExampleSetPassesAllThreeChecks) {
  const RunResult run = runWith(exampleWords());
  EXPECT_EQ(run.output, ALL_OK);
  EXPECT_EQ(run.exitStatus, 0);
}

// Letters 100 and 101 of word 1 made equal give the squares "aa" at 100 and "acbacb" at 101.
// Word 1 appears 12 times in the 16 alternating triples, so check2 finds 24 squares; the
// other two checks are not disturbed.
TEST(Basecheck, SquareInsideOneWordIsReportedPerTripleAndCheckStillEnds) {
  std::vector<std::string> words = exampleWords();
  words[0][100] = words[0][99];
  const RunResult run = runWith(words);
  EXPECT_EQ(run.output,
            "check1: ok\r\n" + repeated("check2: no\r\n", 24) + "check2: ok\r\ncheck3: ok\r\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(Basecheck, FourIdenticalWordsFailCheck3AtEveryUnalignedStart) {
  const std::string word = exampleWords()[0];
  const RunResult run = runWith({word, word, word, word});
  ASSERT_EQ(run.exitStatus, 0);
  const std::size_t check2End = run.output.find("check2: ok\r\n");
  ASSERT_NE(check2End, std::string::npos);
  // Among others, the square of half-length 3215 at start 1 of each of the 16 triples.
  EXPECT_GE(countOf(run.output, "check2: no\r\n"), 16u);
  const std::string tail = run.output.substr(check2End + 12);
  EXPECT_EQ(tail, repeated("check3: no\r\n", 36 * 3214) + "check3: ok\r\n");
  EXPECT_EQ(run.output.substr(0, 12), "check1: ok\r\n");
}

// The words here are over disjoint alphabets (abc, def, ghi), so an occurrence of a whole base
// word in w1 w2 can only be the one planted. Word 3 is planted at start 2 (reported), or at
// start 3215, taking only the last letter of w1 (not examined).
TEST(Basecheck, Check1ExaminesStartTwoButNotStart3215) {
  const std::string x = exampleBaseWord(1);
  const std::string d = renamed(1, "def");
  const std::string g = renamed(1, "ghi");
  const RunResult atTwo = runWith({x, d, x.substr(1) + d.substr(0, 1), g});
  EXPECT_EQ(atTwo.output.substr(0, 24), "check1: no\r\ncheck1: ok\r\n");
  EXPECT_EQ(atTwo.exitStatus, 0);
  const RunResult at3215 = runWith({x, d, x.substr(3214) + d.substr(0, 3214), g});
  EXPECT_EQ(at3215.output.substr(0, 12), "check1: ok\r\n");
  EXPECT_EQ(at3215.exitStatus, 0);
}

// Neither a short file nor line ends among the first 3215 bytes is an error: the scans run on
// the bytes as read (here they make squares, which check2 reports).
TEST(Basecheck, ShortFilesAndLineBreaksAreReadWithoutError) {
  for (const bool shortFile : {true, false}) {
    std::vector<std::string> words = exampleWords();
    words[1] = shortFile ? words[1].substr(0, 3210)
                         : words[1].substr(0, 40) + "\r\n" + words[1].substr(40);
    const RunResult run = runWith(words);
    EXPECT_EQ(run.exitStatus, 0) << shortFile;
    EXPECT_EQ(run.output.find("Runtime error"), std::string::npos) << shortFile;
    EXPECT_EQ(run.output.substr(0, 12), "check1: ok\r\n") << shortFile;
    EXPECT_NE(run.output.find("check2: no\r\n"), std::string::npos) << shortFile;
    EXPECT_EQ(run.output.substr(run.output.size() - 24), "check2: ok\r\ncheck3: ok\r\n")
        << shortFile;
  }
}

TEST(Basecheck, MissingThirdFileIsRuntimeError2AndNothingElse) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  ASSERT_EQ(unlink(dir.file("basicword3.txt").c_str()), 0);
  const RunResult run = runProgram(BASECHECK_BIN, {}, dir.path());
  EXPECT_EQ(run.exitStatus, 2);
  const std::string prefix = runtimeErrorPrefix(2);
  ASSERT_EQ(run.output.size(), prefix.size() + 8 + 2) << run.output;
  EXPECT_EQ(run.output.substr(0, prefix.size()), prefix);
  EXPECT_EQ(run.output.substr(run.output.size() - 2), "\r\n");
}

// With standard input open and empty, the program stops after its first "no" line until a
// line arrives, then goes on to the next violation.
TEST(Basecheck, WaitsForALineAfterEachViolation) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  std::string word = readFile(dir.file("basicword1.txt"));
  word[100] = word[99];
  writeFile(dir.file("basicword1.txt"), word);
  const std::string fifo = dir.file("stdin.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int input = open(fifo.c_str(), O_RDWR);  // keeps a writer, so reads block, not end
  ASSERT_GE(input, 0);
  RunningProgram basecheck("/bin/sh", {"-c", "exec \"$0\" < stdin.fifo", BASECHECK_BIN},
                           dir.path());
  const std::string one = "check1: ok\r\ncheck2: no\r\n";
  ASSERT_TRUE(basecheck.waitForOutput(one, 20000)) << basecheck.output();
  EXPECT_FALSE(basecheck.waitForOutput(one + "check2: no\r\n", 300));
  EXPECT_EQ(basecheck.output(), one);
  ASSERT_EQ(write(input, "\r\n", 2), 2);
  EXPECT_TRUE(basecheck.waitForOutput(one + "check2: no\r\n", 20000)) << basecheck.output();
  basecheck.kill();
  close(input);
}
