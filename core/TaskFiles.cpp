/*
 * Keeps result files in step with the byte counts of a saved state. On resuming, files are cut
 * back to their counted length and those of unknown tasks are removed; later each task's counted
 * bytes are copied to the list and its file can go. A failed system call ends the program through
 * osFailure, which needs errno still untouched.
 */
#include "TaskFiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TaskState.h"

namespace words {

namespace {

[[noreturn]] void osFailure() { RuntimeErrorStop(errno, PLACE_PARALLEL); }

void cutBackDescriptor(int fd, std::int64_t bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) osFailure();
  // ftruncate would lengthen a shorter file with zero bytes, so lost results have to be caught
  // before it.
  if (info.st_size < bytes) RuntimeErrorStop(ERROR_RANGE, PLACE_PARALLEL);
  while (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    if (errno != EINTR) osFailure();
  }
}

// The id of a task result file name "<id>.txt", or -1 for any other name.
std::int64_t idOfName(const std::string &name) {
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || name.substr(dot) != ".txt") return -1;
  std::int64_t id = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    // The bound is tested before multiplying, so id * 10 + 9 still fits in 64 bits.
    if (name[i] < '0' || name[i] > '9' || id > INT64_MAX / 10 - 1) return -1;
    id = id * 10 + (name[i] - '0');
  }
  return id;
}

}  // namespace

std::int64_t fileSize(const TextFile &file) {
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) osFailure();
  // Text still in the buffer counts too, so the length is right before a flush.
  return static_cast<std::int64_t>(info.st_size) + static_cast<std::int64_t>(file.fill);
}

void syncFile(const TextFile &file) {
  if (::fsync(file.fd) != 0 && errno != EINVAL) osFailure();
}

void cutBack(TextFile &file, std::int64_t bytes) { cutBackDescriptor(file.fd, bytes); }

void cutBackTaskResults(const std::string &name, std::int64_t bytes) {
  int fd;
  // O_CREAT is added only for a count of 0; with results counted, a missing file has to fail here.
  do fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | (bytes == 0 ? O_CREAT : 0), 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) osFailure();
  cutBackDescriptor(fd, bytes);
  ::close(fd);
}

void clearTaskResults(const std::string &dir, const std::vector<std::int64_t> &kept) {
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) osFailure();
  DIR *listing = ::opendir(dir.c_str());
  if (!listing) osFailure();
  std::vector<std::string> stale;
  while (const dirent *entry = ::readdir(listing)) {
    const std::int64_t id = idOfName(entry->d_name);
    if (id >= 0 && std::find(kept.begin(), kept.end(), id) == kept.end()) {
      stale.push_back(taskResultName(dir, id));
    }
  }
  ::closedir(listing);
  for (const std::string &name : stale) removeTaskResults(name);
}

void appendTaskResults(TextFile &list, const std::string &name, std::int64_t bytes) {
  static TextFile part;
  openRead(part, name);
  for (std::int64_t i = 0; i < bytes; ++i) {
    const int c = readChar(part);
    if (c == END_MARK) RuntimeErrorStop(ERROR_RANGE, PLACE_PARALLEL);
    writeChar(list, static_cast<char>(c));
  }
  closeFile(part);
  // Hands the copied bytes to the file, so they no longer sit only in the buffer.
  flushFile(list);
}

void removeTaskResults(const std::string &name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) osFailure();
}

void removeTaskState(const std::string &stateName, const char *resultDir) {
  if (::unlink(stateName.c_str()) != 0 && errno != ENOENT) osFailure();
  if (!resultDir) return;
  // rmdir takes only an empty directory, so the result files go first; any other entry left in it
  // makes rmdir fail and stops the program.
  clearTaskResults(resultDir, {});
  if (::rmdir(resultDir) != 0 && errno != ENOENT) osFailure();
}

}  // namespace words
