// The recheck's own rules on small crafted words, and the recheck binary on a small chain made
// at test time by the real programs (tools/run-chain), as it is and tampered with.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BaseChecks.h"
#include "BaseWords.h"
#include "Explorer.h"
#include "JsonReader.h"
#include "ResultList.h"
#include "RunParse.h"
#include "SavedWord.h"
#include "SearchPlan.h"
#include "SquareTracker.h"
#include "StageRules.h"
#include "TextRules.h"

namespace fs = std::filesystem;
using namespace recheck;

namespace {

// ---- square tracker ----

// Counts the ternary words of each length up to `longest` that the tracker finds square-free,
// growing and shrinking one word depth first.
void countSquareFree(SquareTracker &tracker, int length, int longest, std::vector<long> &counts) {
  // The empty word is counted too, as the one word of length 0, so counts needs longest + 1
  // entries.
  ++counts[static_cast<std::size_t>(length)];
  if (length == longest) return;
  for (int c = 0; c < 3; ++c) {
    // The pop follows a refused push as well as an accepted one: a push leaves its letter in the
    // tracker whatever it answers, and the next c needs position length + 1 free again. Only an
    // accepted letter is grown further, so the word below each call is square-free.
    if (tracker.push(length + 1, c)) countSquareFree(tracker, length + 1, longest, counts);
    tracker.pop(length + 1);
  }
}

TEST(RecheckSquareTracker, CountsTheTernarySquareFreeWordsOfEveryLengthUpTo40) {
  // The index is the word's length: 1 empty word, 3 of length 1, 6 of length 2 (aa, bb and cc drop
  // out), 12 of length 3, and so on to 484446 at length 40.
  const std::vector<long> a006156{
      1,     3,     6,      12,     18,     30,     42,     60,    78,    108,   144,
      204,   264,   342,    456,    618,    798,    1044,   1392,  1830,  2388,  3180,
      4146,  5418,  7032,   9198,   11892,  15486,  20220,  26424, 34422, 44862, 58446,
      76122, 99276, 129516, 168546, 219516, 285750, 372204, 484446};
  SquareTracker tracker(64);
  std::vector<long> counts(41, 0);
  countSquareFree(tracker, 0, 40, counts);
  EXPECT_EQ(counts, a006156);
}

// Compares the last h letters with the h before them for each half-length h that fits. For abab, h
// = 1 sets b against a and fails, and h = 2 sets ab against ab and answers true. Only squares that
// end at the last letter are looked for, which is enough for a word that was square-free before
// that letter came.
bool bruteSquareEndsAt(const std::vector<int> &w)  // w: positions 1..n at 0..n-1
{
  const std::size_t n = w.size();
  for (std::size_t h = 1; 2 * h <= n; ++h)
    if (std::equal(w.end() - static_cast<std::ptrdiff_t>(h), w.end(),
                   w.end() - static_cast<std::ptrdiff_t>(2 * h)))
      return true;
  return false;
}

// A random walk that grows square-free words of a few hundred letters and keeps trying the
// letter that would continue a long repetition, so that squares of every half-length up to
// the word's half are met; each answer is compared with the plain definition.
TEST(RecheckSquareTracker, AgreesWithThePlainDefinitionOnLongRepetitions) {
  // A fixed seed and plain remainders, not a library distribution, give the same walk on every
  // platform, so a failing round and length can be met again.
  std::mt19937 random(20270103);
  long squaresOver32 = 0;
  for (int round = 0; round < 40; ++round) {
    SquareTracker tracker(1200);
    std::vector<int> word;
    for (int move = 0; move < 6000; ++move) {
      const int n = static_cast<int>(word.size());
      // From 1100 letters on the walk must step back, which keeps the word below the tracker's
      // 1200. Below that it steps back about once in 16 moves, so that it also leaves dead ends
      // where no letter fits.
      if (n > 0 && (n >= 1100 || random() % 16 == 0)) {
        tracker.pop(n);
        word.pop_back();
        continue;
      }
      int c = static_cast<int>(random() % 3);
      // Three times in four the letter is copied from p places before the new one, p from 1 to n /
      // 2. With n = 10 the index runs from 9 down to 5, so p is 1 to 5. Repeated copies from one
      // distance are what build long squares; free random letters would seldom do so.
      if (n > 2 && random() % 4 != 0)
        c = word[static_cast<std::size_t>(
            n - 1 - static_cast<int>(random() % static_cast<unsigned>(n / 2)))];
      word.push_back(c);
      const bool square = bruteSquareEndsAt(word);
      ASSERT_EQ(tracker.push(n + 1, c), !square) << "round " << round << " length " << n + 1;
      if (square) {
        // Starting at 33 leaves out the squares with short halves, so the total shows whether the
        // tracker was really asked about the long ones.
        for (std::size_t h = 33; 2 * h <= word.size(); ++h)
          if (std::equal(word.end() - static_cast<std::ptrdiff_t>(h), word.end(),
                         word.end() - static_cast<std::ptrdiff_t>(2 * h)))
            ++squaresOver32;
        // The refused letter leaves both the tracker and the plain word, which keeps the two equal
        // and the plain word square-free for the next move.
        tracker.pop(n + 1);
        word.pop_back();
      }
    }
  }
  EXPECT_GT(squaresOver32, 100);  // the long half-lengths were exercised
}

// ---- the readers ----

TEST(RecheckTextRules, ParsesIntegersAsTheFilesWriteThem) {
  struct Case {
    const char *text;
    std::optional<std::int32_t> value;
  };
  // Leading blanks, zeros and a sign are taken, and $, x or 0x begins a hexadecimal number.
  // Hexadecimal digits fill 32 bits, so $FFFFFFFF is -1, while $1FFFFFFFF needs 33 bits and is
  // refused. A decimal must fit the signed range: 2147483647 passes and 2147483648 does not. A tab
  // in front, a blank behind, a sign apart from its digits, or a sign before $ gives no value.
  const std::vector<Case> cases{{"007", 7},
                                {"  -7", -7},
                                {"+8", 8},
                                {"$1F", 31},
                                {"x1F", 31},
                                {"0x10", 16},
                                {"$FFFFFFFF", -1},
                                {"-2147483648", INT32_MIN},
                                {"2147483647", INT32_MAX},
                                {"2147483648", {}},
                                {"$1FFFFFFFF", {}},
                                {"12abc", {}},
                                {"5 ", {}},
                                {"- 5", {}},
                                {"", {}},
                                {"-", {}},
                                {"$", {}},
                                {"-$5", {}},
                                {"\t5", {}}};
  for (const Case &c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << "[" << c.text << "]";
}

TEST(RecheckTextRules, ReadsTokensLinesAndTheEndMark) {
  // The literal is split in two because c and d are hexadecimal digits: written in one piece, the
  // escape would swallow them and no longer be the single character 1A.
  const std::string text("  -7\r\nab\x1a"
                         "cd");
  TextCursor cursor(text);
  EXPECT_EQ(cursor.readInteger(), -7);
  cursor.skipLine();
  EXPECT_EQ(cursor.readChar(), 'a');
  // The line ends at the mark without consuming it, so each later readChar gives END_MARK again,
  // an integer read there is 0, and the cd behind the mark is never reached.
  EXPECT_EQ(cursor.readLine(), "b");
  EXPECT_EQ(cursor.readChar(), END_MARK);
  EXPECT_EQ(cursor.readChar(), END_MARK);
  EXPECT_EQ(cursor.readInteger(), 0);
  // A token that is not wholly a number gives no value, unlike the end of the text, which reads as
  // 0. The 12 in front is not returned on its own.
  EXPECT_EQ(TextCursor("12abc").readInteger(), std::nullopt);
  EXPECT_EQ(splitLines("1/2\r\n3/4\n5/6"), (std::vector<std::string>{"1/2", "3/4", "5/6"}));
}

TEST(RecheckSavedWord, ReadsTheCheckpointFormatAndRefusesBrokenOnes) {
  // The first line is the word's length, and the text after the number is ignored. The dot is the
  // open slot and counts as a letter of the length: ab. has length 3. The third line is the
  // elapsed time.
  SavedWord w = parseSavedWord("3 text\r\nab.\r\n700\r\n", "save.txt");
  EXPECT_EQ(w.letters, (std::vector<Letter>{0, 1, OPEN_SLOT}));
  EXPECT_EQ(w.elapsedMs, 700);
  // Without a third line the time is 0, and the last line needs no line break. A word that ends in
  // a letter has no open slot.
  EXPECT_EQ(parseSavedWord("2\r\ncb", "save.txt").elapsedMs, 0);
  EXPECT_FALSE(parseSavedWord("2\r\ncb", "save.txt").lastOpen());
  // In order: a word shorter than its length, a dot before the last place, a capital letter, a
  // length that is no number, a time that is no number, and an empty word.
  for (const char *broken : {"3\r\nab\r\n0\r\n", "3\r\na.b\r\n0\r\n", "3\r\nabA\r\n0\r\n",
                             "x\r\nab.\r\n", "2\r\nab\r\nc0\r\n", "0\r\n\r\n0\r\n"})
    EXPECT_THROW(parseSavedWord(broken, "save.txt"), BadInput) << broken;
}

TEST(RecheckSeed, CopiesTwoBaseTextsAndOpensThePositionAfterThem) {
  // Each base text has 3215 places, so the seed is 2 * 3215 = 6430 letters and one open slot, 6431
  // in all. The short second text keeps that length but makes the seed invalid. The line break
  // after the first text is not counted as part of it.
  std::string first(3215, 'b'), second(3000, 'c');
  Seed seed = makeSeed(first + "\r\n", second);
  EXPECT_EQ(seed.word.length(), 6431);
  EXPECT_TRUE(seed.word.lastOpen());
  EXPECT_FALSE(seed.valid);  // the short second text reads as end marks
  EXPECT_TRUE(makeSeed(first, first).valid);
}

// ---- lists ----

TEST(RecheckResultList, SortsAndMergesIntoTheBoundList) {
  struct Case {
    std::vector<ResultPair> pairs;
    std::string text;
  };
  // Pairs are ordered by the first number and then by the second, as numbers, so -1 comes before
  // 0. Equal pairs are written once and the count on the first line is taken after that: four
  // pairs with 3 8000 twice give 3.
  const std::vector<Case> cases{
      {{}, "0\r\n"},
      {{{5, 6430}}, "1\r\n5 6430\r\n"},
      {{{9, 7000}, {3, 8000}, {9, 6500}, {3, 8000}}, "3\r\n3 8000\r\n9 6500\r\n9 7000\r\n"},
      {{{-1, 5}, {0, 5}, {-1, 5}}, "2\r\n-1 5\r\n0 5\r\n"}};
  for (const Case &c : cases) EXPECT_EQ(boundListText(sortedDistinct(c.pairs)), c.text);
  // The count decides how many pairs are read, not the text: 3 is announced and two are there, so
  // the third reads as 0 0. A tab separates numbers as a blank does, but the slash of the other
  // list's lines is refused.
  EXPECT_EQ(readBoundList("3\r\n1 2\r\n3\t4", "fres.txt"),
            (std::vector<ResultPair>{{1, 2}, {3, 4}, {0, 0}}));
  EXPECT_THROW(readBoundList("1\r\n5/6430\r\n", "fres.txt"), BadInput);
}

TEST(RecheckBounds, FollowTheBoundListPairs) {
  // The index is the word's length, and the bounds begin after the first two blocks: 6431 is k = 1
  // and 9645 is k = 3215.
  const auto one = secondStageBounds({{1765, 6430}});
  EXPECT_EQ(one[6430], 0);
  EXPECT_EQ(one[6431], 2);
  EXPECT_EQ(one[6440], 4);
  EXPECT_EQ(one[9645], 885);
  EXPECT_EQ(one[12860], 1768);
  // The two pairs differ by 1765 - 1760 = 5 letters a, and both bounds checked here rise by that 5
  // over the single pair's: 2 becomes 7 and 885 becomes 890.
  const auto two = secondStageBounds({{1760, 6430}, {1765, 6430}});
  EXPECT_EQ(two[6431], 7);
  EXPECT_EQ(two[9645], 890);
  EXPECT_EQ(secondStageBounds({})[6431], 0);  // nothing admitted
  EXPECT_EQ(secondStageBounds({{0, 0}})[9645],
            884);  // k = 3215: 883 letters a, and one more than that
}

TEST(RecheckRunParse, AcceptsRestartRepeatsAndFindsTheFirstBadLine) {
  // The file must split into runs that each follow this list. failLine counts from 1, and a file
  // that stops too soon fails one past its last line: a b c d fails at 5, and a b c d e a fails at
  // 7.
  const std::vector<std::string> r{"a", "b", "c", "d", "e"};
  struct Case {
    std::vector<std::string> file;
    bool accepted;
    std::size_t failLine;
  };
  const std::vector<Case> cases{
      {{"a", "b", "c", "d", "e"}, true, 0},
      {{"a", "b", "c", "b", "c", "d", "e"}, true, 0},       // restart after c from a save after a
      {{"a", "b", "c", "a", "b", "c", "d", "e"}, true, 0},  // restart from the very start
      {{"a", "b", "c", "d", "e", "c", "d", "e"}, true, 0},  // restart after the end was reached
      {{"a", "b", "c", "d", "c", "d", "b", "c", "d", "e"},
       false,
       7},  // b lies before the run's start
      {{"a", "b", "x", "c", "d", "e"}, false, 3},
      {{"b", "c", "d", "e"}, false, 1},
      {{"a", "b", "c", "d"}, false, 5},             // ends early
      {{"a", "b", "c", "d", "e", "a"}, false, 7}};  // the last run must end at the end
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const RunParse p = parseRuns(r, cases[i].file);
    EXPECT_EQ(p.accepted, cases[i].accepted) << "case " << i;
    if (!cases[i].accepted) {
      EXPECT_EQ(p.failLine, cases[i].failLine) << "case " << i;
    }
  }
  // Repeated values: the parse must find the restart that the greedy continuation misses.
  EXPECT_TRUE(
      parseRuns({"a", "a", "b", "a", "b"}, {"a", "a", "b", "a", "a", "b", "a", "b"}).accepted);
  EXPECT_TRUE(parseRuns({}, {}).accepted);
}

TEST(RecheckJson, ReadsTheRecordsFieldsAndRefusesBrokenText) {
  JsonValue v = parseJson(
      R"({"programs": [{"name": "stage1", "steps": 12, "x": [true, null, -1.5e3, "a\"\u00e9"]}]})",
      "r.json");
  const JsonValue &entry = v.member("programs")->items.at(0);
  EXPECT_EQ(entry.member("name")->text, "stage1");
  EXPECT_EQ(entry.member("steps")->text, "12");
  EXPECT_EQ(entry.member("x")->items.at(3).text, "a\"\xc3\xa9");
  // An object left open, a missing colon, a comma with nothing after it, text behind the value,
  // and an escape that JSON does not have.
  for (const char *broken : {"{", "{\"a\" 1}", "[1,]", "{} x", "\"\\q\""})
    EXPECT_THROW(parseJson(broken, "r.json"), BadInput) << broken;
}

// ---- base words, rules and the explorer ----

BaseWords exampleBases() { return loadBaseWords(EXAMPLES_DIR); }

TEST(RecheckBaseChecks, HoldForTheExampleWordsAndFailForDamagedOnes) {
  RawBaseWords raw = loadRawBaseWords(EXAMPLES_DIR);
  EXPECT_TRUE(checkBaseWords(raw).allHold());
  // Each damage goes into a fresh copy of the good words, so a failed check can come only from
  // that one change.
  RawBaseWords same = raw;
  same[1] = same[0];
  same[2] = same[0];
  same[3] = same[0];
  BaseVerdicts v = checkBaseWords(same);
  EXPECT_FALSE(v.check2);
  EXPECT_FALSE(v.check3);
  RawBaseWords doubled = raw;
  doubled[2][100] = doubled[2][99];  // "xx": a square in every triple holding word 3
  EXPECT_FALSE(checkBaseWords(doubled).check2);
  RawBaseWords inside = raw;  // word 1 inside word 4 word 2, at start 3214
  // Two letters of word 1 end word 4 and the other 3213 begin word 2. In word 4 word 2 it is then
  // preceded by 3215 - 2 = 3213 letters, which gives the start 3214.
  std::copy(raw[0].begin(), raw[0].begin() + 2, inside[3].end() - 2);
  std::copy(raw[0].begin() + 2, raw[0].end(), inside[1].begin());
  EXPECT_FALSE(checkBaseWords(inside).check1);
}

std::vector<Letter> wordOf(std::initializer_list<const std::array<Letter, BASE_LENGTH> *> blocks,
                           bool open) {
  std::vector<Letter> w;
  for (auto *b : blocks) w.insert(w.end(), b->begin(), b->end());
  if (open) w.push_back(OPEN_SLOT);
  return w;
}

TEST(RecheckRules, TwoBlockTestAndTheDensityRulesEdges) {
  const BaseWords bases = exampleBases();
  const BlockTest blocks(bases);
  Explorer explorer(SECOND_CAPACITY);
  // Three blocks and the open slot: 3 * 3215 = 9645 letters and position 9646. The test must hold
  // exactly at the block ends 6430 and 9645, so 9644, one letter short, and 8000, inside the third
  // block, fail.
  explorer.load(wordOf({&bases.words[0], &bases.words[1], &bases.words[2]}, true), 0);
  EXPECT_TRUE(blocks.endsInTwoBlocks(explorer, 9645));
  EXPECT_TRUE(blocks.endsInTwoBlocks(explorer, 6430));
  EXPECT_FALSE(blocks.endsInTwoBlocks(explorer, 9644));
  EXPECT_FALSE(blocks.endsInTwoBlocks(explorer, 8000));

  std::vector<ResultPair> lines;
  // The rules keep the address of the list and append to it while they cut, so lines must outlive
  // them.
  FirstStageRules first(blocks, 883, &lines);
  EXPECT_TRUE(first.admits(3215, 882));
  EXPECT_FALSE(first.admits(3215, 883));  // equality rejects
  // The argument is the open position, one past the last letter: a cut at 9646 records the word of
  // 9645 letters with its count of a. Asked at 9645 the word is one letter short of the block end,
  // so nothing is cut.
  EXPECT_TRUE(first.cuts(explorer, 9646));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].y, 9645);
  EXPECT_EQ(lines[0].x, explorer.aCount());
  EXPECT_FALSE(first.cuts(explorer, 9645));
}

// Cutting every word at a fixed length makes the search finite without base words: the
// recorded words must be all square-free words of that length beginning with b or c, in
// lexicographic order, which by the b <-> c symmetry are two thirds of them.
struct CutAtLength {
  int length;
  std::vector<std::vector<Letter>> *seen;
  bool admits(int, int) const { return true; }
  bool cuts(const Explorer &e, int n) {
    // n is the open position, so n - 1 letters are set. With length 20 the cut comes at n = 21,
    // and the open slot is then taken off the recorded copy.
    if (n - 1 < length) return false;
    seen->push_back(e.word());
    seen->back().pop_back();
    return true;
  }
};

TEST(RecheckExplorer, VisitsEverySquareFreeWordOnceInLetterOrder) {
  std::vector<std::vector<Letter>> seen;
  CutAtLength rules{20, &seen};
  Explorer explorer(64);
  // The search begins at b and never goes back to the words that begin with a, hence 2388 * 2 / 3
  // = 1592 words.
  explorer.load({1, OPEN_SLOT}, 0);
  std::uint64_t steps = 0;
  EXPECT_EQ(explorer.run(rules, NoFrontier{}, 0, 1000, steps), RunEnd::Floor);
  EXPECT_EQ(seen.size(), 2388u * 2 / 3);
  // Sorted order alone would let a word stand twice in a row; the search for equal neighbours
  // shows that each was visited once.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(explorer.length(), 0);
  // A step that begins above the error length ends the run uncounted.
  Explorer bounded(64);
  bounded.load({1, OPEN_SLOT}, 0);
  std::uint64_t few = 0;
  // A cut at 100 letters lies far above the error length 10, so only the error length can end this
  // run.
  CutAtLength never{100, &seen};
  EXPECT_EQ(bounded.run(never, NoFrontier{}, 0, 10, few), RunEnd::Error);
  EXPECT_EQ(bounded.length(), 11);
  EXPECT_EQ(few, 9u);  // from length 2 up to 11
}

// ---- plans: split searches add up to the whole one, and a broken cover is found ----

SearchSetup lateFirstStage(int split) {
  SearchSetup setup;
  setup.name = "stage1";
  setup.start = parseSavedWord(readWholeFile(LATE_START), "late start").letters;
  setup.floor = 0;
  setup.errorLength = FIRST_ERROR_LENGTH;
  setup.splitDepth = split;
  return setup;
}

TEST(RecheckPlan, PiecesJoinToTheUnsplitSearchAndGapsAreFound) {
  const BaseWords bases = exampleBases();
  const BlockTest blocks(bases);
  const RuleSet rules{&blocks, bases.firstACount, nullptr};
  Explorer planner(SECOND_CAPACITY), worker(SECOND_CAPACITY);
  // No word here comes near 1 << 30 letters, so the planner meets no place to split and does the
  // whole search itself. The join is therefore covered without any runPiece, and its totals are
  // the measure for the split plans.
  const SearchTotal whole = joinParts(planSearch(lateFirstStage(1 << 30), rules, planner));
  ASSERT_TRUE(whole.covered);
  EXPECT_EQ(whole.lines.size(), 50u);

  SearchPlan plan = planSearch(lateFirstStage(6144), rules, planner);
  ASSERT_GT(plan.pieceCount(), 100u);
  EXPECT_FALSE(joinParts(plan).covered);  // no piece has run yet
  // Run the pieces from the last to the first: one worker, its word changing every time.
  for (auto p = plan.parts.rbegin(); p != plan.parts.rend(); ++p)
    if (p->piece) runPiece(plan.setup, *p, rules, worker);
  // The join goes by the order of the parts in the plan, not the order in which they ran, so the
  // lines must come out in the unsplit order although the last piece ran first.
  const SearchTotal split = joinParts(plan);
  ASSERT_TRUE(split.covered) << split.coverProblem;
  EXPECT_EQ(split.steps, whole.steps);
  EXPECT_EQ(split.lines, whole.lines);
  EXPECT_EQ(split.outcome, "normal end");

  for (std::size_t i = 0; i < plan.parts.size(); ++i) {
    if (!plan.parts[i].piece) continue;
    SearchPlan broken = plan;
    // One flipped bit is enough: the join compares the state in which a piece ended with the one
    // the plan expects there.
    broken.parts[i].result.end.digest ^= 1;  // a piece that left another state
    EXPECT_FALSE(joinParts(broken).covered);
    broken = plan;
    // Near the end of the plan there may be no part two places on. The piece is then given its own
    // result again, which is correct, so the check below is left out in that case.
    Part other = plan.parts[i + 2 < plan.parts.size() ? i + 2 : i];
    runPiece(plan.setup, other, rules, worker);
    broken.parts[i].result = other.result;
    if (i + 2 < plan.parts.size()) {
      EXPECT_FALSE(joinParts(broken).covered);  // another piece's result
    }
    // The first piece found is enough; the loop only looks for one.
    break;
  }
}

// A cutter that cuts every piece after a fixed number of steps and keeps the parts cut off in
// a queue, run one after the other on the same explorer.
struct QueueCutter : PieceCutter {
  // The same budget holds for each piece and wanted is always true, so a part that is cut off may
  // be cut again when its turn comes.
  std::uint64_t steps;
  std::deque<std::pair<const SearchSetup *, Part *>> queue;
  std::size_t cuts = 0;

  explicit QueueCutter(std::uint64_t s) : steps(s) {}
  std::uint64_t budget() const override { return steps; }
  bool wanted() const override { return true; }
  void handOn(const SearchSetup &setup, const RuleSet &, Part &part) override {
    ++cuts;
    // Only addresses are queued. The plan and the rests inside its results must stay where they
    // are until the queue is empty, so nothing may copy the plan over or resize it meanwhile.
    queue.emplace_back(&setup, &part);
  }
};

TEST(RecheckPlan, CutPiecesJoinToTheUncutSearch) {
  const BaseWords bases = exampleBases();
  const BlockTest blocks(bases);
  const RuleSet rules{&blocks, bases.firstACount, nullptr};
  Explorer planner(SECOND_CAPACITY), worker(SECOND_CAPACITY);
  const SearchTotal whole = joinParts(planSearch(lateFirstStage(1 << 30), rules, planner));
  SearchPlan plan = planSearch(lateFirstStage(6144), rules, planner);
  QueueCutter cutter(100000);
  for (Part &p : plan.parts)
    if (p.piece) runPiece(plan.setup, p, rules, worker, &cutter);
  while (!cutter.queue.empty()) {
    // The two pointers are copied and the entry removed before the run, because runPiece may
    // itself append new parts to the queue. The loop ends when a round of runs hands nothing more
    // on.
    auto [setup, part] = cutter.queue.front();
    cutter.queue.pop_front();
    runPiece(*setup, *part, rules, worker, &cutter);
  }
  EXPECT_GT(cutter.cuts, 5u);
  const SearchTotal cut = joinParts(plan);
  ASSERT_TRUE(cut.covered) << cut.coverProblem;
  EXPECT_EQ(cut.steps, whole.steps);
  EXPECT_EQ(cut.lines, whole.lines);
  // A piece's flattened result is what its parts add up to.
  std::uint64_t flatSteps = 0;
  // A piece that was cut holds its remaining steps in nested parts, so its own result alone would
  // be too small; flattenPiece gathers them. The other parts were searched by the planner and have
  // no nesting.
  for (const Part &p : plan.parts) flatSteps += p.piece ? flattenPiece(p).steps : p.result.steps;
  EXPECT_EQ(flatSteps, whole.steps);
  // A part of a rest that is lost leaves the search uncovered.
  for (Part &p : plan.parts)
    if (!p.result.rest.empty()) {
      for (Part &r : p.result.rest)
        if (r.piece) {
          // One nested part marked as not run must be noticed at the top. This changes the plan
          // itself, so it has to stay the last check.
          r.result.done = false;
          break;
        }
      break;
    }
  EXPECT_FALSE(joinParts(plan).covered);
}

// ---- the binary on a small chain made by the real programs ----

struct Ran {
  int status;
  std::string out;
};

Ran run(const std::string &command) {
  Ran r{0, ""};
  FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) r.out.append(buffer, got);
  const int status = ::pclose(pipe);
  // An end that is no ordinary exit becomes -1, as does a pipe that could not be opened, so
  // neither can pass for one of the statuses 0, 1 and 2 that the tests expect.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string slurp(const fs::path &p) { return readWholeFile(p.string()); }

void put(const fs::path &p, const std::string &text) {
  // Binary mode writes the CR LF line ends as given. The stream closes on return, so a program
  // started afterwards reads the complete file.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> listing(const fs::path &dir) {
  std::vector<std::string> names;
  for (auto &e : fs::recursive_directory_iterator(dir))
    names.push_back(e.path().string() + " " +
                    std::to_string(e.is_regular_file() ? e.file_size() : 0));
  // The order of directory iteration is unspecified, so two listings can be compared only once
  // sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// The chain is made once for all the tests and then only read. A test that changes something takes
// its own copy first, so the tests do not depend on their order.
class RecheckChain : public ::testing::Test {
protected:
  static fs::path base_;

  // The chain: the example base words, the first stage from a late start with an empty
  // result list kept, resultsort, the eight seeds; about 3 s.
  static void SetUpTestSuite() {
    // The process id in the name keeps two test processes running at once out of each other's
    // directory.
    base_ = fs::temp_directory_path() / ("recheck-test-" + std::to_string(::getpid()));
    const fs::path chain = base_ / "chain";
    fs::create_directories(chain);
    for (int r = 1; r <= 4; ++r)
      fs::copy_file(fs::path(EXAMPLES_DIR) / ("basicword" + std::to_string(r) + ".txt"),
                    chain / ("basicword" + std::to_string(r) + ".txt"));
    fs::copy_file(LATE_START, chain / "save.txt");
    put(chain / "first_res.txt", "");
    const Ran made = run("RUN_CHAIN_BUILD=" + std::string(BUILD_DIR) + " RUN_CHAIN_THREADS=4 " +
                         SOURCE_DIR + "/tools/run-chain " + chain.string());
    ASSERT_EQ(made.status, 0) << made.out;
  }
  static void TearDownTestSuite() { fs::remove_all(base_); }

  // A copy of the chain to change.
  fs::path copy(const std::string &name) {
    const fs::path to = base_ / name;
    // What an earlier copy of that name left is removed first. The name must not be chain, or the
    // original would be deleted before it is copied.
    fs::remove_all(to);
    fs::copy(base_ / "chain", to, fs::copy_options::recursive);
    return to;
  }
  static Ran recheck(const fs::path &dir, const std::string &options = "--jobs 3") {
    return run(std::string(RECHECK_BIN) + " " + options + " " + dir.string());
  }
};

fs::path RecheckChain::base_;

bool everyLineAgrees(const std::string &out) {
  std::istringstream lines(out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    if (line.find(": agrees") == std::string::npos &&
        line.find("no step count in the record") == std::string::npos)
      return false;
  }
  // The fixed number of lines keeps an empty or shortened report, in which no line disagrees, from
  // passing.
  return count == 30;
}

TEST_F(RecheckChain, AgreesWithTheChainAndWritesNothingIntoIt) {
  const auto before = listing(base_ / "chain");
  const Ran r = recheck(base_ / "chain");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(everyLineAgrees(r.out)) << r.out;
  // the programs count their steps too: the record's count is the recomputed one
  EXPECT_NE(r.out.find("stage1 steps: agrees (2361174)"), std::string::npos) << r.out;
  EXPECT_EQ(listing(base_ / "chain"), before);
}

TEST_F(RecheckChain, DisagreesWhereAFileWasChanged) {
  struct Tamper {
    const char *name;
    std::function<void(const fs::path &)> change;
    const char *expected;
  };
  const std::vector<Tamper> tampers{
      {"line",
       [](const fs::path &d) {
         std::string t = slurp(d / "first_res.txt");
         const std::size_t third = t.find('\n', t.find('\n') + 1) + 1;
         t.insert(third, "1/2");  // line 3 now begins with other digits
         put(d / "first_res.txt", t);
       },
       "first_res.txt: differs: line 3 "},
      {"pair",
       [](const fs::path &d) {
         std::string t = slurp(d / "fres.txt");
         const std::size_t second = t.find('\n') + 1;
         // The first digit of the first pair becomes 9, or 8 where it is 9 already, so the file
         // differs whatever the pair is.
         t.replace(second, 1, t[second] == '9' ? "8" : "9");
         put(d / "fres.txt", t);
       },
       "fres.txt: differs: line 2: recomputed"},
      {"outcome", [](const fs::path &d) { put(d / ".chain/seed-2-3.outcome", "stopped: error\n"); },
       "seed-2-3 outcome: differs: recomputed \"normal end\", the chain has \"stopped: error\""},
      {"steps",
       [](const fs::path &d) {
         std::string t = slurp(d / "chain-record.json");
         const std::string counted = "\"steps\": 2361174";
         const std::size_t at = t.find(counted);
         // A fatal assertion inside the lambda leaves only the lambda; the loop then still runs
         // the recheck on the unchanged copy, and its expectations fail too.
         ASSERT_NE(at, std::string::npos);
         t.replace(at, counted.size(), "\"steps\": 2361175");
         put(d / "chain-record.json", t);
       },
       "stage1 steps: differs: recomputed 2361174, the record has 2361175"},
      {"copy", [](const fs::path &d) { put(d / "seed-4-1/fres.txt", "0\r\n"); },
       "seed-4-1 files: differs"}};
  for (const Tamper &t : tampers) {
    const fs::path dir = copy(t.name);
    t.change(dir);
    const Ran r = recheck(dir);
    // Status 1 means that the files were readable and disagree; input that cannot be read gives 2.
    EXPECT_EQ(r.status, 1) << t.name << "\n" << r.out;
    EXPECT_NE(r.out.find(t.expected), std::string::npos) << t.name << "\n" << r.out;
  }
}

TEST_F(RecheckChain, AcceptsARestartsRepeatedLinesAndAStepCountThatAgrees) {
  const fs::path dir = copy("restart");
  const std::vector<std::string> lines = splitLines(slurp(dir / "first_res.txt"));
  std::string text;
  for (std::size_t i = 0; i < 30; ++i) text += lines[i] + "\r\n";
  for (std::size_t i = 20; i < lines.size(); ++i)
    text += lines[i] + "\r\n";  // the run after a restart
  put(dir / "first_res.txt", text);
  std::string record = slurp(dir / "chain-record.json");
  record.insert(record.find("\"name\": \"stage1\""), "\"steps\": 2361174, ");
  put(dir / "chain-record.json", record);
  const Ran r = recheck(dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("first_res.txt: agrees (50 lines recomputed, 60 in the file, 2 runs)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("stage1 steps: agrees (2361174)"), std::string::npos) << r.out;
}

TEST_F(RecheckChain, PieceSetsInSeparateProcessesJoinToTheSameReport) {
  const fs::path dir = copy("pieces");
  const Ran whole = recheck(dir, "--jobs 2 --split-depth 6144,1000");
  ASSERT_EQ(whole.status, 0) << whole.out;
  // Each process runs one third of the pieces and leaves a file under .recheck in the copy. The
  // depths must be those of the later join, since the piece sets belong to one plan.
  for (const char *set : {"1/3", "2/3", "3/3"}) {
    const Ran piece = recheck(dir, std::string("--jobs 2 --split-depth 6144,1000 --piece ") + set);
    ASSERT_EQ(piece.status, 0) << piece.out;
  }
  const Ran joined = recheck(dir, "--jobs 2 --split-depth 6144,1000 --join");
  EXPECT_EQ(joined.status, 0) << joined.out;
  // The joined report must equal the single process's to the byte, so it may not show how the work
  // was divided.
  EXPECT_EQ(joined.out, whole.out);
  fs::remove(dir / ".recheck/piece-2-of-3.txt");
  const Ran gap = recheck(dir, "--jobs 2 --split-depth 6144,1000 --join");
  EXPECT_EQ(gap.status, 1) << gap.out;
  EXPECT_NE(gap.out.find("pieces: differs: "), std::string::npos) << gap.out;
  // The second set is still missing here, yet the answer is 2 and not 1: sets made with depth 6144
  // do not fit a plan with 6000, and that is refused as bad input before any gap is reported.
  const Ran otherPlan = recheck(dir, "--jobs 2 --split-depth 6000,1000 --join");
  EXPECT_EQ(otherPlan.status, 2) << otherPlan.out;
  EXPECT_NE(otherPlan.out.find("made from another plan"), std::string::npos) << otherPlan.out;
}

TEST_F(RecheckChain, BadInputNamesTheFileAndExitsWith2) {
  struct Bad {
    const char *name;
    std::function<void(const fs::path &)> change;
    const char *file;
  };
  // Each entry removes or breaks one file of a fresh copy. The start word, for example, announces
  // 5 letters and has 2, and the bound list has an x where a number belongs.
  const std::vector<Bad> bads{
      {"norecord", [](const fs::path &d) { fs::remove(d / "chain-record.json"); },
       "chain-record.json"},
      {"badrecord", [](const fs::path &d) { put(d / "chain-record.json", "{\"programs\": [}"); },
       "chain-record.json: not JSON"},
      {"nooutcome", [](const fs::path &d) { fs::remove(d / ".chain/seed-1-4.outcome"); },
       "seed-1-4.outcome"},
      {"badbase", [](const fs::path &d) { put(d / "basicword3.txt", "abc\r\n"); },
       "basicword3.txt"},
      {"badfres", [](const fs::path &d) { put(d / "fres.txt", "2\r\n1 x\r\n"); }, "fres.txt"},
      {"badstart",
       [](const fs::path &d) { put(d / ".chain/stage1-start-save.txt", "5\r\nab\r\n"); },
       "stage1-start-save.txt"}};
  for (const Bad &b : bads) {
    const fs::path dir = copy(b.name);
    b.change(dir);
    const Ran r = recheck(dir);
    EXPECT_EQ(r.status, 2) << b.name << "\n" << r.out;
    EXPECT_NE(r.out.find(b.file), std::string::npos) << b.name << "\n" << r.out;
  }
  const Ran none = recheck(base_ / "no-such-directory");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.out.find("no-such-directory: no directory"), std::string::npos) << none.out;
}

}  // namespace
