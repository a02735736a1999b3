/*
 * Carries piece results between processes as text with fields parted by blanks. The writer and the
 * reader hold the same field order and must be changed together. The plan digest in the first line
 * ties a file to its plan, so results are joined only with the plan they were computed for.
 */
#include "PieceFiles.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "TextRules.h"

namespace recheck {

std::uint64_t planDigest(const std::vector<SearchPlan> &plans) {
  std::uint64_t d = 0xcbf29ce484222325ULL;
  // Each value is folded into the digest so far, so the same parts in another order give another
  // digest.
  auto mix = [&d](std::uint64_t v) { d = (d ^ v) * 0x100000001b3ULL; };
  for (const SearchPlan &plan : plans) {
    for (char c : plan.setup.name) mix(static_cast<unsigned char>(c));
    mix(plan.parts.size());
    for (const Part &p : plan.parts) {
      mix(static_cast<std::uint64_t>(p.startKey.length));
      mix(p.startKey.digest);
      mix(p.piece);
    }
  }
  return d;
}

void writePieceFile(const std::string &path, int set, int count, std::uint64_t digest,
                    const std::vector<PieceRecord> &records) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw BadInput(temporary + ": cannot be written");
    out << "recheck-pieces " << set << " of " << count << " plan " << digest << "\n";
    for (const PieceRecord &r : records) {
      const PartResult &p = r.result;
      // The search name is read back as one word and so must hold no blank. The open flags are
      // written as 0 or 1.
      out << "part " << r.search << ' ' << r.part << ' ' << p.steps << ' ' << p.error << ' '
          << p.start.length << ' ' << p.start.open << ' ' << p.start.digest << ' ' << p.end.length
          << ' ' << p.end.open << ' ' << p.end.digest << ' ' << p.lines.size() << "\n";
      for (const ResultPair &line : p.lines) out << resultLine(line) << "\n";
    }
    // Brings buffered output to the file now, so that a failed write shows in the test below.
    out.flush();
    if (!out) throw BadInput(temporary + ": write failed");
  }
  // The block above has closed the stream by now. The rename puts the finished file in place in
  // one step, so a reader of the path meets no half-written one.
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    throw BadInput(path + ": cannot be replaced");
}

std::vector<PieceRecord> readPieceFile(const std::string &path, std::uint64_t digest) {
  std::istringstream in(readWholeFile(path));
  std::string word, of, planWord;
  int set = 0, count = 0;
  std::uint64_t fileDigest = 0;
  if (!(in >> word >> set >> of >> count >> planWord >> fileDigest) || word != "recheck-pieces")
    throw BadInput(path + ": not a file of piece results");
  if (fileDigest != digest)
    throw BadInput(path + ": made from another plan (other inputs or split)");
  std::vector<PieceRecord> records;
  while (in >> word) {
    if (word != "part") throw BadInput(path + ": expected a part line");
    PieceRecord r;
    std::size_t lines = 0;
    PartResult &p = r.result;
    if (!(in >> r.search >> r.part >> p.steps >> p.error >> p.start.length >> p.start.open >>
          p.start.digest >> p.end.length >> p.end.open >> p.end.digest >> lines))
      throw BadInput(path + ": a part line is cut short");
    // The count from the part line tells where this part's result lines end; with 0 the next word
    // must already be "part".
    for (std::size_t i = 0; i < lines; ++i) {
      std::string text;
      if (!(in >> text)) throw BadInput(path + ": result lines missing");
      std::size_t slash = text.find('/');
      if (slash == std::string::npos) throw BadInput(path + ": a result line without '/'");
      p.lines.push_back({std::stoi(text.substr(0, slash)), std::stoi(text.substr(slash + 1))});
    }
    // The file has no field for this, because writePieceResults puts in only results that are
    // done.
    p.done = true;
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace recheck
