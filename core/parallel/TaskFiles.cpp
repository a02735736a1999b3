#include "parallel/TaskFiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "parallel/TaskState.h"

namespace words {

namespace {

[[noreturn]] void osFailure(const std::string &name) { fileErrorStop(name, errno, PLACE_PARALLEL); }

// The id of a task result file name "<id>.txt" (the id as taskResultName writes it: decimal
// without a sign or a leading zero), or -1 for any other name.
std::int64_t idOfName(const std::string &name) {
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || name.substr(dot) != ".txt") return -1;
  if (name[0] == '0' && dot > 1) return -1;
  std::int64_t id = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9' || id > INT64_MAX / 10 - 1) return -1;
    id = id * 10 + (name[i] - '0');
  }
  return id;
}

// The task result files of the directory, by id.
std::vector<std::int64_t> taskIdsIn(const std::string &dir) {
  DIR *listing = ::opendir(dir.c_str());
  if (!listing) osFailure(dir);
  std::vector<std::int64_t> ids;
  while (const dirent *entry = ::readdir(listing)) {
    const std::int64_t id = idOfName(entry->d_name);
    if (id >= 0) ids.push_back(id);
  }
  ::closedir(listing);
  return ids;
}

// Nothing of that name, not even a dangling link.
bool missing(const std::string &name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) == 0) return false;
  if (errno != ENOENT) osFailure(name);
  return true;
}

}  // namespace

std::int64_t fileSize(const TextFile &file) {
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) osFailure(file.name);
  return static_cast<std::int64_t>(info.st_size) + static_cast<std::int64_t>(file.fill);
}

void syncFile(const TextFile &file) {
  if (::fsync(file.fd) != 0 && errno != EINVAL) osFailure(file.name);
}

void checkLength(std::int64_t size, std::int64_t bytes, bool exact) {
  if (size < bytes || (exact && size != bytes)) RuntimeErrorStop(ERROR_RANGE, PLACE_PARALLEL);
}

void truncateFile(TextFile &file, std::int64_t bytes) {
  while (::ftruncate(file.fd, static_cast<off_t>(bytes)) != 0) {
    if (errno != EINTR) osFailure(file.name);
  }
}

void checkTaskResults(const std::string &name, std::int64_t bytes, bool exact) {
  if (bytes == 0 && missing(name)) return;
  TextFile file;
  openRead(file, name, Links::Refuse, Listing::Unlisted);
  checkLength(fileSize(file), bytes, exact);
  closeFile(file);
}

void truncateTaskResults(const std::string &name, std::int64_t bytes) {
  if (bytes == 0 && missing(name)) return;
  TextFile file;
  openAppend(file, name, Links::Refuse);
  truncateFile(file, bytes);
  closeFile(file);
}

void checkTaskDirectory(const std::string &dir) {
  if (missing(dir)) return;
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) osFailure(dir);
  if (!S_ISDIR(info.st_mode)) fileErrorStop(dir, ENOTDIR, PLACE_PARALLEL);
}

void clearTaskResults(const std::string &dir, const std::vector<std::int64_t> &kept) {
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) osFailure(dir);
  checkTaskDirectory(dir);
  for (const std::int64_t id : taskIdsIn(dir)) {
    if (std::find(kept.begin(), kept.end(), id) == kept.end()) {
      removeTaskResults(taskResultName(dir, id));
    }
  }
}

void appendTaskResults(TextFile &list, const std::string &name, std::int64_t bytes) {
  TextFile part;
  openRead(part, name, Links::Refuse, Listing::Unlisted);
  for (std::int64_t i = 0; i < bytes; ++i) {
    const int c = readChar(part);
    if (c == END_MARK) RuntimeErrorStop(ERROR_RANGE, PLACE_PARALLEL);
    writeChar(list, static_cast<char>(c));
  }
  closeFile(part);
  flushFile(list);
}

void removeTaskResults(const std::string &name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) osFailure(name);
}

void removeTaskDirectory(const std::string &dir) {
  clearTaskResults(dir, {});
  if (::rmdir(dir.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST) osFailure(dir);
}

void removeTaskState(const std::string &stateName) {
  if (::unlink(stateName.c_str()) != 0 && errno != ENOENT) osFailure(stateName);
}

}  // namespace words
