// The few operating system services the programs rely on: a wrapping millisecond tick count,
// an endless idle wait, and the share modes of open files (built on advisory flock locks).
#pragma once

#include <cstdint>

namespace words {

// Milliseconds from a monotonic clock, as a 32-bit count that wraps after 2^32 ms. Tick
// arithmetic stays in uint32_t so that differences are right across a wrap.
std::uint32_t GetTickCount();

// Tests may replace the clock; nullptr restores the real one.
using TickSource = std::uint32_t (*)();
void setTickSource(TickSource source);

// Suspends the process for ever without using CPU; a signal still ends it.
[[noreturn]] void sleepForever();

// Share modes: a reader takes a shared lock, a writer an exclusive one, both without waiting.
// They return 0 or the OS error number of the refused lock.
int lockShared(int fd);
int lockExclusive(int fd);

// The exclusive lock, tried again every few milliseconds while another process holds the file,
// for at most `limitMs` of real time; then 0 or the OS error number of the last refusal.
int lockExclusiveWithin(int fd, std::uint32_t limitMs);

// Milliseconds of real time, and a pause of real time, taken from the kernel directly: test
// clocks that speed up the program's time (a preloaded library in place of the C library's
// clock and sleep calls) must not shorten a wait that another process has to fit into.
std::uint64_t realMilliseconds();
void pauseRealMilliseconds(std::uint32_t ms);
void pauseRealMicroseconds(std::uint32_t us);

}  // namespace words
