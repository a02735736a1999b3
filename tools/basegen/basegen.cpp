// basegen: derives the four bundled example base words from a deterministic depth-first
// search for a long square-free ternary word with a bounded density of the letter 'a'.
//
// The search grows the word "b" letter by letter (letters tried a, b, c), admitting a letter
// only if the density bound n * 883 > aCount * 3215 holds and no square ends at the new
// position. From some point on, the word found is a concatenation of four distinct 3215-letter
// blocks; those blocks, numbered by their adjacency classes and the b <-> c swap, are written
// as basicword1.txt ... basicword4.txt (3215 letters followed by CR LF each).
//
// Usage: basegen [output-directory]   (default: current directory)
//
// Standard library only; every square test here is plain brute force on purpose, so the output
// does not depend on any of the project's search code.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Word = std::vector<std::uint8_t>;  // letters as codes 0 = a, 1 = b, 2 = c

constexpr std::size_t targetLength = 30000;
constexpr std::size_t blockLength = 3215;
constexpr std::uint64_t densityNum = 883;  // at most 883 'a' per 3215 letters, strictly below
constexpr std::uint64_t densityDen = 3215;
constexpr std::size_t blockCount = 4;

// Prints an error and stops; used for every consistency check that must not fail silently.
[[noreturn]] void fail(const std::string &message) {
  std::cerr << "basegen: error: " << message << "\n";
  std::exit(1);
}

// Returns true if w[0..len) ends with a square uu (u non-empty). Each half-length h is
// compared from the end backwards and abandoned at the first difference, which keeps the
// average cost per h tiny on square-free words.
bool endsWithSquare(const std::uint8_t *w, std::size_t len) {
  for (std::size_t h = 1; 2 * h <= len; ++h) {
    const std::uint8_t *right = w + len - 1;
    const std::uint8_t *left = right - h;
    std::size_t k = 0;
    while (k < h && right[-static_cast<std::ptrdiff_t>(k)] == left[-static_cast<std::ptrdiff_t>(k)])
      ++k;
    if (k == h) return true;
  }
  return false;
}

// Returns true if the whole word contains no square factor: every prefix end is checked
// against every half-length. Used only for verifying results, never inside the search.
bool isSquareFree(const Word &w) {
  for (std::size_t end = 2; end <= w.size(); ++end)
    if (endsWithSquare(w.data(), end)) return false;
  return true;
}

// Counts the letters 'a' (code 0) in w[from, from + len).
std::size_t countA(const Word &w, std::size_t from, std::size_t len) {
  std::size_t count = 0;
  for (std::size_t i = from; i < from + len; ++i) count += (w[i] == 0);
  return count;
}

// Renders a word as its letters a, b, c.
std::string toText(const Word &w) {
  std::string s(w.size(), '?');
  for (std::size_t i = 0; i < w.size(); ++i) s[i] = static_cast<char>('a' + w[i]);
  return s;
}

// Exchanges the letters b and c.
Word swapBC(const Word &w) {
  Word s(w);
  for (auto &x : s)
    if (x != 0) x = static_cast<std::uint8_t>(3 - x);
  return s;
}

// Statistics of the depth-first search, reported for information only.
struct SearchStats {
  std::uint64_t backtracks = 0;
  std::size_t shortestAfterBacktrack = 0;  // smallest length the word shrank to
};

// Runs the depth-first square-free search from "b" until the word has targetLength letters.
// At each position the letters a, b, c are tried in order (the previous letter is skipped since
// it would form a square of half-length 1); the first one that satisfies the density bound and
// ends no square is kept. A position with no admissible letter is given up and the previous
// position moves on to its next letter. Position 1 never changes.
Word runSearch(SearchStats &stats) {
  Word w;
  w.reserve(targetLength);
  w.push_back(1);
  std::uint64_t aCount = 0;
  std::uint8_t start = 0;  // first letter to try at the open position
  stats.shortestAfterBacktrack = targetLength;
  while (w.size() < targetLength) {
    bool placed = false;
    for (std::uint8_t c = start; c < 3; ++c) {
      if (c == w.back()) continue;
      const std::uint64_t n = w.size() + 1;
      const std::uint64_t a = aCount + (c == 0);
      if (!(n * densityNum > a * densityDen)) continue;
      w.push_back(c);
      if (endsWithSquare(w.data(), w.size())) {
        w.pop_back();
        continue;
      }
      aCount = a;
      placed = true;
      break;
    }
    if (placed) {
      start = 0;
      continue;
    }
    if (w.size() == 1) fail("search exhausted: no letter fits after the fixed first letter");
    const std::uint8_t last = w.back();
    w.pop_back();
    aCount -= (last == 0);
    start = static_cast<std::uint8_t>(last + 1);
    ++stats.backtracks;
    if (w.size() < stats.shortestAfterBacktrack) stats.shortestAfterBacktrack = w.size();
  }
  return w;
}

// Result of cutting the word into blocks at a given phase.
struct Blocking {
  std::size_t phase = 0;              // 1-based start of the first block
  std::vector<Word> distinct;         // distinct block values, in order of first occurrence
  std::vector<std::size_t> sequence;  // index into distinct for each block along the word
};

// Cuts w into full blockLength blocks starting at the 1-based phase p; returns false unless the
// blocks take exactly blockCount distinct values and each block holds exactly densityNum 'a'.
// With dropLast the last full block is left out; it may reach into the search frontier, where
// the word is not yet final, so the blocking is judged with this variant.
bool tryPhase(const Word &w, std::size_t p, bool dropLast, Blocking &out) {
  Blocking b;
  b.phase = p;
  std::map<std::string, std::size_t> index;  // block letters as text
  std::size_t end = p - 1 + (w.size() - (p - 1)) / blockLength * blockLength;
  if (dropLast) end -= blockLength;
  for (std::size_t from = p - 1; from + blockLength <= end; from += blockLength) {
    if (countA(w, from, blockLength) != densityNum) return false;
    Word block(w.begin() + static_cast<std::ptrdiff_t>(from),
               w.begin() + static_cast<std::ptrdiff_t>(from + blockLength));
    auto [it, inserted] =
        index.try_emplace(std::string(block.begin(), block.end()), b.distinct.size());
    if (inserted) {
      if (b.distinct.size() == blockCount) return false;
      b.distinct.push_back(block);
    }
    b.sequence.push_back(it->second);
  }
  if (b.distinct.size() != blockCount) return false;
  out = std::move(b);
  return true;
}

// Finds the earliest phase at which the word splits into blocks as tryPhase requires; returns
// false if there is none.
bool findBlocking(const Word &w, bool dropLast, Blocking &out) {
  const std::size_t needed = (blockCount + (dropLast ? 1 : 0)) * blockLength;
  for (std::size_t p = 1; p - 1 + needed <= w.size(); ++p)
    if (tryPhase(w, p, dropLast, out)) return true;
  return false;
}

// Numbers the distinct blocks 1..4: the block adjacency along the word must be bipartite with
// classes {1, 3} and {2, 4}, and the b <-> c swap must map 1 to 4 and 2 to 3. Base word 1 is the
// first block in the word; base word 2 is the block following it unless that is the swap image
// of base word 1, in which case the other block of that class is taken. Returns, for each
// distinct block index, its number 1..4.
std::array<std::size_t, blockCount> numberBlocks(const Blocking &b) {
  const std::size_t m = blockCount;
  // Adjacency from consecutive blocks.
  std::vector<std::vector<bool>> adj(m, std::vector<bool>(m, false));
  for (std::size_t k = 0; k + 1 < b.sequence.size(); ++k) {
    const std::size_t x = b.sequence[k], y = b.sequence[k + 1];
    if (x == y) fail("a block follows itself in the word");
    adj[x][y] = adj[y][x] = true;
  }
  // Two-colour the adjacency graph from the first block.
  std::vector<int> colour(m, -1);
  std::vector<std::size_t> queue{b.sequence[0]};
  colour[b.sequence[0]] = 0;
  for (std::size_t qi = 0; qi < queue.size(); ++qi) {
    const std::size_t x = queue[qi];
    for (std::size_t y = 0; y < m; ++y) {
      if (!adj[x][y]) continue;
      if (colour[y] == -1) {
        colour[y] = 1 - colour[x];
        queue.push_back(y);
      } else if (colour[y] == colour[x]) {
        fail("block adjacency is not bipartite");
      }
    }
  }
  for (std::size_t x = 0; x < m; ++x)
    if (colour[x] == -1) fail("block adjacency graph is not connected; classes are not determined");
  std::size_t inFirst = 0;
  for (std::size_t x = 0; x < m; ++x) inFirst += (colour[x] == 0);
  if (inFirst != 2) fail("block classes do not have two blocks each");
  std::cout << "ok block adjacency is bipartite, classes of two blocks each\n";

  // The swap image of every block must be a block of the other class.
  std::vector<std::size_t> swapOf(m, m);
  for (std::size_t x = 0; x < m; ++x) {
    const Word s = swapBC(b.distinct[x]);
    for (std::size_t y = 0; y < m; ++y)
      if (b.distinct[y] == s) swapOf[x] = y;
    if (swapOf[x] == m) fail("block set is not closed under swapping b and c");
    if (colour[swapOf[x]] == colour[x]) fail("swapping b and c does not exchange the two classes");
  }
  std::cout << "ok block set is closed under b <-> c and the swap exchanges the classes\n";

  const std::size_t w1 = b.sequence[0];
  const std::size_t w4 = swapOf[w1];
  std::size_t w2 = b.sequence.size() > 1 ? b.sequence[1] : w4;
  if (w2 == w4) {
    for (std::size_t y = 0; y < m; ++y)
      if (colour[y] != colour[w1] && y != w4) w2 = y;
    std::cout << "note: the block after base word 1 is its swap image; base word 2 is the other "
                 "block of that class\n";
  }
  const std::size_t w3 = swapOf[w2];
  std::array<std::size_t, blockCount> number{};
  number[w1] = 1;
  number[w2] = 2;
  number[w3] = 3;
  number[w4] = 4;
  return number;
}

// Writes base word i as basicwordI.txt in dir: its letters followed by CR LF.
void writeBaseWord(const std::filesystem::path &dir, std::size_t i, const Word &w) {
  const auto path = dir / ("basicword" + std::to_string(i) + ".txt");
  std::ofstream out(path, std::ios::binary);
  out << toText(w) << "\r\n";
  if (!out) fail("cannot write " + path.string());
  std::cout << "wrote " << path.string() << "\n";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2) {
    std::cerr << "usage: basegen [output-directory]\n";
    return 2;
  }
  const std::filesystem::path outDir = argc == 2 ? argv[1] : ".";
  const auto t0 = std::chrono::steady_clock::now();

  SearchStats stats;
  const Word word = runSearch(stats);
  const auto t1 = std::chrono::steady_clock::now();
  std::cout << "search reached " << word.size() << " letters, " << stats.backtracks
            << " backtracks, shortest length after a backtrack "
            << (stats.backtracks ? stats.shortestAfterBacktrack : word.size()) << ", "
            << std::chrono::duration<double>(t1 - t0).count() << " s\n";

  // The end of the word is the search's frontier, not yet final: its last full block may still
  // change when the search goes on, so the blocking is judged without it.
  Blocking blocking;
  if (!findBlocking(word, true, blocking))
    fail("no phase splits the word into four blocks of the expected form");
  const std::size_t tail =
      word.size() - (blocking.phase - 1) - blocking.sequence.size() * blockLength;
  std::cout << "phase " << blocking.phase << " (prefix of " << blocking.phase - 1 << " letters), "
            << blocking.sequence.size() << " full blocks, " << tail << " letters after them\n";

  const auto number = numberBlocks(blocking);
  std::array<Word, blockCount + 1> base;  // base[1..4]
  for (std::size_t x = 0; x < blockCount; ++x) base[number[x]] = blocking.distinct[x];
  std::cout << "block sequence:";
  for (std::size_t x : blocking.sequence) std::cout << ' ' << number[x];
  std::cout << "\n";
  for (std::size_t i = 1; i <= blockCount; ++i)
    std::cout << "base word " << i << ": " << countA(base[i], 0, blockLength) << " letters 'a'\n";
  if (swapBC(base[1]) != base[4] || swapBC(base[2]) != base[3])
    fail("numbering does not map 1 <-> 4 and 2 <-> 3 under b <-> c");
  std::cout << "ok swapping b and c maps base word 1 <-> 4 and 2 <-> 3\n";

  // Brute-force verification of the blocks and of all cross-class concatenations.
  for (std::size_t i = 1; i <= blockCount; ++i)
    if (!isSquareFree(base[i])) fail("base word " + std::to_string(i) + " is not square-free");
  std::cout << "ok base words 1..4 are square-free\n";
  for (std::size_t i = 1; i <= blockCount; ++i)
    for (std::size_t j = 1; j <= blockCount; ++j) {
      if (i % 2 == j % 2) continue;
      Word cat = base[i];
      cat.insert(cat.end(), base[j].begin(), base[j].end());
      if (!isSquareFree(cat))
        fail("concatenation w" + std::to_string(i) + " w" + std::to_string(j) +
             " is not square-free");
      std::cout << "ok w" << i << " w" << j << " is square-free\n";
    }

  for (std::size_t i = 1; i <= blockCount; ++i) writeBaseWord(outDir, i, base[i]);
  const auto t2 = std::chrono::steady_clock::now();
  std::cout << "total " << std::chrono::duration<double>(t2 - t0).count() << " s\n";
  return 0;
}
