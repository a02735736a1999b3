/*
 * Recomputes what a chain directory claims and reports each item as agreeing or differing.
 * recheckChain reads the inputs, turns the first stage and the seeds into a Round of searches, and
 * has them planned into parts. The pieces among these are run on the worker pool or filled in from
 * piece files, then joined into one total per search and compared with the chain's files. Tasks
 * keep references into the Round, so its vectors must not change size while pieces run.
 */
#include "Recheck.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <map>
#include <optional>
#include <regex>
#include <sys/stat.h>

#include "BaseChecks.h"
#include "ChainInputs.h"
#include "PieceFiles.h"
#include "RunParse.h"
#include "SearchPlan.h"
#include "TextRules.h"
#include "WorkerPool.h"

namespace recheck {

namespace {

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// One line of the report per item.
class Report {
public:
  explicit Report(std::ostream &out) : out_(out) {}
  void agrees(const std::string &item, const std::string &detail) {
    out_ << item << ": agrees" << (detail.empty() ? "" : " (" + detail + ")") << "\n";
  }
  void differs(const std::string &item, const std::string &difference) {
    out_ << item << ": differs: " << difference << "\n";
    // The only place that clears the flag, and nothing sets it again; a note leaves the verdict as
    // it was.
    allAgree_ = false;
  }
  void note(const std::string &item, const std::string &text) {
    out_ << item << ": " << text << "\n";
  }
  void outcome(const std::string &item, const std::string &recomputed, const std::string &chain) {
    // The texts must be equal to the letter; the chain's was trimmed at its end when it was read.
    if (recomputed == chain)
      agrees(item + " outcome", quoted(chain));
    else
      differs(item + " outcome",
              "recomputed " + quoted(recomputed) + ", the chain has " + quoted(chain));
  }
  bool allAgree() const { return allAgree_; }

private:
  std::ostream &out_;
  bool allAgree_ = true;
};

// A seed as the second stage starts from it, or the stop its start ends in.
struct SeedStart {
  std::string name;
  // When this is set, setup stays at its defaults and makeRound leaves the seed out.
  std::optional<std::string> stop;
  SearchSetup setup;
};

SeedStart makeSeedStart(const ChainInputs &in, const std::string &seed, int splitSecond) {
  SeedStart s;
  s.name = "seed-" + seed;
  auto [i, j] = seedBases(seed);
  Seed made = makeSeed(in.baseTexts[static_cast<std::size_t>(i)],
                       in.baseTexts[static_cast<std::size_t>(j)]);
  // A seed that cannot be made is a result to compare with the chain's outcome, not an error of
  // the recheck.
  if (!made.valid) {
    s.stop = "stopped: open error";
    return s;
  }
  // The second stage tests every stored letter before the open position for a square.
  SquareTracker tracker(TWO_BLOCKS + 1);
  for (int p = 1; p <= TWO_BLOCKS; ++p) {
    const int c = made.word.letters[static_cast<std::size_t>(p) - 1];
    // A single letter cannot end a square, so the first is entered without a test.
    if (p == 1) {
      tracker.pushUnchecked(p, c);
    } else if (!tracker.push(p, c)) {
      s.stop = "stopped: error - square found";
      return s;
    }
  }
  s.setup.name = s.name;
  s.setup.secondStage = true;
  s.setup.start = made.word.letters;
  // The search is over once the word is back to the two blocks, so the seed's own letters are
  // never advanced.
  s.setup.floor = TWO_BLOCKS;
  s.setup.errorLength = SECOND_ERROR_LENGTH;
  s.setup.aShift = SEED_SHIFT;
  // The option counts letters beyond the two blocks, whereas the first stage takes its split depth
  // as a whole word length.
  s.setup.splitDepth = TWO_BLOCKS + splitSecond;
  return s;
}

SearchSetup firstStageSpec(const ChainInputs &in, int splitFirst) {
  SearchSetup setup;
  setup.name = "stage1";
  setup.start = in.start.letters;
  // With floor 0 the search goes on until the word is empty, even when it starts from a long saved
  // word.
  setup.floor = 0;
  setup.errorLength = FIRST_ERROR_LENGTH;
  setup.splitDepth = splitFirst;
  return setup;
}

// The searches of one round: the first stage and the seeds that start, under one bound list.
struct Round {
  // The three vectors share one index: setup, rules and plan i belong to the same search. The
  // rules point to the block test and the bounds, which must outlive the round.
  std::vector<SearchSetup> setups;
  std::vector<RuleSet> rules;
  std::vector<SearchPlan> plans;
};

void planRound(Round &round, WorkerPool &pool) {
  // Sized before any task starts, so that each task fills its own element and the vector does not
  // move under them.
  round.plans.resize(round.setups.size());
  std::vector<WorkerPool::Task> tasks;
  for (std::size_t i = 0; i < round.setups.size(); ++i)
    tasks.push_back([&round, i](Explorer &e) {
      round.plans[i] = planSearch(round.setups[i], round.rules[i], e);
    });
  pool.runAll(tasks);
}

// Every piece of the round in the order they are handed out: the searches interleaved, each
// spread evenly over the list, so that no search's pieces all come last.
std::vector<std::pair<std::size_t, std::size_t>> pieceOrder(const Round &round) {
  std::vector<std::tuple<double, std::size_t, std::size_t>> keyed;
  for (std::size_t s = 0; s < round.plans.size(); ++s) {
    const auto &parts = round.plans[s].parts;
    // Zero only when the search has no piece, and then the division below is not reached.
    const double count = static_cast<double>(round.plans[s].pieceCount());
    std::size_t k = 0;
    // The k-th of n pieces gets the key k/n. Two pieces get 0 and 0.5, four get 0, 0.25, 0.5 and
    // 0.75, so sorting mixes the two searches evenly.
    for (std::size_t p = 0; p < parts.size(); ++p)
      if (parts[p].piece) keyed.emplace_back(static_cast<double>(k++) / count, s, p);
  }
  // Equal keys fall back to the search and part numbers. The order thus depends on the plans
  // alone, and processes that share a plan number the pieces alike.
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::pair<std::size_t, std::size_t>> order;
  for (auto &[key, s, p] : keyed) order.emplace_back(s, p);
  return order;
}

// Cuts a running piece once a thread waits for work and none is queued; the part cut off runs
// before the tasks not yet begun.
class PoolCutter : public PieceCutter {
public:
  explicit PoolCutter(WorkerPool &pool) : pool_(pool) {}
  std::uint64_t budget() const override { return std::uint64_t{1} << 22; }
  bool wanted() const override { return pool_.starving(); }
  void handOn(const SearchSetup &setup, const RuleSet &rules, Part &part) override {
    // The task keeps references to the setup, the rules and the part, which must stay where they
    // are until it has run. Passing this cutter on lets the part cut off be cut again.
    pool_.add(
        [this, &setup, &rules, &part](Explorer &e) { runPiece(setup, part, rules, e, this); });
  }

private:
  WorkerPool &pool_;
};

void runPieces(Round &round, WorkerPool &pool, int set, int count) {
  // Must outlive every task, including the parts that are handed on while others run.
  PoolCutter cutter(pool);
  std::vector<WorkerPool::Task> tasks;
  const auto order = pieceOrder(round);
  for (std::size_t i = 0; i < order.size(); ++i) {
    // A count of 0 takes every piece. Otherwise set 2 of 3 takes the places 1, 4, 7 and so on, so
    // the sets 1 to count share no piece and leave none out.
    if (count > 0 && static_cast<int>(i % static_cast<std::size_t>(count)) != set - 1) continue;
    auto [s, p] = order[i];
    tasks.push_back([&round, &cutter, s, p](Explorer &e) {
      runPiece(round.setups[s], round.plans[s].parts[p], round.rules[s], e, &cutter);
    });
  }
  pool.runAll(tasks);
}

// Stores the addresses of blocks and bounds, so the caller must keep both until the round is
// joined. Stopped seeds are skipped, so a search's index is not its seed's index, and the name is
// what links them later.
Round makeRound(const ChainInputs &in, const RecheckOptions &options, const BlockTest &blocks,
                const std::vector<std::int32_t> &bounds, const std::vector<SeedStart> &seeds,
                bool withFirst) {
  Round round;
  if (withFirst) {
    round.setups.push_back(firstStageSpec(in, options.splitFirst));
    // The first stage has no bound list; the null pointer says so to the rules.
    round.rules.push_back({&blocks, in.bases.firstACount, nullptr});
  }
  for (const SeedStart &s : seeds) {
    if (s.stop) continue;
    round.setups.push_back(s.setup);
    round.rules.push_back({&blocks, in.bases.firstACount, &bounds});
  }
  return round;
}

std::string recheckDir(const std::string &dir) { return dir + "/.recheck"; }

void ensureDirectory(const std::string &path) {
  // An existing directory is fine, since several processes may make it at the same time. Only the
  // last part of the path is made.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    throw BadInput(path + ": cannot be made");
}

std::vector<std::string> pieceFiles(const std::string &dir) {
  std::vector<std::string> files;
  DIR *d = ::opendir(dir.c_str());
  if (!d) throw BadInput(dir + ": no piece results (run recheck --piece K/M first)");
  // The whole name must match, which leaves out the .tmp file of a write still under way.
  const std::regex name("piece-[0-9]+-of-[0-9]+\\.txt");
  while (dirent *e = ::readdir(d))
    if (std::regex_match(e->d_name, name)) files.push_back(dir + "/" + e->d_name);
  ::closedir(d);
  // readdir promises no order; sorting makes the joining and its error messages the same on each
  // run.
  std::sort(files.begin(), files.end());
  return files;
}

void fillFromPieceFiles(Round &round, const std::string &dir) {
  // Taken from the plans made in this process, so a file from other inputs or another split is
  // refused by readPieceFile.
  const std::uint64_t digest = planDigest(round.plans);
  std::map<std::string, std::size_t> index;
  for (std::size_t s = 0; s < round.plans.size(); ++s) index[round.plans[s].setup.name] = s;
  for (const std::string &file : pieceFiles(dir))
    for (PieceRecord &r : readPieceFile(file, digest)) {
      auto it = index.find(r.search);
      // The tests must stay in this order: the search has to be known before its parts are
      // indexed, and the index has to be in range before the part is looked at.
      if (it == index.end() || r.part >= round.plans[it->second].parts.size() ||
          !round.plans[it->second].parts[r.part].piece)
        throw BadInput(file + ": a part that the plan does not have");
      // When two files hold the same piece, the one later in the sorted list wins. A piece in no
      // file keeps the result it was planned with.
      round.plans[it->second].parts[r.part].result = std::move(r.result);
    }
}

void writePieceResults(const Round &round, const std::string &dir, int set, int count) {
  std::vector<PieceRecord> records;
  for (const SearchPlan &plan : round.plans)
    for (std::size_t p = 0; p < plan.parts.size(); ++p)
      if (plan.parts[p].piece && plan.parts[p].result.done) {
        // A piece may have been cut while it ran, so its results are brought into one record. One
        // that is not done after that is left out, because the reader marks each record it reads
        // as done.
        PartResult flat = flattenPiece(plan.parts[p]);
        if (flat.done) records.push_back({plan.setup.name, p, std::move(flat)});
      }
  ensureDirectory(dir);
  writePieceFile(dir + "/piece-" + std::to_string(set) + "-of-" + std::to_string(count) + ".txt",
                 set, count, planDigest(round.plans), records);
}

void reportBasecheck(const ChainInputs &in, Report &report) {
  const BaseVerdicts v = checkBaseWords(in.raw);
  auto word = [](bool ok) { return ok ? "ok" : "no"; };
  const std::string checks = std::string("check1 ") + word(v.check1) + ", check2 " +
                             word(v.check2) + ", check3 " + word(v.check3);
  // One failed check is enough for "violations found"; the detail text shows which.
  const std::string recomputed = v.allHold() ? "normal end" : "violations found";
  const std::string &chain = in.outcomes.at("basecheck");
  if (recomputed == chain)
    report.agrees("basecheck", checks + "; " + quoted(chain));
  else
    report.differs("basecheck", checks + ": recomputed " + quoted(recomputed) + ", the chain has " +
                                    quoted(chain));
}

void reportSteps(const ChainInputs &in, const std::string &name, std::uint64_t steps,
                 Report &report) {
  auto it = in.recordSteps.find(name);
  // A program missing from the record and one listed without a count are treated alike: a note,
  // which does not count as a difference.
  if (it == in.recordSteps.end() || !it->second) {
    report.note(name + " steps", std::to_string(steps) + ", no step count in the record");
  } else if (*it->second == steps) {
    report.agrees(name + " steps", std::to_string(steps));
  } else {
    report.differs(name + " steps", "recomputed " + std::to_string(steps) + ", the record has " +
                                        std::to_string(*it->second));
  }
}

std::vector<std::string> asLines(const std::vector<ResultPair> &pairs) {
  std::vector<std::string> lines;
  lines.reserve(pairs.size());
  for (const ResultPair &p : pairs) lines.push_back(resultLine(p));
  return lines;
}

// The file must begin with the lines the start kept, and what follows must split into runs of the
// recomputed list as parseRuns accepts them. Only the first difference is reported.
void reportResultList(const ChainInputs &in, const std::vector<std::string> &recomputed,
                      Report &report) {
  const std::string item = "first_res.txt";
  const auto &file = in.resultLines;
  const auto &kept = in.keptLines;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i >= file.size() || file[i] != kept[i]) {
      report.differs(item, "line " + std::to_string(i + 1) + ": the start kept " + quoted(kept[i]) +
                               ", the file has " +
                               (i < file.size() ? quoted(file[i]) : std::string("no such line")));
      return;
    }
  }
  // The loop above returned if the file was shorter than the kept list, so this start lies within
  // the file.
  const std::vector<std::string> rest(file.begin() + static_cast<std::ptrdiff_t>(kept.size()),
                                      file.end());
  const RunParse parse = parseRuns(recomputed, rest);
  const std::string counts = std::to_string(recomputed.size()) + " lines recomputed";
  if (parse.accepted) {
    report.agrees(item, counts + ", " + std::to_string(file.size()) + " in the file, " +
                            std::to_string(parse.runs) + (parse.runs == 1 ? " run" : " runs"));
    return;
  }
  const std::size_t line = kept.size() + parse.failLine;
  const std::string expected = parse.expectedAt < recomputed.size()
                                   ? "the recomputed list goes on with " +
                                         quoted(recomputed[parse.expectedAt]) + " (its line " +
                                         std::to_string(parse.expectedAt + 1) + ")"
                                   : "the recomputed list has ended";
  // A failure behind the last line means that the file stopped in the middle of a run, and there
  // is no line to quote.
  if (parse.failLine > rest.size())
    report.differs(item, "the file ends after line " + std::to_string(file.size()) + ", " +
                             expected + "; " + counts);
  else
    report.differs(item, "line " + std::to_string(line) + " " + quoted(rest[parse.failLine - 1]) +
                             " continues no run of the recomputed list; " + expected + "; " +
                             counts);
}

void reportBoundList(const ChainInputs &in, const std::string &recomputed, std::size_t pairs,
                     Report &report) {
  // The bytes decide; the lines are compared only to find the place of the first difference.
  if (recomputed == in.boundBytes) {
    report.agrees("fres.txt", std::to_string(pairs) + " pairs, byte for byte");
    return;
  }
  const auto mine = splitLines(recomputed);
  const auto theirs = splitLines(in.boundBytes);
  std::size_t i = 0;
  while (i < mine.size() && i < theirs.size() && mine[i] == theirs[i]) ++i;
  // One list may end before the other, so a line past the end is shown as "no line".
  auto at = [](const std::vector<std::string> &v, std::size_t k) {
    return k < v.size() ? quoted(v[k]) : "no line";
  };
  if (i == mine.size() && i == theirs.size())
    report.differs("fres.txt", "the same lines but other bytes (line ends)");
  else
    report.differs("fres.txt", "line " + std::to_string(i + 1) + ": recomputed " + at(mine, i) +
                                   ", the file has " + at(theirs, i));
}

void reportSeedCopies(const ChainInputs &in, const std::string &name, Report &report) {
  const std::string seedDir = in.dir + "/" + name;
  std::vector<std::string> names{"basicword1.txt", "basicword2.txt", "basicword3.txt",
                                 "basicword4.txt", "fres.txt"};
  // Stops at the first missing or differing file, so a seed gets one line in the report however
  // many copies are wrong.
  for (const std::string &file : names) {
    const std::string path = seedDir + "/" + file;
    if (!fileExists(path)) {
      report.differs(name + " files", path + " is missing");
      return;
    }
    if (readWholeFile(path) != readWholeFile(in.dir + "/" + file)) {
      report.differs(name + " files", path + " is no copy of " + file);
      return;
    }
  }
  report.agrees(name + " files", "copies of the base words and fres.txt");
}

struct Joined {
  // Keyed by search name, so joining a second round of seeds replaces their totals and leaves that
  // of "stage1" alone.
  std::map<std::string, SearchTotal> totals;
};

bool joinRound(const Round &round, Joined &joined, Report &report) {
  bool covered = true;
  for (const SearchPlan &plan : round.plans) {
    SearchTotal total = joinParts(plan);
    if (!total.covered) {
      report.differs(plan.setup.name + " pieces", total.coverProblem);
      covered = false;
    }
    // Stored even when parts are missing, so later lookups by name succeed and must test covered
    // themselves.
    joined.totals[plan.setup.name] = std::move(total);
  }
  return covered;
}

// The phases' wall times and the share of the threads' time they waited for work.
class Timings {
public:
  Timings(bool on, std::ostream &err, const WorkerPool &pool) : on_(on), err_(err), pool_(pool) {}
  void phase(const std::string &name) {
    // Both the clock and the idle time are measured from the end of the phase before. On 4
    // threads, a phase of 2 s with 2 s of waiting in sum shows 25%.
    const auto now = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(now - since_).count();
    const double idle = pool_.idleSeconds() - idle_;
    if (on_)
      err_ << "recheck: " << name << " " << wall << " s, threads idle "
           << (wall > 0 ? 100.0 * idle / (wall * pool_.threads()) : 0.0) << "%\n";
    since_ = now;
    idle_ = pool_.idleSeconds();
  }

private:
  bool on_;
  std::ostream &err_;
  const WorkerPool &pool_;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  double idle_ = 0;
};

int recheckChain(const RecheckOptions &options, std::ostream &out, std::ostream &err) {
  const ChainInputs in = readChainInputs(options.dir);
  // The rules of each round point to this object, so it must live as long as they are used.
  const BlockTest blocks(in.bases);
  std::vector<SeedStart> seeds;
  for (const std::string &s : in.seeds) seeds.push_back(makeSeedStart(in, s, options.splitSecond));

  // The seeds are searched under the chain's bound list at once, beside the first stage; if the
  // recomputed list turns out to differ, they are searched again under it.
  const std::vector<std::int32_t> chainBounds = secondStageBounds(in.boundPairs);
  // Joining runs no pieces but still plans the searches, so it needs at least one thread even when
  // the job count is 0.
  const int threads =
      options.mode == RecheckOptions::Mode::Join ? std::max(1, options.jobs) : options.jobs;
  WorkerPool pool(threads, SECOND_CAPACITY);
  Timings timings(options.timings, err, pool);
  // All modes build and plan the same full round; the digests and the dealing out of pieces
  // between processes depend on that.
  Round round = makeRound(in, options, blocks, chainBounds, seeds, true);
  planRound(round, pool);
  timings.phase("plan");
  // A process with one set of pieces compares nothing: its 0 means that the file was written, not
  // that the chain agrees.
  if (options.mode == RecheckOptions::Mode::Piece) {
    runPieces(round, pool, options.pieceSet, options.pieceCount);
    writePieceResults(round, recheckDir(options.dir), options.pieceSet, options.pieceCount);
    out << "pieces " << options.pieceSet << " of " << options.pieceCount << " written to "
        << recheckDir(options.dir) << "\n";
    return 0;
  }
  if (options.mode == RecheckOptions::Mode::Join)
    fillFromPieceFiles(round, recheckDir(options.dir));
  else
    runPieces(round, pool, 0, 0);
  timings.phase("pieces");

  Report report(out);
  reportBasecheck(in, report);
  Joined joined;
  const bool covered = joinRound(round, joined, report);
  const SearchTotal &first = joined.totals.at("stage1");
  // Without the whole first stage there is no list to compare further. A gap in a seed alone lets
  // the report go on, and the exit code still becomes 1.
  if (!covered && !first.covered) return 1;
  report.outcome("stage1", first.outcome, in.outcomes.at("stage1"));
  reportSteps(in, "stage1", first.steps, report);
  const std::vector<std::string> recomputedLines = asLines(first.lines);
  reportResultList(in, recomputedLines, report);

  std::vector<ResultPair> all;
  // The bounds come from the whole result list, so the pairs found before the saved start are put
  // in front of the recomputed ones.
  for (const std::string &line : in.keptLines) {
    const std::size_t slash = line.find('/');
    auto x = slash == std::string::npos ? std::nullopt : parseInteger(line.substr(0, slash));
    auto y = slash == std::string::npos ? std::nullopt : parseInteger(line.substr(slash + 1));
    if (!x || !y)
      throw BadInput(options.dir + "/.chain/stage1-start-first_res.txt: a line is no pair x/y");
    all.push_back({*x, *y});
  }
  all.insert(all.end(), first.lines.begin(), first.lines.end());
  // A resumed search can find a pair that the kept lines already hold; here it is reduced to one.
  const std::vector<ResultPair> boundList = sortedDistinct(all);
  const std::string boundText = boundListText(boundList);
  // The sorting done here has no other ending, so the recomputed outcome is a fixed text.
  report.outcome("resultsort", "normal end", in.outcomes.at("resultsort"));
  reportBoundList(in, boundText, boundList.size(), report);

  // Only a whole run can search the seeds again, since the piece files were made under the chain's
  // bounds. ownBounds is declared before the round that points to it and so outlives it.
  if (boundText != in.boundBytes && options.mode == RecheckOptions::Mode::Whole) {
    const std::vector<std::int32_t> ownBounds = secondStageBounds(boundList);
    Round again = makeRound(in, options, blocks, ownBounds, seeds, false);
    planRound(again, pool);
    runPieces(again, pool, 0, 0);
    // The returned value is not needed: a gap is reported as a difference, which already makes the
    // exit code 1.
    joinRound(again, joined, report);
  } else if (boundText != in.boundBytes) {
    report.note("seeds",
                "searched under the chain's fres.txt, which differs from the recomputed list: "
                "recheck without --join searches them under the recomputed one");
  }
  for (const SeedStart &s : seeds) {
    reportSeedCopies(in, s.name, report);
    if (s.stop) {
      // A stopped seed took no search step, so its count is compared as 0.
      report.outcome(s.name, *s.stop, in.outcomes.at(s.name));
      reportSteps(in, s.name, 0, report);
      continue;
    }
    const SearchTotal &total = joined.totals.at(s.name);
    // joinRound has already reported the gap, and an outcome from part of a search would mean
    // nothing.
    if (!total.covered) continue;
    report.outcome(s.name, total.outcome, in.outcomes.at(s.name));
    reportSteps(in, s.name, total.steps, report);
  }
  // Gives 0 only when no item differs and every search of the first round was covered.
  return report.allAgree() && covered ? 0 : 1;
}

}  // namespace

int runRecheck(const RecheckOptions &options, std::ostream &out, std::ostream &err) {
  try {
    return recheckChain(options, out, err);
  } catch (const BadInput &e) {
    // Input can also turn out bad in the middle of the report; the lines written by then stay on
    // out, and the exit code 2 tells this apart from a difference.
    err << "recheck: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace recheck
