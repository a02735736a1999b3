/*
 * Two clocks serve different needs here: the tick count can be replaced by a test source, while
 * the timed lock and the pauses ask the kernel directly. The lock functions share one non-blocking
 * flock loop, and the timed one polls it until the lock is granted, fails or runs out of time.
 */
#include "files/Platform.h"

#include <cerrno>
#include <ctime>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace words {

namespace {
TickSource tickSource = nullptr;  // a test clock, or nullptr for the monotonic clock

std::uint32_t monotonicTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

int lockWith(int fd, int operation) {
  while (flock(fd, operation | LOCK_NB) != 0) {
    // Only an interrupted call is repeated; a held file comes back as EWOULDBLOCK, which
    // lockExclusiveWithin waits on.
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

int lockExclusiveWithin(int fd, std::uint32_t limitMs) {
  const std::uint64_t start = realMilliseconds();
  for (;;) {
    const int refused = lockExclusive(fd);
    // Tested after the attempt, so a limit of 0 still tries once.
    if (refused != EWOULDBLOCK || realMilliseconds() - start >= limitMs) return refused;
    pauseRealMilliseconds(2);
  }
}

std::uint64_t realMilliseconds() {
  timespec now{};
  syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void pauseRealMilliseconds(std::uint32_t ms) { pauseRealMicroseconds(ms * 1000u); }

void pauseRealMicroseconds(std::uint32_t us) {
  timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
  // The kernel writes the unslept rest into `left`, so a signal does not restart the whole pause.
  while (syscall(SYS_nanosleep, &left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace words
