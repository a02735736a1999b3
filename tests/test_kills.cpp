// The real programs killed with SIGKILL at random moments and started again.
//
// The explorers run under libfaketime's sped-up clock, so their 30-second saves come every
// few tenths of a second (stage2's whole search lasts well under a second, so its clock runs
// faster still): after every kill the checkpoint is one whole file the program wrote, the
// restart loads it and goes on, stage1's result list is always the uninterrupted run's lines
// with only the repeats a restart makes, and stage2 still ends normally. resultsort and
// seedmake are killed while they write: "fres.txt" and "save1.txt" are always the old or the
// new complete file.
//
// The default run makes a few tens of kills per program; KILL_ROUNDS=N multiplies every count
// by N for a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "TestSupport.h"

using namespace testing_support;

namespace {

int rounds(int base) {
  const char *factor = std::getenv("KILL_ROUNDS");
  const int n = factor != nullptr ? std::atoi(factor) : 1;
  return base * std::max(1, n);
}

bool wholeLines(const std::string &text) { return text.empty() || text.ends_with("\r\n"); }

struct Checkpoint {
  std::string word;  // line 2
  long long elapsed = 0;
};

// A checkpoint exactly as the programs write it: length, that many cells (a '.' only last),
// elapsed milliseconds, each line ended by CR LF and nothing after.
std::optional<Checkpoint> parseCheckpoint(const std::string &text) {
  const std::vector<std::string> lines = crlfLines(text);
  if (lines.size() != 3 || !text.ends_with("\r\n")) return std::nullopt;
  std::size_t n = 0;
  try {
    n = std::stoul(lines[0]);
  } catch (...) {
    return std::nullopt;
  }
  if (std::to_string(n) != lines[0] || lines[1].size() != n) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = lines[1][i];
    if (!(c == 'a' || c == 'b' || c == 'c' || (c == '.' && i + 1 == n))) return std::nullopt;
  }
  Checkpoint cp{lines[1], 0};
  try {
    cp.elapsed = std::stoll(lines[2]);
  } catch (...) {
    return std::nullopt;
  }
  if (std::to_string(cp.elapsed) != lines[2] || cp.elapsed < 0) return std::nullopt;
  return cp;
}

// What a killed explorer leaves behind: a console of progress lines only, and a whole
// checkpoint whose elapsed time did not go back. Counts the kills that met a save (a progress
// line is printed by every save) and hands the checkpoint back in `cp`.
void expectKilledRunLeftAWholeCheckpoint(const RunningProgram &program,
                                         const std::string &checkpoint, int k, Checkpoint &cp,
                                         long long &lastElapsed, int &killsAfterASave) {
  ASSERT_TRUE(onlyProgressLines(program.output())) << "kill " << k << ": " << program.output();
  if (!program.output().empty()) ++killsAfterASave;
  const std::string save = readFile(checkpoint);
  const auto parsed = parseCheckpoint(save);
  ASSERT_TRUE(parsed.has_value()) << "kill " << k
                                  << ": not a whole checkpoint: " << save.substr(0, 80);
  EXPECT_GE(parsed->elapsed, lastElapsed) << "kill " << k << ": the elapsed time went back";
  lastElapsed = parsed->elapsed;
  cp = *parsed;
}

std::vector<std::string> distinctInOrder(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string &line : lines)
    if (seen.insert(line).second) out.push_back(line);
  return out;
}

}  // namespace

// A fresh start killed again and again: each run's new lines are a stretch of the
// uninterrupted run's lines that begins no later than where the previous runs had got to
// (a restart repeats the lines since its checkpoint, never skips or reorders one), and the
// distinct lines, in order of first appearance, are a prefix of the uninterrupted run's.
TEST(Kills, Stage1ResumesFromEveryCheckpointAndLosesNoResultLine) {
  SKIP_WITHOUT_FAST_CLOCK();
  TempDir dir;
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), FRESH_START);
  std::mt19937 rng(20240601);
  struct Run {
    std::string save;    // the checkpoint it started from
    std::string before;  // the result list when it started
    std::string after;   // the result list when it was killed
  };
  std::vector<Run> runs;
  long long lastElapsed = 0;
  int killsAfterASave = 0;
  const int kills = rounds(20);
  {
    const FastClock clock("100");
    for (int k = 0; k < kills; ++k) {
      Run run;
      run.save = readFile(dir.file("save.txt"));
      run.before = fileExists(dir.file("first_res.txt")) ? readFile(dir.file("first_res.txt")) : "";
      RunningProgram stage1(STAGE1_BIN, {}, dir.path());
      const int delayMs = 50 + static_cast<int>(rng() % 500);
      ASSERT_FALSE(stage1.waitForExit(delayMs)) << "stage1 ended by itself: " << stage1.output();
      stage1.kill();
      run.after = readFile(dir.file("first_res.txt"));
      runs.push_back(run);
      Checkpoint cp;
      expectKilledRunLeftAWholeCheckpoint(stage1, dir.file("save.txt"), k, cp, lastElapsed,
                                          killsAfterASave);
      if (::testing::Test::HasFatalFailure()) return;
      ASSERT_TRUE(wholeLines(run.after)) << "kill " << k << ": a torn result line";
    }
  }
  ASSERT_GT(killsAfterASave, 0) << "no run lived to its first save";
  ASSERT_GT(lastElapsed, 0);

  const std::size_t written = crlfLines(runs.back().after).size();
  const std::vector<std::string> reference = freshStage1Lines(written, 600000);
  ASSERT_GE(reference.size(), written) << "the uninterrupted run did not get as far";

  std::size_t reached = 0;  // lines of the reference that the runs so far have written
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run &run = runs[r];
    std::string added;
    if (run.save == FRESH_START) {  // a fresh start empties the list
      added = run.after;
      reached = 0;
    } else {
      ASSERT_EQ(run.after.substr(0, run.before.size()), run.before)
          << "run " << r << " changed old lines";
      added = run.after.substr(run.before.size());
    }
    const std::vector<std::string> segment = crlfLines(added);
    if (segment.empty()) continue;
    std::optional<std::size_t> start;
    for (std::size_t a = std::min(reached, reference.size() - 1) + 1; a-- > 0;) {
      if (a + segment.size() <= reference.size() &&
          std::equal(segment.begin(), segment.end(),
                     reference.begin() + static_cast<std::ptrdiff_t>(a))) {
        start = a;
        break;
      }
    }
    ASSERT_TRUE(start.has_value())
        << "run " << r << ": its " << segment.size()
        << " lines are no stretch of the uninterrupted run starting at or before line "
        << reached + 1;
    reached = std::max(reached, *start + segment.size());
  }

  const std::vector<std::string> got = distinctInOrder(crlfLines(runs.back().after));
  const std::vector<std::string> want = distinctInOrder(reference);
  ASSERT_LE(got.size(), want.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
  std::printf(
      "stage1: %d kills (%d after a save), %zu result lines, %zu distinct, checkpoint at %lld ms\n",
      kills, killsAfterASave, written, got.size(), lastElapsed);
}

// The search from the seed of base words 1 and 2 under a bound list of the first 124 lines of
// stage1 (largest 883 * y - 3215 * x 3031: about 4.3 million steps), killed at random moments of
// each run and started again from its checkpoint: every checkpoint keeps the seed, and a run that
// is not killed ends normally (then the next chain of kills begins from the seed again).
TEST(Kills, Stage2KilledAgainAndAgainStillEndsNormally) {
  SKIP_WITHOUT_FAST_CLOCK();
  constexpr std::size_t LINES = 124;
  const std::vector<std::string> first = freshStage1Lines(LINES, 120000);
  ASSERT_GE(first.size(), LINES);
  const BoundList list = boundListOf(first, LINES);
  const std::string &fres = list.text;
  const long long largestS = list.largestS;
  ASSERT_EQ(largestS, 3031) << "the workload this test was made for";

  TempDir dir;
  copyExampleBaseWords(dir.path());
  ASSERT_EQ(runProgram(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, dir.path()).exitStatus,
            0);
  const std::string seed = readFile(dir.file("save1.txt"));
  const std::string seedLetters = seed.substr(6, 6430);
  writeFile(dir.file("fres.txt"), fres);
  std::string results;
  for (std::size_t i = 0; i < LINES; ++i) results += first[i] + "\r\n";
  writeFile(dir.file("first_res.txt"), results);

  // A save every 30 ms: the whole search takes well under a second, so the kills below
  // (within the first half of a run) must meet saves.
  const FastClock clock("1000");
  // One run without a kill sets the scale of the delays.
  const auto begin = std::chrono::steady_clock::now();
  {
    RunningProgram whole(STAGE2_BIN, {}, dir.path());
    ASSERT_TRUE(whole.waitForExit(120000));
    ASSERT_EQ(whole.exitStatus(), 0) << whole.output();
  }
  const int wholeMs =
      std::max<int>(20, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - begin)
                                             .count()));
  writeFile(dir.file("save1.txt"), seed);

  std::mt19937 rng(99);
#ifdef __SANITIZE_ADDRESS__
  const int kills = rounds(10);
#else
  const int kills = rounds(20);
#endif
  int endedBeforeTheKill = 0;
  int killsAfterASave = 0;
  long long lastElapsed = 0;
  for (int k = 0; k < kills; ++k) {
    RunningProgram stage2(STAGE2_BIN, {}, dir.path());
    const int delayMs = static_cast<int>(rng() % static_cast<unsigned>(wholeMs / 2));
    if (stage2.waitForExit(delayMs)) {
      ASSERT_EQ(stage2.exitStatus(), 0) << "kill " << k << ": " << stage2.output();
      ++endedBeforeTheKill;
      writeFile(dir.file("save1.txt"), seed);
      lastElapsed = 0;
      continue;
    } else {
      stage2.kill();
    }
    Checkpoint cp;
    expectKilledRunLeftAWholeCheckpoint(stage2, dir.file("save1.txt"), k, cp, lastElapsed,
                                        killsAfterASave);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_GE(cp.word.size(), 6431u) << "kill " << k;
    ASSERT_EQ(cp.word.substr(0, 6430), seedLetters) << "kill " << k << ": the seed changed";
  }
  RunningProgram last(STAGE2_BIN, {}, dir.path());
  ASSERT_TRUE(last.waitForExit(120000));
  EXPECT_EQ(last.exitStatus(), 0) << last.output();
  EXPECT_TRUE(onlyProgressLines(last.output())) << last.output();
  EXPECT_EQ(readFile(dir.file("first_res.txt")), results);
  EXPECT_EQ(readFile(dir.file("fres.txt")), fres);
  EXPECT_GT(killsAfterASave, 0);
  std::printf(
      "stage2: %d runs (%d killed after a save, %d ended normally first), whole run %d ms\n", kills,
      killsAfterASave, endedBeforeTheKill, wholeMs);
}

namespace {

// Kills `binary` at random microsecond delays while it replaces `target`, which is reset to
// `oldText` before each run: afterwards the file is always the old or the new text.
struct WriteKills {
  int oldSeen = 0, newSeen = 0, tempLeft = 0;
};

WriteKills killWhileWriting(const std::string &binary, const std::vector<std::string> &args,
                            const TempDir &dir, const std::string &target,
                            const std::string &oldText, const std::string &newText, int kills,
                            unsigned seed) {
  // One run without a kill sets the scale of the delays.
  writeFile(dir.file(target), oldText);
  const auto begin = std::chrono::steady_clock::now();
  const RunResult whole = runProgram(binary, args, dir.path());
  const auto wholeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - begin)
                           .count();
  EXPECT_EQ(whole.exitStatus, 0) << whole.output;
  EXPECT_EQ(readFile(dir.file(target)), newText);

  WriteKills seen;
  std::mt19937 rng(seed);
  const auto span = static_cast<unsigned>(std::max<long long>(1000, wholeUs * 12 / 10));
  for (int k = 0; k < kills; ++k) {
    writeFile(dir.file(target), oldText);
    RunningProgram program(binary, args, dir.path());
    usleep(rng() % span);
    program.kill();
    const std::string text = readFile(dir.file(target));
    if (text == oldText) {
      ++seen.oldSeen;
    } else if (text == newText) {
      ++seen.newSeen;
    } else {
      ADD_FAILURE() << target << " after kill " << k << " is neither file (" << text.size()
                    << " bytes)";
      return seen;
    }
    if (fileExists(dir.file(target + ".tmp"))) ++seen.tempLeft;
  }
  // A run after all that still writes the new file.
  writeFile(dir.file(target), oldText);
  EXPECT_EQ(runProgram(binary, args, dir.path()).exitStatus, 0);
  EXPECT_EQ(readFile(dir.file(target)), newText);
  return seen;
}

}  // namespace

TEST(Kills, ResultsortLeavesTheOldOrTheNewBoundList) {
  TempDir dir;
  std::mt19937 rng(5);
  std::string results;
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 200000; ++i) {
    const int y = 6430 + static_cast<int>(rng() % 90000);
    const int x = static_cast<int>(rng() % 3000);
    pairs.emplace_back(x, y);
    if (i % 7 == 3) pairs.emplace_back(x, y);  // repeats, as restarts make them
    if (pairs.size() >= 200000) break;
  }
  pairs.resize(200000);
  for (const auto &[x, y] : pairs) results += std::to_string(x) + "/" + std::to_string(y) + "\r\n";
  writeFile(dir.file("first_res.txt"), results);
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::string fres = std::to_string(pairs.size()) + "\r\n";
  for (const auto &[x, y] : pairs) fres += std::to_string(x) + " " + std::to_string(y) + "\r\n";

  const int kills = rounds(40);
  const WriteKills seen =
      killWhileWriting(RESULTSORT_BIN, {}, dir, "fres.txt", "1\r\n5 6430\r\n", fres, kills, 11);
  EXPECT_EQ(readFile(dir.file("first_res.txt")), results);
  EXPECT_GT(seen.oldSeen, 0);
  std::printf("resultsort: %d kills: old bound list %d, new %d, temporary file left %d\n", kills,
              seen.oldSeen, seen.newSeen, seen.tempLeft);
}

TEST(Kills, SeedmakeLeavesTheOldOrTheNewCheckpoint) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  const std::string newSeed = "6431\r\n" + exampleBaseWord(1) + exampleBaseWord(2) + ".\r\n0\r\n";
  const std::string oldSave =
      "6440\r\n" + exampleBaseWord(3) + exampleBaseWord(4) + "abcacbab.\r\n4500000\r\n";
  const int kills = rounds(60);
  const WriteKills seen = killWhileWriting(SEEDMAKE_BIN, {"basicword1.txt", "basicword2.txt"}, dir,
                                           "save1.txt", oldSave, newSeed, kills, 17);
  EXPECT_GT(seen.oldSeen, 0);
  std::printf("seedmake: %d kills: old checkpoint %d, new %d, temporary file left %d\n", kills,
              seen.oldSeen, seen.newSeen, seen.tempLeft);
}
