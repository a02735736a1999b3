#include "engine/StepCount.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>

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
  if (::stat(name.c_str(), &info) != 0)
    return errno == ENOENT ? SideFile::Absent : SideFile::Unreadable;
  return S_ISREG(info.st_mode) ? SideFile::Present : SideFile::Unreadable;
}

// One entry of a side file: a count and the digest of the checkpoint it belongs to.
struct Entry {
  std::int64_t steps = STEPS_UNKNOWN;
  std::string sha256;
};

// The checkpoint on the disk as the program knows it: loaded, or last saved.
Entry &checkpointOnDisk() {
  static Entry entry;
  return entry;
}

// The side file's entries; false when it is not two of them.
bool readStepsFile(const std::string &name, Entry (&entries)[2]) {
  static TextFile file;
  std::string line;
  bool wellFormed = true;
  openRead(file, name, Links::Follow, Listing::Unlisted);
  for (Entry &entry : entries) {
    readLine(file, line);
    skipLine(file);
    readLine(file, entry.sha256);
    skipLine(file);
    wellFormed = wellFormed && parseCount(line, entry.steps) && !entry.sha256.empty();
  }
  closeFile(file);
  return wellFormed;
}

// The count of the side file `name` for the checkpoint of digest `sha256`, or unknown.
std::int64_t countFor(const std::string &name, const std::string &sha256) {
  Entry entries[2];
  if (sideFileAt(name) == SideFile::Unreadable || !readStepsFile(name, entries))
    return STEPS_UNKNOWN;
  for (const Entry &entry : entries) {
    if (entry.sha256 == sha256) return entry.steps;
  }
  return STEPS_UNKNOWN;
}

void writeEntry(TextFile &file, const Entry &entry) {
  writeText(file, countText(entry.steps));
  writeLineEnd(file);
  writeText(file, entry.sha256);
  writeLineEnd(file);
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

void writeStepsFile(const std::string &checkpoint, std::int64_t steps, const std::string &sha256) {
  static TextFile file;
  const Entry saved{steps, sha256};
  openReplace(file, stepsFileName(checkpoint));
  writeEntry(file, saved);
  writeEntry(file, checkpointOnDisk());
  closeFile(file);
  checkpointOnDisk() = saved;
}

void removeStepsFile(const std::string &checkpoint) {
  const std::string name = stepsFileName(checkpoint);
  removeName(name, PLACE_STEP_COUNT);
}

std::int64_t stepsBeforeCheckpoint(const std::string &checkpoint, CheckpointStart start) {
  const std::string name = stepsFileName(checkpoint);
  Entry &loaded = checkpointOnDisk();
  loaded.sha256 = digestAsRead(checkpoint);
  if (start == CheckpointStart::FreshStart) {
    loaded.steps = 0;
  } else if (sideFileAt(name) == SideFile::Absent) {
    loaded.steps = start == CheckpointStart::NewSeed ? 0 : STEPS_UNKNOWN;
  } else {
    loaded.steps = countFor(name, loaded.sha256);
  }
  return loaded.steps;
}

}  // namespace words
