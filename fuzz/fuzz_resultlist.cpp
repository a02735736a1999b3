// The result list parser of resultsort on the input as "first_res.txt", against a plain model:
// lines end before CR LF, before a lone LF or at the end of the text (a byte 26 ends it); a
// lone CR is dropped; every line needs a '/', and the texts before and after the first one
// must be integers for parseInteger. The first unusable line is the fault. A pair read before
// is not stored again, so the list holds each distinct pair once, in the order of its first
// line. A list read whole is then sorted and compacted and compared with std::sort and
// std::unique, and the bound list written from it is compared byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "ResultList.h"
#include "files/TextFile.h"

using namespace fuzzing;
using namespace words;

namespace {

PairList list;
TextFile file;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  writeWhole("first_res.txt", bytes);

  // The model.
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  ReadFault want;
  const std::vector<std::string> lines = resultLinesOf(textOf(bytes));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string &line = lines[n];
    const std::size_t slash = line.find('/');
    want.line = static_cast<std::int32_t>(n + 1);
    if (slash == std::string::npos) {
      want.kind = LineFault::NoSlash;
      break;
    }
    const std::string xText = line.substr(0, slash), yText = line.substr(slash + 1);
    const ParsedInteger x = parseInteger(xText), y = parseInteger(yText);
    if (x.errorPosition != 0) {
      want.kind = LineFault::InvalidX;
      want.text = xText;
      break;
    }
    if (y.errorPosition != 0) {
      want.kind = LineFault::InvalidY;
      want.text = yText;
      break;
    }
    const std::pair<std::int32_t, std::int32_t> pair(x.value, y.value);
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
  }
  if (want.kind == LineFault::None) want.line = 0;

  ReadFault got;
  const Outcome read = runCatching([&] {
    openRead(file, scratchPath("first_res.txt"));
    got = readResultList(file, list);
    closeFile(file);
  });
  require(!read.stopped, "readResultList stopped: " + describe(read));
  require(got.kind == want.kind, "fault kind");
  if (got.kind != LineFault::None) {
    require(got.line == want.line,
            "fault line " + std::to_string(got.line) + " instead of " + std::to_string(want.line));
    require(got.text == want.text, "fault text");
    require(faultMessage("first_res.txt", got)
                    .rfind("first_res.txt: line " + std::to_string(got.line) + ": ", 0) == 0,
            "fault message");
    return 0;
  }
  require(list.count == static_cast<std::int32_t>(pairs.size()), "pair count");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const ResultPair &p = list.at(static_cast<std::int32_t>(i + 1));
    if (p.x != pairs[i].first || p.y != pairs[i].second) fail("pair " + std::to_string(i + 1));
  }

  sortPairs(list);
  removeDuplicates(list);
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::string bound = std::to_string(pairs.size()) + "\r\n";
  for (const auto &[x, y] : pairs) bound += std::to_string(x) + " " + std::to_string(y) + "\r\n";
  const Outcome write = runCatching([&] {
    openWrite(file, scratchPath("fres.txt"));
    writeBoundList(file, list);
    closeFile(file);
  });
  require(!write.stopped, "writeBoundList stopped: " + describe(write));
  std::string written;
  const Outcome reread = runCatching([&] {
    openRead(file, scratchPath("fres.txt"));
    std::string line;
    while (!atEnd(file)) written.push_back(static_cast<char>(readChar(file)));
    closeFile(file);
  });
  require(!reread.stopped && written == bound, "bound list text");
  return 0;
}
