#include "engine/StepCount.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>
#include <unistd.h>

#include "files/ReadDigest.h"
#include "files/TextFile.h"

namespace words {

namespace {

constexpr const char *UNKNOWN_TEXT = "unknown";

std::string countText(std::int64_t steps) {
  return steps < 0 ? UNKNOWN_TEXT : std::to_string(steps);
}

// The count of a side file's first line; false for a line that is neither a count nor unknown.
bool parseCount(const std::string &line, std::int64_t &steps) {
  if (line == UNKNOWN_TEXT) {
    steps = STEPS_UNKNOWN;
    return true;
  }
  const char *end = line.data() + line.size();
  const auto [next, error] = std::from_chars(line.data(), end, steps);
  return !line.empty() && error == std::errc{} && next == end && steps >= 0;
}

enum class SideFile : std::uint8_t { Absent, Present, Unreadable };

// What stands at the side file's name: nothing, a regular file, or something else (never opened,
// so that a FIFO or directory there stops nothing).
SideFile sideFileAt(const std::string &name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return errno == ENOENT ? SideFile::Absent : SideFile::Unreadable;
  return S_ISREG(info.st_mode) ? SideFile::Present : SideFile::Unreadable;
}

// The side file's count and digest; false when it is not two such lines.
bool readStepsFile(const std::string &name, std::int64_t &steps, std::string &digest) {
  static TextFile file;
  std::string line;
  openRead(file, name, Links::Follow, Listing::Unlisted);
  readLine(file, line);
  skipLine(file);
  readLine(file, digest);
  closeFile(file);
  return parseCount(line, steps) && !digest.empty();
}

// The digest of the last read of `name` in the end report's list, or "" when none was listed.
std::string digestAsRead(const std::string &name) {
  const auto &reads = recordedReads();
  for (auto read = reads.rbegin(); read != reads.rend(); ++read) {
    if (read->name == name) return read->sha256;
  }
  return {};
}

}  // namespace

std::string stepsLine(std::int64_t steps) { return "steps " + countText(steps); }

std::string stepsFileName(const std::string &checkpoint) { return checkpoint + ".steps"; }

void writeStepsFile(const std::string &checkpoint, std::int64_t steps) {
  // Static for its buffer: the sequential programs' one thread is its only user.
  static TextFile file;
  const std::string digest = fileSha256(checkpoint);
  openReplace(file, stepsFileName(checkpoint));
  writeText(file, countText(steps));
  writeLineEnd(file);
  writeText(file, digest);
  writeLineEnd(file);
  closeFile(file);
}

void removeStepsFile(const std::string &checkpoint) {
  const std::string name = stepsFileName(checkpoint);
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) fileErrorStop(name, errno, PLACE_STEP_COUNT);
}

std::int64_t stepsBeforeCheckpoint(const std::string &checkpoint, CheckpointStart start) {
  if (start == CheckpointStart::FreshStart) return 0;
  const std::string name = stepsFileName(checkpoint);
  const SideFile side = sideFileAt(name);
  if (side == SideFile::Absent) return start == CheckpointStart::NewSeed ? 0 : STEPS_UNKNOWN;
  std::int64_t steps = STEPS_UNKNOWN;
  std::string digest;
  if (side == SideFile::Unreadable || !readStepsFile(name, steps, digest)) return STEPS_UNKNOWN;
  return digest == digestAsRead(checkpoint) ? steps : STEPS_UNKNOWN;
}

}  // namespace words
