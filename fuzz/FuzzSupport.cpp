/*
 * Keeps one directory path for the whole process, created by the first call that needs it; writes,
 * removals and the directory switch all go through it. Failing to create, enter, leave or write
 * aborts.
 */
#include "FuzzSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fuzzing {

const std::string &scratchDirectory() {
  static const std::string path = [] {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/words-fuzz-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "no scratch directory: %s\n", std::strerror(errno));
      std::abort();
    }
    return pattern;
  }();
  return path;
}

std::string scratchPath(const char *name) { return scratchDirectory() + "/" + name; }

InScratchDirectory::InScratchDirectory()
    : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // The old directory was opened before this chdir, while "." still meant it.
  if (previous_ < 0 || ::chdir(scratchDirectory().c_str()) != 0)
    fail("cannot enter the scratch directory");
}

InScratchDirectory::~InScratchDirectory() {
  if (::fchdir(previous_) != 0) fail("cannot leave the scratch directory");
  ::close(previous_);
}

void writeWhole(const char *name, std::string_view bytes) {
  const int fd = ::open(scratchPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(std::string("cannot write ") + name + ": " + std::strerror(errno));
  std::size_t done = 0;
  // write may take fewer bytes than asked: after 4 of 10, the next call sends 6 from offset 4.
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) fail(std::string("cannot write ") + name + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

// The result is ignored, so a file already absent is fine.
void removeFile(const char *name) { ::unlink(scratchPath(name).c_str()); }

}  // namespace fuzzing
