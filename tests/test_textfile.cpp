// The text-file layer in one process: reading characters, integers and lines, parsing
// integers, writing and the moments written text reaches the file, and the replacing open.
// The operations that end the program are in test_stops.cpp and test_sharemodes.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "files/TextFile.h"

using namespace testing_support;
using namespace words;

namespace {

// TextFile carries its buffer inline; the tests keep theirs on the heap.
std::unique_ptr<TextFile> newFile() { return std::make_unique<TextFile>(); }

// Runs a script of read operations on a file holding `content` and returns what each gave,
// blank-separated: C readChar (its code), I readInteger (its value), L readLine ([text]),
// S skipLine (s), E atEnd (T or F).
std::string readTranscript(const std::string &content, const std::string &script) {
  TempDir dir;
  writeFile(dir.file("in.txt"), content);
  auto file = newFile();
  openRead(*file, dir.file("in.txt"));
  std::string transcript;
  std::string line;
  for (const char op : script) {
    if (!transcript.empty()) transcript += ' ';
    switch (op) {
    case 'C':
      transcript += std::to_string(readChar(*file));
      break;
    case 'I':
      transcript += std::to_string(readInteger(*file));
      break;
    case 'L':
      readLine(*file, line);
      transcript += "[" + line + "]";
      break;
    case 'S':
      skipLine(*file);
      transcript += "s";
      break;
    case 'E':
      transcript += atEnd(*file) ? "T" : "F";
      break;
    default:
      ADD_FAILURE() << "unknown op " << op;
    }
  }
  closeFile(*file);
  return transcript;
}

struct ReadCase {
  const char *what;
  std::string content;
  const char *script;
  const char *expected;
};

TEST(TextFileRead, ScriptsGiveTheExpectedTranscript) {
  const ReadCase cases[] = {
      {"empty file: END_MARK for ever", "", "CCE", "26 26 T"},
      {"empty file: readInteger 0, readLine empty", "", "ILSE", "0 [] s T"},
      {"blanks, tabs and line ends only", " \t\r\n \r\n\x01  ", "IE", "0 T"},
      {"number leaves its CR LF unread", "  -7\r\n", "ICCC", "-7 13 10 26"},
      {"hexadecimal with dollar", "$1F", "I", "31"},
      {"33rd character begins the next token", std::string(32, '0') + "5 6", "III", "0 5 6"},
      {"skipLine drops the rest of the line", "12 rest\r\n34\r\n", "ISIESE", "12 s 34 F s T"},
      {"readLine keeps the text after the number", "5 abc\r\nx", "ILSL", "5 [ abc] s [x]"},
      {"CR LF lines", "ab\r\ncd\r\n", "LSLSE", "[ab] s [cd] s T"},
      {"lone LF ends a line and stays unread", "ab\ncd", "LCLE", "[ab] 10 [cd] T"},
      {"lone CR is dropped and does not end the line", "a\rb\r\nc", "LSL", "[ab] s [c]"},
      {"CR CR LF: first CR dropped", "a\r\r\nb", "LSL", "[a] s [b]"},
      {"skipLine passes a lone CR", "a\rb\nc", "SL", "s [c]"},
      {"CR at the very end is dropped", "ab\r", "LE", "[ab] T"},
      {"text after the last line end", "x\r\ntail", "SLE", "s [tail] T"},
      {"readLine at the end leaves the line end", "x\r\n", "LCCE", "[x] 13 10 T"},
      {"skipLine at the end does nothing", "", "SSE", "s s T"},
      {"atEnd does not consume", "z", "ECE", "F 122 T"},
      {"bytes above 127 read as 128..255", "\xff\x80", "CC", "255 128"},
      {"byte 26 ends readChar",
       std::string("ab\x1a"
                   "cd"),
       "CCCCE", "97 98 26 26 T"},
      {"byte 26 ends readLine and atEnd",
       std::string("ab\x1a"
                   "cd\r\n"),
       "LESC", "[ab] T s 26"},
      {"byte 26 ends a number token",
       std::string("12\x1a"
                   "34"),
       "II", "12 0"},
      {"byte 26 right after a CR",
       std::string("ab\r\x1a"
                   "\n"),
       "LE", "[ab] T"},
      {"byte 26 first",
       std::string("\x1a"
                   "abc"),
       "ELI", "T [] 0"},
  };
  for (const ReadCase &c : cases) {
    EXPECT_EQ(readTranscript(c.content, c.script), c.expected) << c.what;
  }
}

// Lines and line ends that straddle the end of the read buffer, and a byte 26 right at it.
TEST(TextFileRead, LinesAcrossTheBufferBoundary) {
  TempDir dir;
  const std::size_t edge = TEXT_BUFFER_SIZE;
  const std::string first(edge - 1, 'a');  // its CR is the last byte of the first fill
  const std::string second(edge + 10, 'b');
  writeFile(dir.file("in.txt"), first + "\r\n" + second + "\r\n" + "end");
  auto file = newFile();
  openRead(*file, dir.file("in.txt"));
  std::string line;
  readLine(*file, line);
  EXPECT_EQ(line, first);
  skipLine(*file);
  readLine(*file, line);
  EXPECT_EQ(line, second);
  skipLine(*file);
  readLine(*file, line);
  EXPECT_EQ(line, "end");
  EXPECT_TRUE(atEnd(*file));
  closeFile(*file);

  writeFile(dir.file("mark.txt"), std::string(edge, 'c') + "\x1a" + "after");
  openRead(*file, dir.file("mark.txt"));
  std::size_t count = 0;
  while (readChar(*file) != END_MARK) ++count;
  EXPECT_EQ(count, edge);
  EXPECT_TRUE(atEnd(*file));
  closeFile(*file);
}

struct ParseCase {
  const char *text;
  std::int32_t value;     // when valid
  std::int32_t position;  // 0 valid, -1 "somewhere past the end", else the exact position
};

TEST(ParseInteger, FormsAndErrorPositions) {
  const ParseCase cases[] = {
      {"0", 0, 0},
      {"007", 7, 0},
      {"+12", 12, 0},
      {"-12", -12, 0},
      {"-0", 0, 0},
      {"2147483647", INT32_MAX, 0},
      {"-2147483648", INT32_MIN, 0},
      {"000000000000000000000000000042", 42, 0},
      {" 5", 5, 0},
      {"   -5", -5, 0},
      {"$FFFFFFFF", -1, 0},
      {"$7fffffff", INT32_MAX, 0},
      {"$80000000", INT32_MIN, 0},
      {"0x10", 16, 0},
      {"0X10", 16, 0},
      {"X1f", 31, 0},
      {"x1F", 31, 0},
      {"$000000001", 1, 0},
      {"$00000000FFFFFFFF", -1, 0},
      {"2147483648", 0, -1},
      {"-2147483649", 0, -1},
      {"99999999999999999999", 0, -1},
      {"$123456789", 0, -1},
      {"", 0, -1},
      {"   ", 0, -1},
      {"+", 0, -1},
      {"-", 0, -1},
      {"$", 0, -1},
      {"x", 0, -1},
      {"0x", 0, -1},
      {"5 ", 0, 2},
      {"12abc", 0, 3},
      {"-$1", 0, 2},
      {"+$1", 0, 2},
      {"+-5", 0, 2},
      {"- 5", 0, 2},
      {"1 2", 0, 2},
      {"\t5", 0, 1},
      {"$G", 0, 2},
      {"$1G", 0, 3},
      {"0x-1", 0, 3},
      {"00x10", 0, 3},
      {"9999999999a", 0, 11},
      {"$123456789G", 0, 11},
  };
  for (const ParseCase &c : cases) {
    const std::string text = c.text;
    const ParsedInteger parsed = parseInteger(text);
    if (c.position == 0) {
      EXPECT_EQ(parsed.errorPosition, 0) << '"' << text << '"';
      EXPECT_EQ(parsed.value, c.value) << '"' << text << '"';
    } else if (c.position < 0) {
      EXPECT_GT(parsed.errorPosition, static_cast<std::int32_t>(text.size())) << '"' << text << '"';
    } else {
      EXPECT_EQ(parsed.errorPosition, c.position) << '"' << text << '"';
    }
  }
}

TEST(TextFileWrite, IntegersCharactersAndLineEnds) {
  TempDir dir;
  auto file = newFile();
  openWrite(*file, dir.file("out.txt"));
  writeInteger(*file, -5);
  writeChar(*file, '|');
  writeInteger(*file, 0);
  writeChar(*file, '|');
  writeInteger(*file, INT32_MIN);
  writeChar(*file, '|');
  writeInteger(*file, INT32_MAX);
  writeLineEnd(*file);
  writeText(*file, "x/y");
  closeFile(*file);
  EXPECT_EQ(readFile(dir.file("out.txt")), "-5|0|-2147483648|2147483647\r\nx/y");
}

// A file sees written text only when it is flushed or closed, line ends included.
TEST(TextFileWrite, TextReachesTheFileOnFlushAndClose) {
  TempDir dir;
  const std::string path = dir.file("out.txt");
  auto file = newFile();
  openWrite(*file, path);
  writeText(*file, "12/34");
  writeLineEnd(*file);
  EXPECT_EQ(readFile(path), "");
  flushFile(*file);
  EXPECT_EQ(readFile(path), "12/34\r\n");
  writeInteger(*file, 56);
  EXPECT_EQ(readFile(path), "12/34\r\n");
  closeFile(*file);
  EXPECT_EQ(readFile(path), "12/34\r\n56");
}

TEST(TextFileWrite, TextLargerThanTheBufferArrivesWhole) {
  TempDir dir;
  std::string text;
  for (int k = 0; text.size() < 3 * TEXT_BUFFER_SIZE; ++k) text += std::to_string(k) + "\r\n";
  auto file = newFile();
  openWrite(*file, dir.file("big.txt"));
  writeText(*file, text.substr(0, 1000));
  for (std::size_t k = 1000; k < text.size(); ++k) writeChar(*file, text[k]);
  closeFile(*file);
  EXPECT_EQ(readFile(dir.file("big.txt")), text);
}

TEST(TextFileOpen, WriteEmptiesAndAppendAddsAfterTheLastByte) {
  TempDir dir;
  const std::string path = dir.file("f.txt");
  writeFile(path, "old content\r\n");
  auto file = newFile();
  openWrite(*file, path);
  EXPECT_EQ(readFile(path), "");
  writeText(*file, "a");
  closeFile(*file);
  openAppend(*file, path);
  writeText(*file, "b");
  closeFile(*file);
  openAppend(*file, path);
  writeText(*file, "c");
  closeFile(*file);
  EXPECT_EQ(readFile(path), "abc");
  openWrite(*file, dir.file("new.txt"));
  closeFile(*file);
  EXPECT_TRUE(fileExists(dir.file("new.txt")));
}

// Opening a file that is still open closes it first: its text is handed over and the new open
// starts afresh (reading from the first byte).
TEST(TextFileOpen, OpeningAnOpenFileClosesItFirst) {
  TempDir dir;
  const std::string path = dir.file("f.txt");
  auto file = newFile();
  openWrite(*file, path);
  writeText(*file, "17 x");
  openRead(*file, path);
  EXPECT_EQ(readInteger(*file), 17);
  openRead(*file, path);
  EXPECT_EQ(readInteger(*file), 17);
  closeFile(*file);
}

TEST(TextFileReplace, NewContentAppearsWholeOnlyOnClose) {
  TempDir dir;
  const std::string path = dir.file("save.txt");
  writeFile(path, "old\r\n");
  auto file = newFile();
  openReplace(*file, path);
  writeText(*file, "new");
  writeLineEnd(*file);
  flushFile(*file);
  EXPECT_EQ(readFile(path), "old\r\n");
  writeText(*file, "more");
  EXPECT_EQ(readFile(path), "old\r\n");
  closeFile(*file);
  EXPECT_EQ(readFile(path), "new\r\nmore");
  EXPECT_FALSE(fileExists(path + ".tmp"));

  // A stale temporary file is removed first, and a missing old file is simply created.
  writeFile(dir.file("fresh.txt.tmp"), "stale stale stale");
  openReplace(*file, dir.file("fresh.txt"));
  writeText(*file, "1");
  closeFile(*file);
  EXPECT_EQ(readFile(dir.file("fresh.txt")), "1");
  EXPECT_FALSE(fileExists(dir.file("fresh.txt.tmp")));
}

}  // namespace
