#include "files/EndReport.h"

#include <string_view>
#include <utility>
#include <vector>

#include "files/ReadDigest.h"
#include "files/TextFile.h"

namespace words {

namespace {

void writeReportLine(TextFile &file, std::string_view key, std::string_view value,
                     std::string_view digest = {}) {
  writeText(file, key);
  writeChar(file, ' ');
  writeText(file, value);
  if (!digest.empty()) {
    writeChar(file, ' ');
    writeText(file, digest);
  }
  writeChar(file, '\n');
}

}  // namespace

std::string endReportName(const std::string &program) { return program + ".end"; }

void clearEndReport(const std::string &program) {
  const std::string name = endReportName(program);
  removeName(name, PLACE_END_REPORT);
}

// The outputs are digested before the report is opened, so that a failure reading one of them
// leaves the report of the previous run as it was.
void writeEndReport(const std::string &program, std::initializer_list<const char *> written,
                    const std::vector<std::string> &facts) {
  std::vector<std::pair<const char *, std::string>> outputs;
  for (const char *name : written) outputs.emplace_back(name, fileSha256(name));
  static TextFile file;
  openReplace(file, endReportName(program));
  writeReportLine(file, "program", program);
  for (const ReadRecord &read : recordedReads())
    writeReportLine(file, "read", read.name, read.sha256);
  for (const auto &[name, digest] : outputs) writeReportLine(file, "wrote", name, digest);
  for (const std::string &fact : facts) {
    writeText(file, fact);
    writeChar(file, '\n');
  }
  closeFile(file);
}

}  // namespace words
