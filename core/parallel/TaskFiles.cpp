#include "parallel/TaskFiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "parallel/FileRefusal.h"
#include "parallel/TaskState.h"

namespace words {

namespace {

[[noreturn]] void osFailure(const std::string &name) { fileErrorStop(name, errno, PLACE_PARALLEL); }

// The id of a task result file name "<id>.txt" (the id as taskResultName writes it: decimal
// without a sign or a leading zero), or -1 for any other name.
std::int64_t idOfName(const std::string &name) {
  const std::size_t dot = name.find('.');
  // The first dot must begin the ending: "12.txt" gives 12, while ".txt" and "7.txt.txt" give -1.
  if (dot == 0 || dot == std::string::npos || name.substr(dot) != ".txt") return -1;
  if (name[0] == '0' && dot > 1) return -1;
  std::int64_t id = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    // The bound is tested before the multiplication, so id * 10 + 9 cannot overflow; ids close to
    // INT64_MAX are refused as well.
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

constexpr const char *OWN_TASK_FILE = "a task file must be this run's own";
constexpr const char *OWN_RESULT_LIST = "the result list must be this run's own";
constexpr const char *OWN_TASK_FOLDER = "the task folder must be this run's own";

std::string kindReason(mode_t mode, const char *rule) {
  return std::string("is ") + fileKindName(mode) + "; " + rule;
}

std::string linksReason(nlink_t links, const char *rule) {
  return "has " + std::to_string(links) + " links; " + rule;
}

// A file with a second name is shared with whatever else that name stands for.
void refuseSecondName(const std::string &name, nlink_t links, const char *rule) {
  if (links > 1) refuseFile(name, linksReason(links, rule), EMLINK);
}

// An entry named as a task file that is not a regular file: refused with the error number the
// file layer gives for it (21 for a directory, 29 for a link, a FIFO, a device or a socket).
[[noreturn]] void refuseKind(const std::string &name, mode_t mode, std::uint32_t place) {
  refuseFile(name, kindReason(mode, OWN_TASK_FILE), S_ISDIR(mode) ? EISDIR : ESPIPE, place);
}

// Whether a task file of that name is there; anything but a regular file of one name in its
// place is refused.
bool ownEntry(const std::string &name, std::uint32_t place) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) {
    if (errno != ENOENT) osFailure(name);
    return false;
  }
  if (!S_ISREG(info.st_mode)) refuseKind(name, info.st_mode, place);
  refuseSecondName(name, info.st_nlink, OWN_TASK_FILE);
  return true;
}

// The open file itself, whatever its name stood for before the open, has no other name.
void checkOneName(const TextFile &file, const char *rule) {
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) osFailure(file.name);
  refuseSecondName(file.name, info.st_nlink, rule);
}

// A directory mounted there (a bind mount too) is the root of a mount, or on another device
// than the directory above it.
bool isMountPoint(const std::string &dir, const struct stat &info) {
  struct statx extended {};
  if (::statx(AT_FDCWD, dir.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
      (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return true;
  }
  struct stat parent {};
  if (::stat((dir + "/..").c_str(), &parent) != 0) osFailure(dir);
  return parent.st_dev != info.st_dev;
}

// A new task's file is made afresh; an entry already there is checked as any other.
void createExclusive(const std::string &name) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    fileErrorStop(name, errno, PLACE_OPEN_WRITE);
  }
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

void checkOwnResultList(const std::string &name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) {
    if (errno != ENOENT) osFailure(name);
    return;
  }
  if (S_ISLNK(info.st_mode)) refuseFile(name, kindReason(info.st_mode, OWN_RESULT_LIST), ELOOP);
  if (S_ISREG(info.st_mode)) refuseSecondName(name, info.st_nlink, OWN_RESULT_LIST);
}

void checkOwnResultList(const TextFile &list) {
  checkOwnResultList(list.name);
  checkOneName(list, OWN_RESULT_LIST);
}

void checkLength(std::int64_t size, std::int64_t bytes, bool exact) {
  // With 100 bytes counted, a size of 120 passes unless exact is set, and a size of 90 stops
  // either way.
  if (size < bytes || (exact && size != bytes)) RuntimeErrorStop(ERROR_RANGE, PLACE_PARALLEL);
}

void truncateFile(TextFile &file, std::int64_t bytes) {
  while (::ftruncate(file.fd, static_cast<off_t>(bytes)) != 0) {
    if (errno != EINTR) osFailure(file.name);
  }
}

void checkTaskResults(const std::string &name, std::int64_t bytes, bool exact) {
  if (!ownEntry(name, PLACE_OPEN_READ) && bytes == 0) return;
  TextFile file;
  const HeldFileNote note(HELD_BY_ANOTHER_RUN);
  openRead(file, name, Links::Refuse, Listing::Unlisted);
  checkOneName(file, OWN_TASK_FILE);
  checkLength(fileSize(file), bytes, exact);
  closeFile(file);
}

void truncateTaskResults(const std::string &name, std::int64_t bytes) {
  if (bytes == 0 && missing(name)) return;
  TextFile file;
  openTaskResults(file, name, false);
  truncateFile(file, bytes);
  closeFile(file);
}

void checkTaskDirectory(const std::string &dir) {
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) {
    if (errno != ENOENT) osFailure(dir);
    return;
  }
  if (!S_ISDIR(info.st_mode)) refuseFile(dir, kindReason(info.st_mode, OWN_TASK_FOLDER), ENOTDIR);
  if (isMountPoint(dir, info)) {
    refuseFile(dir, std::string("is a mount point; ") + OWN_TASK_FOLDER, ENOTDIR);
  }
}

void checkTaskEntries(const std::string &dir) {
  if (missing(dir)) return;
  for (const std::int64_t id : taskIdsIn(dir)) ownEntry(taskResultName(dir, id), PLACE_PARALLEL);
}

void clearTaskResults(const std::string &dir, const std::vector<std::int64_t> &kept) {
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) osFailure(dir);
  checkTaskDirectory(dir);
  checkTaskEntries(dir);
  for (const std::int64_t id : taskIdsIn(dir)) {
    if (std::find(kept.begin(), kept.end(), id) == kept.end()) {
      removeTaskResults(taskResultName(dir, id));
    }
  }
}

void openTaskResults(TextFile &file, const std::string &name, bool fresh) {
  const HeldFileNote note(HELD_BY_ANOTHER_RUN);
  if (fresh) createExclusive(name);
  ownEntry(name, fresh ? PLACE_OPEN_WRITE : PLACE_OPEN_APPEND);
  openAppend(file, name, Links::Refuse);
  checkOneName(file, OWN_TASK_FILE);
  if (fresh) truncateFile(file, 0);
}

void appendTaskResults(TextFile &list, const std::string &name, std::int64_t bytes) {
  checkOneName(list, OWN_RESULT_LIST);
  TextFile part;
  const HeldFileNote note(HELD_BY_ANOTHER_RUN);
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
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) {
    if (errno != ENOENT) osFailure(name);
    return;
  }
  if (!S_ISREG(info.st_mode)) refuseKind(name, info.st_mode, PLACE_PARALLEL);
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) osFailure(name);
}

// Only the program's own files go (regular, of one name); anything else in the folder, whatever
// its name, stays, and the folder with it.
void removeTaskDirectory(const std::string &dir) {
  if (missing(dir)) return;
  checkTaskDirectory(dir);
  for (const std::int64_t id : taskIdsIn(dir)) {
    const std::string name = taskResultName(dir, id);
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 && errno != ENOENT) osFailure(name);
    const bool own = S_ISREG(info.st_mode) && info.st_nlink == 1;
    if (own && ::unlink(name.c_str()) != 0 && errno != ENOENT) osFailure(name);
  }
  if (::rmdir(dir.c_str()) == 0) return;
  if (errno != ENOTEMPTY && errno != EEXIST) osFailure(dir);
  tellAboutFile(dir, "left in place: it holds entries that are not this run's");
}

void removeTaskState(const std::string &stateName) {
  if (::unlink(stateName.c_str()) != 0 && errno != ENOENT) osFailure(stateName);
}

}  // namespace words
