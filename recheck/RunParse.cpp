#include "RunParse.h"

#include <algorithm>
#include <unordered_map>

namespace recheck {

// The parse is a set of live states after each line of the file: q lines of R are behind the
// current run's end and the run began after line s of R (s <= q). A line v continues a state
// when R[q+1] = v, and starts a new run at any p in s+1..q with R[p] = v (its start p-1 lies in
// the run's stretch). Of two states with the same q the one with the smaller s can do all the
// other can, so one state per q is kept. Identical files take the straight path first.
RunParse parseRuns(const std::vector<std::string> &recomputed,
                   const std::vector<std::string> &file) {
  RunParse result;
  if (recomputed == file) {
    result.accepted = true;
    result.runs = file.empty() ? 0 : 1;
    return result;
  }
  std::unordered_map<std::string, int> ids;
  std::vector<int> r(recomputed.size() + 2, -1);
  std::vector<std::vector<std::size_t>> where;  // value -> positions p (1-based) in R, ascending
  for (std::size_t i = 0; i < recomputed.size(); ++i) {
    auto [it, added] = ids.emplace(recomputed[i], static_cast<int>(where.size()));
    if (added) where.emplace_back();
    r[i + 1] = it->second;
    where[static_cast<std::size_t>(it->second)].push_back(i + 1);
  }
  struct State {
    std::size_t q, s, runs;
  };
  std::vector<State> live{{0, 0, 1}}, next;
  std::size_t furthest = 0;
  for (std::size_t line = 0; line < file.size(); ++line) {
    auto found = ids.find(file[line]);
    next.clear();
    if (found != ids.end()) {
      const int v = found->second;
      for (const State &st : live)
        if (r[st.q + 1] == v) next.push_back({st.q + 1, st.s, st.runs});
      const auto &spots = where[static_cast<std::size_t>(v)];
      for (const State &st : live) {
        auto from = std::upper_bound(spots.begin(), spots.end(), st.s);
        for (auto p = from; p != spots.end() && *p <= st.q; ++p)
          next.push_back({*p, *p - 1, st.runs + 1});
      }
    }
    if (next.empty()) {
      result.failLine = line + 1;
      result.expectedAt = furthest;
      return result;
    }
    std::sort(next.begin(), next.end(), [](const State &a, const State &b) {
      return a.q != b.q ? a.q < b.q : (a.s != b.s ? a.s < b.s : a.runs < b.runs);
    });
    live.clear();
    for (const State &st : next)
      if (live.empty() || live.back().q != st.q) live.push_back(st);
    furthest = std::max(furthest, live.back().q);
  }
  for (const State &st : live)
    if (st.q == recomputed.size()) {
      result.accepted = true;
      result.runs = st.runs;
      return result;
    }
  result.failLine = file.size() + 1;
  result.expectedAt = furthest;
  return result;
}

}  // namespace recheck
