/*
 * Supplies a replaceable millisecond clock, file locks that report an error code instead of
 * waiting, and an endless sleep.
 */
#include "Platform.h"

#include <cerrno>
#include <ctime>
#include <sys/file.h>
#include <unistd.h>

namespace words {

namespace {
TickSource tickSource = nullptr;  // a test clock, or nullptr for the monotonic clock

std::uint32_t monotonicTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ms =
      static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
  return static_cast<std::uint32_t>(ms);
}

int lockWith(int fd, int operation) {
  // With LOCK_NB a conflicting lock fails at once; only a signal causes another try.
  while (flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}
}  // namespace

std::uint32_t GetTickCount() { return tickSource ? tickSource() : monotonicTicks(); }

void setTickSource(TickSource source) { tickSource = source; }

void sleepForever() {
  for (;;) pause();
}

int lockShared(int fd) { return lockWith(fd, LOCK_SH); }
int lockExclusive(int fd) { return lockWith(fd, LOCK_EX); }

}  // namespace words
