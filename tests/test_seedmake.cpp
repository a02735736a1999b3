// seedmake end to end: the bytes of "save1.txt" for real source files, and that a wrong call
// or a missing source leaves the directory as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace testing_support;

namespace {

// The first 3215 bytes of a source as seedmake copies them: raw up to the end of its text (the
// end of the file or a byte 26), then a byte 26 for each one missing.
std::string block(const std::string &source) {
  // With no byte 26, find returns npos and the minimum is 3215; substr then stops at the end of a
  // shorter source. A 3000-byte file thus gives 3000 bytes here and 215 bytes 26 from the resize.
  std::string b = source.substr(0, std::min<std::size_t>(source.find('\x1a'), 3215));
  b.resize(3215, '\x1a');
  return b;
}

// Equality of two long texts, reported by the first differing offset instead of in full.
::testing::AssertionResult sameBytes(const std::string &got, const std::string &want) {
  if (got == want) return ::testing::AssertionSuccess();
  // The scan stops at the shorter length, so when one text is a prefix of the other the offset
  // reported is that length and the sizes tell them apart.
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                       << ", first difference at offset " << i;
}

// The length line counts both blocks and the dot after them: 2 * 3215 + 1 = 6431. The last line is
// the elapsed time, zero for a seed.
std::string seedFor(const std::string &first, const std::string &second) {
  return "6431\r\n" + block(first) + block(second) + ".\r\n0\r\n";
}

// `perLine` must be above zero or the loop never advances. The line ends take up room in the
// block: 3215 letters at 1000 a line make 3223 bytes, of which the first 3215 hold three full
// lines (3006 bytes) and 209 letters of the fourth.
std::string lettersOnLines(const std::string &letters, std::size_t perLine) {
  std::string text;
  for (std::size_t i = 0; i < letters.size(); i += perLine)
    text += letters.substr(i, perLine) + "\r\n";
  return text;
}

struct SeedCase {
  const char *name;
  std::string first;
  std::string second;  // empty: the first file is named twice
};

}  // namespace

TEST(Seedmake, WritesTheSeedCheckpointFromTheFirstBytesOfEachFile) {
  const std::string w1 = exampleBaseWord(1), w2 = exampleBaseWord(2), w3 = exampleBaseWord(3);
  const std::vector<SeedCase> cases = {
      {"two base word files", w1 + "\r\n", w2 + "\r\n"},
      {"exactly 3215 letters, no line end", w1, w2},
      {"longer files", w1 + w3 + "\r\n", w2 + "\r\nabcabc\r\n"},
      {"letters on several lines", lettersOnLines(w1, 1000), w2},
      {"a 3000-byte file", w1.substr(0, 3000), w2},
      {"a byte 26 ends the text", w1.substr(0, 100) + "\x1a" + w1.substr(101), w2},
      {"the same file twice", w3 + "\r\n", ""},
  };
  for (const SeedCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("one.txt"), c.first);
    writeFile(dir.file("two.txt"), c.second);
    // In this case two.txt is written empty but never passed to the program.
    const bool twice = c.second.empty();
    const RunResult run =
        runProgram(SEEDMAKE_BIN, {"one.txt", twice ? "one.txt" : "two.txt"}, dir.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(
        sameBytes(readFile(dir.file("save1.txt")), seedFor(c.first, twice ? c.first : c.second)));
    EXPECT_FALSE(fileExists(dir.file("save1.txt.tmp")));
  }
}

TEST(Seedmake, ReplacesAnEarlierCheckpoint) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  // The old file is 7016 bytes and the new one 6442, so a rewrite that failed to cut the old tail
  // would show up as a size difference.
  writeFile(dir.file("save1.txt"), "7000\r\n" + std::string(7000, 'b') + "\r\n123456\r\n");
  const RunResult run = runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(
      sameBytes(readFile(dir.file("save1.txt")), seedFor(exampleBaseWord(1), exampleBaseWord(2))));
}

TEST(Seedmake, WrongArgumentCountPrintsUsageAndTouchesNothing) {
  const std::vector<std::vector<std::string>> calls = {
      {}, {"basicword1.txt"}, {"basicword1.txt", "basicword2.txt", "basicword3.txt"}};
  for (const auto &args : calls) {
    SCOPED_TRACE(args.size());
    TempDir dir;
    copyExampleBaseWords(dir.path());
    const RunResult fresh = runProgram(SEEDMAKE_BIN, args, dir.path());
    EXPECT_EQ(fresh.exitStatus, 2);
    EXPECT_EQ(fresh.output.rfind("usage: seedmake", 0), 0u) << fresh.output;
    // Empty output would pass this line, since both sides become npos; the prefix check above is
    // what rules it out.
    EXPECT_EQ(fresh.output.find('\n'), fresh.output.size() - 1) << "one line";
    EXPECT_FALSE(fileExists(dir.file("save1.txt")));

    // The first call showed that no file is created; this one shows that an existing file is not
    // overwritten.
    writeFile(dir.file("save1.txt"), "old");
    EXPECT_EQ(runProgram(SEEDMAKE_BIN, args, dir.path()).exitStatus, 2);
    EXPECT_EQ(readFile(dir.file("save1.txt")), "old");
  }
}

TEST(Seedmake, AMissingSourceLeavesTheOldCheckpointUnchanged) {
  // Both orders matter: with the missing file second, the first source can be read before the
  // failure.
  const std::vector<std::vector<std::string>> calls = {{"basicword1.txt", "missing.txt"},
                                                       {"missing.txt", "basicword1.txt"}};
  for (const auto &args : calls) {
    SCOPED_TRACE(args[0]);
    TempDir dir;
    copyExampleBaseWords(dir.path());
    const std::string old = "6431\r\n" + std::string(6430, 'c') + ".\r\n99\r\n";
    writeFile(dir.file("save1.txt"), old);
    const RunResult run = runProgram(SEEDMAKE_BIN, args, dir.path());
    EXPECT_EQ(run.exitStatus, 2);
    // A usage error also exits with 2, so only the report's prefix shows that the run-time error
    // was the cause.
    EXPECT_EQ(run.output.rfind(runtimeErrorPrefix(2), 0), 0u) << run.output;
    EXPECT_TRUE(sameBytes(readFile(dir.file("save1.txt")), old));
    EXPECT_FALSE(fileExists(dir.file("save1.txt.tmp")));
  }
}
