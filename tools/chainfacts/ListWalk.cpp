#include "ListWalk.h"

#include <algorithm>
#include <cassert>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "ChildReading.h"
#include "ResultList.h"

namespace words {

namespace {

// A way the chain's list so far can have been written: the rerun's lines 1..reached written
// by runs whose last began at the save after line `save` of the rerun's list.
struct Reading {
  std::int64_t reached;
  std::int64_t save;
};

// The lines as small numbers, equal lines equal numbers, so that a step compares integers.
struct Interned {
  std::vector<std::int32_t> reference;               // the rerun's lines, position p at p - 1
  std::vector<std::int32_t> chain;                   // the chain's lines
  std::vector<std::vector<std::int64_t>> positions;  // of each number, its positions in the
                                                     // rerun's list, ascending (1-based)
};

Interned intern(const std::vector<std::string> &chain, const std::vector<std::string> &reference) {
  Interned in;
  std::unordered_map<std::string, std::int32_t> number;
  auto numberOf = [&](const std::string &line) {
    const auto [at, added] = number.emplace(line, static_cast<std::int32_t>(number.size()));
    if (added) in.positions.emplace_back();
    return at->second;
  };
  for (const std::string &line : reference) {
    in.reference.push_back(numberOf(line));
    in.positions[static_cast<std::size_t>(in.reference.back())].push_back(
        static_cast<std::int64_t>(in.reference.size()));
  }
  for (const std::string &line : chain) in.chain.push_back(numberOf(line));
  return in;
}

std::string shown(const std::string &line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// The readings after one more line, each `reached` once with its smallest `save` (a smaller
// save leaves every choice that a larger one leaves).
class NextReadings {
public:
  explicit NextReadings(std::size_t referenceLines)
      : stamp_(referenceLines + 1, -1), slot_(referenceLines + 1, 0) {}
  void begin(std::int64_t line) {
    line_ = line;
    readings_.clear();
  }
  void add(std::int64_t reached, std::int64_t save) {
    const auto r = static_cast<std::size_t>(reached);
    if (stamp_[r] == line_) {
      Reading &known = readings_[slot_[r]];
      known.save = std::min(known.save, save);
      return;
    }
    stamp_[r] = line_;
    slot_[r] = readings_.size();
    readings_.push_back({reached, save});
  }
  std::vector<Reading> &readings() { return readings_; }

private:
  std::vector<std::int64_t> stamp_;  // of each position, the chain line it was last added for
  std::vector<std::size_t> slot_;    // of each position, its place in readings_
  std::vector<Reading> readings_;
  std::int64_t line_ = 0;
};

// The positions p of the rerun's list at which a run that begins now may begin: p - 1 a save
// of the run of some reading, that is save <= p - 1 <= reached. The readings' ranges merged.
std::vector<std::pair<std::int64_t, std::int64_t>> restartRanges(const std::vector<Reading> &now,
                                                                 std::int64_t referenceLines) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const Reading &r : now)
    ranges.emplace_back(r.save + 1, std::min(r.reached + 1, referenceLines));
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> merged;
  for (const auto &range : ranges) {
    if (range.first > range.second) continue;
    if (!merged.empty() && range.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, range.second);
    else
      merged.push_back(range);
  }
  return merged;
}

bool runMayBeginBefore(const RunStarts &starts, std::int64_t linesBefore) {
  return !starts.known ||
         std::binary_search(starts.before.begin(), starts.before.end(), linesBefore);
}

}  // namespace

ListWalk walkResultList(const std::vector<std::string> &chain,
                        const std::vector<std::string> &reference, const RunStarts &starts) {
  const Interned in = intern(chain, reference);
  const auto n = static_cast<std::int64_t>(reference.size());
  std::vector<Reading> now{{0, 0}};
  NextReadings next(reference.size());
  for (std::size_t i = 0; i < in.chain.size(); ++i) {
    const std::int32_t line = in.chain[i];
    const auto lineNumber = static_cast<std::int64_t>(i) + 1;
    next.begin(lineNumber);
    for (const Reading &r : now)
      if (r.reached < n && in.reference[static_cast<std::size_t>(r.reached)] == line)
        next.add(r.reached + 1, r.save);
    const bool restart = runMayBeginBefore(starts, lineNumber - 1);
    if (restart) {
      const std::vector<std::int64_t> &at = in.positions[static_cast<std::size_t>(line)];
      for (const auto &[low, high] : restartRanges(now, n))
        for (auto p = std::lower_bound(at.begin(), at.end(), low); p != at.end() && *p <= high; ++p)
          next.add(*p, *p - 1);
    }
    if (next.readings().empty()) {
      std::int64_t reached = 0;
      for (const Reading &r : now) reached = std::max(reached, r.reached);
      std::ostringstream text;
      text << "first_res.txt line " << lineNumber << " (" << shown(chain[i]) << ") ";
      if (reached < n)
        text << "is not the rerun's line " << reached + 1 << " ("
             << shown(reference[static_cast<std::size_t>(reached)]) << ")";
      else
        text << "follows the rerun's last line " << n;
      text << (restart ? ", nor the beginning of a run repeated from a save"
                       : ", and no run began there");
      return {false, lineNumber, text.str()};
    }
    std::swap(now, next.readings());
  }
  std::int64_t reached = 0;
  for (const Reading &r : now) reached = std::max(reached, r.reached);
  if (reached == n) return {};
  std::ostringstream text;
  text << "first_res.txt ends after " << chain.size() << " lines, at the rerun's line " << reached
       << " of " << n << ": the rerun's line " << reached + 1 << " ("
       << shown(reference[static_cast<std::size_t>(reached)]) << ") and those after it are missing";
  return {false, static_cast<std::int64_t>(chain.size()) + 1, text.str()};
}

void readResultLines(TextFile &file, std::vector<std::string> &lines) {
  lines.clear();
  std::string line;
  while (nextResultLine(file, line)) lines.push_back(line);
}

// The child hands the lines back joined by LF, which no line holds.
bool readResultFile(const std::string &name, std::vector<std::string> &lines) {
  const ChildReading read = readInChild([&name] {
    static TextFile file;
    openRead(file, name, Links::Follow, Listing::Unlisted);
    std::vector<std::string> found;
    readResultLines(file, found);
    closeFile(file);
    std::string text;
    for (const std::string &line : found) text.append(line).push_back('\n');
    return text;
  });
  if (!read.ended) return false;
  lines.clear();
  for (std::size_t at = 0; at < read.facts.size();) {
    const std::size_t end = read.facts.find('\n', at);
    assert(end != std::string::npos);
    lines.push_back(read.facts.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

bool readRunStarts(const std::string &name, RunStarts &starts) {
  std::ifstream in(name);
  if (!in) return false;
  starts = {};
  starts.known = true;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream fields(text);
    std::int64_t lines = -1;
    std::string form, more;
    if (!(fields >> lines >> form) || lines < 0 || (fields >> more) ||
        (form != "checkpoint" && form != "state"))
      return false;
    if (form == "checkpoint") starts.before.push_back(lines);
  }
  std::sort(starts.before.begin(), starts.before.end());
  return !in.bad();
}

}  // namespace words
