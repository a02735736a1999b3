// Checkpoint files: what a save writes byte for byte, what the reader accepts and where it
// stops, a resume from a checkpoint that ends in a squared letter, and saves killed midway.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "SearchSetUp.h"
#include "TestSupport.h"
#include "WordOracle.h"
#include "engine/CheckpointSave.h"
#include "engine/Explorer.h"
#include "engine/Search.h"
#include "files/Platform.h"
#include "parallel/TaskWord.h"

using namespace words;
using namespace testing_support;

namespace {

using Checked = EngineTraits<1000, 1009, true>;
using Unchecked = EngineTraits<1000, 1009, false>;

std::uint32_t fakeNow = 0;
std::uint32_t fakeClock() { return fakeNow; }

template <class Traits> std::unique_ptr<SearchState<Traits>> freshState() {
  auto s = std::make_unique<SearchState<Traits>>();
  s->index.prepareSquareIndex(s->word.letters);
  return s;
}

// A child that stays silent for 300 ms after its output is waiting for ever.
ChildEnd runUntilSilent(const std::function<void()> &body) { return runInChild(body, 300); }

}  // namespace

// The written bytes: length, the cells with '.' for the open one, the elapsed time.
TEST(CheckpointSave, WritesTheFileByteForByte) {
  TempDir dir;
  const TickSourceGuard clock(fakeClock);
  const std::string name = dir.file("save.txt");
  struct Case {
    std::string word;  // the cells, '.' for open
    std::int32_t elapsed;
    std::string expected;
  };
  const Case cases[] = {
      {"ab.", 700, "3\r\nab.\r\n700\r\n"},
      {"", 30000, "0\r\n\r\n30000\r\n"},
      {"bcab", 123456789, "4\r\nbcab\r\n123456789\r\n"},
  };
  for (const Case &c : cases) {
    auto s = freshState<Unchecked>();
    s->word.length = static_cast<std::int32_t>(c.word.size());
    for (std::size_t i = 0; i < c.word.size(); ++i) {
      s->word.letters[i + 1] = c.word[i] == '.' ? OPEN_SLOT : static_cast<Letter>(c.word[i] - 'a');
    }
    fakeNow = 4000000000u;  // the elapsed time is a wrapping difference
    s->clock.lastSaveTick = static_cast<std::int32_t>(fakeNow - 30000);
    s->clock.timeBase = static_cast<std::int32_t>(fakeNow - static_cast<std::uint32_t>(c.elapsed));
    std::string out;
    const ChildEnd child = runUntilSilent([&] { saveCheckpoint(*s, name.c_str()); });
    EXPECT_EQ(readFile(name), c.expected);
    EXPECT_FALSE(fileExists(name + ".tmp"));
    EXPECT_EQ(child.exitStatus, 0);
  }
}

// A save within 30000 ms of the last one writes and resets nothing; the one after prints the
// extremes since the previous line and resets both to the length.
TEST(CheckpointSave, ThrottleAndProgressLine) {
  TempDir dir;
  const TickSourceGuard clock(fakeClock);
  const std::string name = dir.file("save.txt");
  auto s = freshState<Unchecked>();
  s->word.length = 2;
  s->word.letters[1] = LETTER_B;
  s->word.letters[2] = OPEN_SLOT;
  s->word.maxLength = 17;
  s->word.minLength = 1;
  const ChildEnd child = runUntilSilent([&] {
    fakeNow = 1000;
    s->clock.lastSaveTick = 1000;
    fakeNow = 30999;
    saveCheckpoint(*s, name.c_str());  // 29999 ms: nothing
    if (fileExists(name) || s->word.maxLength != 17 || s->word.minLength != 1) _exit(3);
    fakeNow = 31000;
    saveCheckpoint(*s, name.c_str());  // writes, prints "17 1"
    if (s->word.maxLength != 2 || s->word.minLength != 2) _exit(4);
    writeFile(name, "untouched");
    fakeNow = 31000 + 29999;
    s->word.maxLength = 9;
    saveCheckpoint(*s, name.c_str());  // too early again
    if (readFile(name) != "untouched" || s->word.maxLength != 9) _exit(5);
    fakeNow = 61000;
    saveCheckpoint(*s, name.c_str());  // "9 2"
  });
  EXPECT_EQ(child.exitStatus, 0);
  EXPECT_EQ(child.output, "17 1\r\n9 2\r\n");
  EXPECT_EQ(readFile(name).substr(0, 8), "2\r\nb.\r\n6");
}

// Save, load into a fresh state, and save again: the same word, the a count of its letters,
// and an elapsed time that runs on from the stored one.
TEST(CheckpointLoad, RoundTripContinuesTheClock) {
  TempDir dir;
  const TickSourceGuard clock(fakeClock);
  const std::string name = dir.file("save.txt");
  const std::string word = exampleBaseWord(4).substr(0, 700) + ".";
  const std::int32_t stored = 123456;
  writeFile(name,
            std::to_string(word.size()) + "\r\n" + word + "\r\n" + std::to_string(stored) + "\r\n");
  for (int checked = 0; checked < 2; ++checked) {
    fakeNow = 4294960000u;  // the clock wraps between the load and the save
    auto run = [&](auto s) {
      loadCheckpoint(*s, name.c_str(), 0);
      EXPECT_EQ(s->word.length, static_cast<std::int32_t>(word.size()));
      EXPECT_EQ(taskWordText(*s), word);
      std::int32_t a = 0;
      for (const char c : word) a += c == 'a';
      EXPECT_EQ(s->aCount, a);
      EXPECT_EQ(s->clock.lastSaveTick, static_cast<std::int32_t>(fakeNow));
      resumeClock(s->clock);
      fakeNow += 45000;
      const ChildEnd child = runUntilSilent([&] { saveCheckpoint(*s, name.c_str()); });
      EXPECT_EQ(child.exitStatus, 0);
      EXPECT_EQ(readFile(name), std::to_string(word.size()) + "\r\n" + word + "\r\n" +
                                    std::to_string(stored + 45000 * (checked + 1)) + "\r\n");
    };
    if (checked) {
      run(freshState<Checked>());
    } else {
      run(freshState<Unchecked>());
    }
  }
}

// What the reader accepts around the three lines.
TEST(CheckpointLoad, ToleratedLayouts) {
  TempDir dir;
  const TickSourceGuard clock(fakeClock);
  fakeNow = 0;
  struct Case {
    std::string text, word;
    std::int32_t elapsed;
  };
  const Case cases[] = {
      {"3\r\nab.\r\n700\r\n", "ab.", 700},
      {"3\r\nab.\r\n", "ab.", 0},
      {"3\r\nab.", "ab.", 0},
      {"3 and more text\r\nab.\r\n700\r\n", "ab.", 700},
      {" \t\r\n 3\r\nab.\r\n700\r\n", "ab.", 700},
      {"3\r\nab.\r\n \r\n\r\n  700 trailing text\r\n", "ab.", 700},
      {"3\r\nab.\r\n700\x1a"
       "garbage",
       "ab.", 700},
      {"3\r\nabc\r\n-5\r\n", "abc", -5},
      {"1\r\n.\r\n0\r\n", ".", 0},
  };
  for (const Case &c : cases) {
    writeFile(dir.file("save.txt"), c.text);
    auto s = freshState<Checked>();
    loadCheckpoint(*s, dir.file("save.txt").c_str(), 0);
    EXPECT_EQ(taskWordText(*s), c.word) << c.text;
    EXPECT_EQ(s->clock.timeBase, c.elapsed) << c.text;
    EXPECT_EQ(s->clock.loadedElapsed, c.elapsed) << c.text;
  }
}

// The reader's stops: "open error" and "error - square found" wait for ever, the others end
// with a run-time error code.
TEST(CheckpointLoad, Stops) {
  TempDir dir;
  const std::string name = dir.file("save.txt");
  const std::string thousand(1000, 'b');
  const std::string squareFree = exampleBaseWord(1).substr(0, 1001);
  const std::string seed = exampleBaseWord(1) + exampleBaseWord(2);
  struct Case {
    std::string text;
    bool checked;
    std::string message;  // printed line, without the place digits
    bool waits;
    int exitStatus;
    std::int32_t floor = 0;
  };
  const std::string noWord = runtimeErrorLine(201, PLACE_CHECKPOINT_EMPTY);
  const Case cases[] = {
      {"4\r\nab.\r\n700\r\n", false, "open error\r\n", true, -1},  // line 2 too short
      {"3\r\nab", false, "open error\r\n", true, -1},              // the file ends early
      {"3\r\na.b\r\n0\r\n", false, "open error\r\n", true, -1},    // '.' before the last
      {"3\r\naBc\r\n0\r\n", false, "open error\r\n", true, -1},
      {"4\r\nabca\r\n0\r\n", true, "loaded\r\n", false, 0},  // a square at the end loads
      {"5\r\nabaab\r\n0\r\n", true, "error - square found\r\n", true, -1},
      {"5\r\nabaab\r\n0\r\n", false, "loaded\r\n", false, 0},  // unchecked: no square test
      {"3\r\nabcab\r\n0\r\n", false, runtimeErrorPrefix(106), false, 106},
      {"three\r\nab.\r\n0\r\n", false, runtimeErrorPrefix(106), false, 106},
      {"1001\r\n" + thousand + "b\r\n0\r\n", false, runtimeErrorPrefix(201), false, 201},
      {"1001\r\n" + squareFree + "\r\n0\r\n", true, runtimeErrorPrefix(201), false, 201},
      {"1001\r\n" + thousand + "\r\n0\r\n", false, "open error\r\n", true, -1},  // read first
      // no word to search above the floor: stopped before a letter is read, never a normal end
      {"", false, noWord, false, 201},
      {"0\r\n\r\n42\r\n", false, noWord, false, 201},
      {"-3\r\nab.\r\n0\r\n", false, noWord, false, 201},
      {"\x1a"
       "3\r\nab.\r\n0\r\n",
       false, noWord, false, 201},  // byte 26 ends the text
      {"", true, noWord, false, 201, TWO_BLOCKS},
      {"101\r\n" + thousand.substr(0, 100) + ".\r\n0\r\n", true, noWord, false, 201, TWO_BLOCKS},
      {"6430\r\n" + seed + "\r\n0\r\n", true, noWord, false, 201, TWO_BLOCKS},
  };
  for (const Case &c : cases) {
    writeFile(name, c.text);
    const ChildEnd child = runUntilSilent([&] {
      if (c.checked) {
        loadCheckpoint(*freshState<Checked>(), name.c_str(), c.floor);
      } else {
        loadCheckpoint(*freshState<Unchecked>(), name.c_str(), c.floor);
      }
      writeText(consoleOut(), "loaded");
      writeLineEnd(consoleOut());
    });
    const std::string what = c.text.substr(0, 20) + (c.checked ? " checked" : "");
    EXPECT_EQ(child.output.substr(0, c.message.size()), c.message) << what;
    EXPECT_EQ(child.waiting, c.waits) << what;
    if (!c.waits) {
      EXPECT_EQ(child.exitStatus, c.exitStatus) << what;
    }
  }
  std::remove(name.c_str());
  const ChildEnd missing =
      runUntilSilent([&] { loadCheckpoint(*freshState<Unchecked>(), name.c_str(), 0); });
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.output.substr(0, 21), runtimeErrorPrefix(2));
}

namespace {

// Cuts at a fixed length and logs the word at every cut question; the clock is read at each
// save call, and when `armed`, the first call that finds the word ending in a squared letter
// lets that save write (the clock jumps) and marks the log there.
struct LoggingProfile {
  static constexpr std::int32_t errorLength = 90;
  static constexpr std::int32_t floorLength = 0;
  static constexpr std::int32_t aCountShift = 0;
  static const char *const checkpointName;
  std::vector<std::string> log;
  bool admits(std::int32_t, std::int32_t) const { return true; }
  template <class State> bool cuts(const State &s, std::int32_t n) {
    std::string w;
    for (std::int32_t i = 1; i < n; ++i) w.push_back(letterChar(s.word.letters[i]));
    log.push_back(w + "/" + std::to_string(s.aCount));
    return n - 1 == 26;
  }
};
const char *const LoggingProfile::checkpointName = "checkpoint_resume_test.txt";

const SearchState<Checked> *watched = nullptr;
LoggingProfile *watchedProfile = nullptr;
bool armed = false;
std::size_t markedAt = 0;
std::string markedWord;

std::uint32_t watchingClock() {
  if (armed && watched) {
    const auto &w = watched->word;
    const std::int32_t n = w.length;
    const Letter *W = w.letters;
    if (n >= 2 && W[n] >= 0 && squareAtEnd(lettersUpTo(W, n))) {
      armed = false;
      markedAt = watchedProfile->log.size();
      for (std::int32_t i = 1; i <= n; ++i) markedWord.push_back(letterChar(W[i]));
      fakeNow = 1000000;
    }
  }
  return fakeNow;
}

}  // namespace

// A checkpoint written right after an advance step whose letter made a square: the run
// resumed from it goes through the same states as the run that went on.
TEST(CheckpointLoad, ResumeAfterASquaredLetterRepeatsTheRun) {
  const std::string name = LoggingProfile::checkpointName;
  std::remove(name.c_str());
  fakeNow = 0;
  const TickSourceGuard clock(watchingClock);
  writeFile(name, "1\r\n.\r\n0\r\n");
  auto s = std::make_unique<SearchState<Checked>>();
  startSearch(*s, name.c_str(), 0, watchingClock);
  std::remove(name.c_str());
  LoggingProfile profile;
  watched = s.get();
  watchedProfile = &profile;
  armed = true;
  explore(profile, *s);  // prints one progress line
  armed = false;
  watched = nullptr;
  ASSERT_TRUE(fileExists(name)) << "no save met a squared letter";
  EXPECT_EQ(readFile(name),
            std::to_string(markedWord.size()) + "\r\n" + markedWord + "\r\n1000000\r\n");

  auto resumed = std::make_unique<SearchState<Checked>>();
  startSearch(*resumed, name.c_str(), 0, watchingClock);  // the square at the end is accepted
  std::remove(name.c_str());
  LoggingProfile again;
  explore(again, *resumed);
  ASSERT_LT(markedAt, profile.log.size());
  EXPECT_EQ(again.log,
            std::vector<std::string>(profile.log.begin() + static_cast<std::ptrdiff_t>(markedAt),
                                     profile.log.end()));
}

// A child saves in a loop, each save a different word, and is killed at random moments: the
// file is always one whole checkpoint that the child wrote.
TEST(CheckpointSave, KilledSavesLeaveAWholeCheckpoint) {
  TempDir dir;
  const std::string name = dir.file("save.txt");
  auto wordFor = [](std::int32_t n) {  // the letters a save of length n holds
    std::string w;
    for (std::int32_t i = 1; i <= n; ++i) w.push_back(letterChar((i * 7 + n) % 3));
    return w;
  };
  auto fileFor = [&](std::int32_t n) {
    return std::to_string(n) + "\r\n" + wordFor(n) + "\r\n" + std::to_string(n) + "\r\n";
  };
  writeFile(name, fileFor(5000));
  using Big = EngineTraits<100000, 100003, false>;
  auto s = freshState<Big>();
  std::mt19937 rng(7);
  std::set<std::int32_t> seen;
  int partialTemps = 0;
  for (int kill = 0; kill < 200; ++kill) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      setTickSource(fakeClock);
      for (std::uint32_t k = 1;; ++k) {
        const std::int32_t n =
            20000 + static_cast<std::int32_t>(
                        (k * 7919u + static_cast<std::uint32_t>(kill) * 131u) % 60000u);
        const std::string w = wordFor(n);
        for (std::int32_t i = 1; i <= n; ++i)
          s->word.letters[i] = static_cast<Letter>(w[i - 1] - 'a');
        s->word.length = n;
        fakeNow = k * 1000000u;
        s->clock.lastSaveTick = static_cast<std::int32_t>(fakeNow - 30000);
        s->clock.timeBase = static_cast<std::int32_t>(fakeNow - static_cast<std::uint32_t>(n));
        saveCheckpoint(*s, name.c_str());
      }
    }
    // (a save replaces two files: the step count beside the checkpoint, then the checkpoint)
    usleep(static_cast<useconds_t>(rng() % 20000));
    ::kill(pid, SIGKILL);
    waitForChild(pid);
    const std::string text = readFile(name);
    const std::int32_t n = std::atoi(text.c_str());
    ASSERT_EQ(text, fileFor(n)) << "after kill " << kill;
    seen.insert(n);
    if (fileExists(name + ".tmp") &&
        readFile(name + ".tmp") != fileFor(std::atoi(readFile(name + ".tmp").c_str()))) {
      ++partialTemps;
    }
  }
  EXPECT_GE(seen.size(), 2u);  // saves went on between the kills
  std::printf("distinct checkpoints seen: %zu, kills during a write: %d\n", seen.size(),
              partialTemps);
}
