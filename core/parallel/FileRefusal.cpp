#include "parallel/FileRefusal.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace words {

void tellAboutFile(const std::string &path, std::string_view reason) {
  std::string line = path;
  line.append(": ").append(reason).append("\n");
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = ::write(2, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // standard error gone: the report still tells the code
    done += static_cast<std::size_t>(wrote);
  }
}

// The report names the file and the reason, as every failure with a file does.
void refuseFile(const std::string &path, std::string_view reason, int error, std::uint32_t place) {
  RuntimeErrorStop(error, place, path, reason);
}

const char *fileKindName(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISREG(mode)) return "a regular file";
  return "not a regular file";
}

}  // namespace words
