#include "files/TextFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/Platform.h"
#include "files/ReadDigest.h"

namespace words {

namespace {

// Standard input and standard output, built on first use so that any static initialiser of
// another file may already write on the console.
TextFile *consoleFiles() {
  static TextFile files[2];
  return files;
}

// Writes the bytes to the descriptor as far as it takes them, for the last words of a
// process: a failure here can no longer be reported, so it only ends the writing.
void writeAllQuietly(int fd, const unsigned char *bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// Console text still waiting for its line end is handed over when the program returns from
// main, so a last line written without CR LF is not lost. The stops leave through _exit and
// hand it over themselves.
void handOverConsoleAtExit() {
  TextFile &out = consoleFiles()[1];
  if (out.console && out.mode == FileMode::Writing && out.fill > 0) {
    writeAllQuietly(out.fd, out.buffer, out.fill);
    out.fill = 0;
  }
}

TextFile &makeConsole(int fd, FileMode mode) {
  TextFile &file = consoleFiles()[fd == 0 ? 0 : 1];
  if (file.fd < 0) {
    // Registered after the files are built, so it runs before they are destroyed.
    static const bool registered = std::atexit(handOverConsoleAtExit) == 0;
    (void)registered;
    file.fd = fd;
    file.mode = mode;
    file.console = true;
    file.name = fd == 0 ? "standard input" : "standard output";
    // A console write to a pipe whose reader has gone must fail with EPIPE and end in the
    // run-time error report, not end the process silently by SIGPIPE.
    if (fd == 1) ::signal(SIGPIPE, SIG_IGN);
  }
  return file;
}

std::uint32_t replaceLockWaitMs = REPLACE_LOCK_WAIT_MS;

thread_local const char *heldNote = nullptr;  // the HeldFileNote of this thread, or nullptr

// A lock refused: the descriptor is closed and the line tells who holds the file.
[[noreturn]] void failLocked(int fd, const std::string &name, int error, std::uint32_t place) {
  if (fd >= 0) ::close(fd);
  RuntimeErrorStop(error, place, name, lockRefusalReason(error));
}

[[noreturn]] void osFailure(const std::string &name, std::uint32_t place) {
  fileErrorStop(name, errno, place);
}

// A failure while a descriptor of the opening is held: it is closed before the stop.
[[noreturn]] void failClosing(int fd, const std::string &name, int error, std::uint32_t place) {
  if (fd >= 0) ::close(fd);
  fileErrorStop(name, error, place);
}

// A replace that fails takes its temporary file away with it, so that a full disk gets its
// room back; the old file stays as it was.
[[noreturn]] void failReplace(const TextFile &file, int error, std::uint32_t place) {
  if (!file.tempName.empty()) ::unlink(file.tempName.c_str());
  fileErrorStop(file.name, error, place);
}

// The same for the temporary file's lock.
[[noreturn]] void failReplaceLocked(const TextFile &file, int error) {
  if (!file.tempName.empty()) ::unlink(file.tempName.c_str());
  RuntimeErrorStop(error, PLACE_OPEN_REPLACE, file.name, lockRefusalReason(error));
}

// Hands the whole written buffer to the file; a failed write ends the program. A file that
// could not take the whole buffer is first cut back to the size it had, so a full disk never
// leaves part of a line behind (a result line is flushed on its own: it lands whole or not at
// all). On the console, what was written is dropped from the buffer before the stop, so that
// the stop, which hands the console buffer over once more, does not show it twice.
void handOver(TextFile &file, std::uint32_t place) {
  const off_t sizeBefore = file.console ? -1 : ::lseek(file.fd, 0, SEEK_END);
  std::size_t done = 0;
  while (done < file.fill) {
    const ssize_t wrote = ::write(file.fd, file.buffer + done, file.fill - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (sizeBefore >= 0) {
        if (done > 0) (void)::ftruncate(file.fd, sizeBefore);
      } else {
        std::memmove(file.buffer, file.buffer + done, file.fill - done);
        file.fill -= done;
      }
      failReplace(file, error, place);
    }
    done += static_cast<std::size_t>(wrote);
  }
  file.fill = 0;
}

constexpr const char *NOT_OPEN = "file not open";

void requireReading(const TextFile &file) {
  if (file.mode == FileMode::Closed)
    RuntimeErrorStop(ERROR_FILE_NOT_OPEN, PLACE_READ, file.name, NOT_OPEN);
  if (file.mode != FileMode::Reading)
    RuntimeErrorStop(ERROR_NOT_FOR_READING, PLACE_READ, file.name, "file not open for reading");
}

void requireWriting(const TextFile &file) {
  if (file.mode == FileMode::Closed)
    RuntimeErrorStop(ERROR_FILE_NOT_OPEN, PLACE_WRITE, file.name, NOT_OPEN);
  if (file.mode != FileMode::Writing)
    RuntimeErrorStop(ERROR_NOT_FOR_WRITING, PLACE_WRITE, file.name, "file not open for writing");
}

// Makes at least `count` unread bytes available unless the text ends first; returns how many
// unread bytes there are. A byte 26 is left in the buffer: the readers stop in front of it.
std::size_t ensure(TextFile &file, std::size_t count) {
  std::size_t have = file.fill - file.begin;
  if (have >= count || file.ended) return have;
  if (file.begin > 0) {
    std::memmove(file.buffer, file.buffer + file.begin, have);
    file.begin = 0;
    file.fill = have;
  }
  while (file.fill < count) {
    const ssize_t got = ::read(file.fd, file.buffer + file.fill, TEXT_BUFFER_SIZE - file.fill);
    if (got < 0) {
      if (errno == EINTR) continue;
      osFailure(file.name, PLACE_READ);
    }
    if (got == 0) break;
    if (file.digest) file.digest->add(file.buffer + file.fill, static_cast<std::size_t>(got));
    file.fill += static_cast<std::size_t>(got);
  }
  return file.fill - file.begin;
}

// The byte `ahead` places after the next one, or END_MARK where the text ends before it.
int peek(TextFile &file, std::size_t ahead) {
  if (file.ended) return END_MARK;
  if (ensure(file, ahead + 1) <= ahead) {
    if (ahead == 0) file.ended = true;
    return END_MARK;
  }
  for (std::size_t i = 0; i <= ahead; ++i) {
    if (file.buffer[file.begin + i] == END_MARK) {
      if (i == 0) file.ended = true;
      return END_MARK;
    }
  }
  return file.buffer[file.begin + ahead];
}

// Opening a file that is still open closes it first (handing its text over), as closing and
// opening it again would; only then is the new name taken.
void startOpen(TextFile &file, const std::string &name) {
  if (file.mode != FileMode::Closed) closeFile(file);
  file.name = name;
  file.tempName.clear();
  file.begin = file.fill = 0;
  file.ended = false;
  file.console = false;
  file.lockFd = -1;
}

int openRetrying(const std::string &name, int flags) {
  int fd;
  do fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Only a regular file is a file of the system: a directory is refused with EISDIR, anything
// else (a FIFO, a device, a socket) with ESPIPE.
struct stat statRegular(int fd, const std::string &name, std::uint32_t place) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) failClosing(fd, name, errno, place);
  if (!S_ISREG(info.st_mode)) failClosing(fd, name, S_ISDIR(info.st_mode) ? EISDIR : ESPIPE, place);
  return info;
}

// Opened without waiting: a FIFO opened plainly blocks until its other end is opened, and read
// without a writer it would look like an empty file. A FIFO opened for writing with no reader
// is refused by open itself with ENXIO, which only files that are not regular give, as is a
// link that may not be followed, with ELOOP. Once the file is known to be regular, reads and
// writes block again as usual.
int openRegular(const std::string &name, int flags, Links links, std::uint32_t place) {
  const int noFollow = links == Links::Refuse ? O_NOFOLLOW : 0;
  const int fd = openRetrying(name, flags | noFollow | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const bool irregular = errno == ENXIO || (noFollow != 0 && errno == ELOOP);
    fileErrorStop(name, irregular ? ESPIPE : errno, place);
  }
  statRegular(fd, name, place);
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
    failClosing(fd, name, errno, place);
  return fd;
}

int openLocked(const std::string &name, int flags, Links links, bool exclusive,
               std::uint32_t place) {
  const int fd = openRegular(name, flags, links, place);
  const int refused = exclusive ? lockExclusive(fd) : lockShared(fd);
  if (refused != 0) failLocked(fd, name, refused, place);
  return fd;
}

// The old file of a replace, when there is one (else -1), and its status. Like a file written
// in place it must be a regular file that may be written. It is held under the exclusive lock
// until the rename, so the share modes hold for a replaced file as for one written in place.
// A reader holding it is waited for a while: a second program started by mistake reads the
// checkpoint for a moment and is then refused elsewhere, and the running program's save must
// not be the one that fails.
int openOldFile(const std::string &name, struct stat &old) {
  const int fd = openRetrying(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    osFailure(name, PLACE_OPEN_REPLACE);
  }
  old = statRegular(fd, name, PLACE_OPEN_REPLACE);
  if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
    failClosing(fd, name, errno, PLACE_OPEN_REPLACE);
  const int refused = lockExclusiveWithin(fd, replaceLockWaitMs);
  if (refused != 0) failLocked(fd, name, refused, PLACE_OPEN_REPLACE);
  return fd;
}

// A temporary file left behind by a program killed while replacing is removed; a link planted
// in its place is removed itself, never followed. One that another program is writing at this
// moment carries that program's lock and is left alone: this replace is refused instead.
void removeStaleTemp(const std::string &tempName) {
  const int fd = openRetrying(tempName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return;
  if (fd >= 0) {
    const int refused = lockExclusive(fd);
    if (refused != 0) failLocked(fd, tempName, refused, PLACE_OPEN_REPLACE);
  }
  if (::unlink(tempName.c_str()) != 0 && errno != ENOENT)
    failClosing(fd, tempName, errno, PLACE_OPEN_REPLACE);
  if (fd >= 0) ::close(fd);
}

// The temporary file is always a new file (never an existing one, never reached through a
// link), locked so that another replace of the same name sees it is live. It gets the old
// file's permission bits and, where the system permits, its owner.
int createTemp(const TextFile &file, const struct stat *old) {
  const int fd = openRetrying(file.tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) osFailure(file.tempName, PLACE_OPEN_REPLACE);
  const int refused = lockExclusive(fd);
  if (refused != 0) {
    ::close(fd);
    failReplaceLocked(file, refused);
  }
  if (old == nullptr) return fd;
  if (::fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM) {
    const int error = errno;
    ::close(fd);
    failReplace(file, error, PLACE_OPEN_REPLACE);
  }
  if (::fchmod(fd, old->st_mode & 07777) != 0) {
    const int error = errno;
    ::close(fd);
    failReplace(file, error, PLACE_OPEN_REPLACE);
  }
  return fd;
}

void truncateOpen(int fd, const std::string &name, std::uint32_t place) {
  while (::ftruncate(fd, 0) != 0) {
    if (errno != EINTR) osFailure(name, place);
  }
}

std::string directoryOf(const std::string &name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

void syncDirectory(const std::string &name) {
  const std::string dirName = directoryOf(name);
  const int dir = ::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) osFailure(dirName, PLACE_REPLACE);
  if (::fsync(dir) != 0 && errno != EINVAL) failClosing(dir, dirName, errno, PLACE_REPLACE);
  ::close(dir);
}

// The written temporary file reaches the disk and takes the old file's name. It stays open
// (and locked) until then, so that no other replace takes it for a stale one.
void finishReplace(TextFile &file) {
  if (::fsync(file.fd) != 0) failReplace(file, errno, PLACE_REPLACE);
  if (::rename(file.tempName.c_str(), file.name.c_str()) != 0)
    failReplace(file, errno, PLACE_REPLACE);
  file.tempName.clear();
  syncDirectory(file.name);
}

// A listed read is digested to the end of the file on its own descriptor, past where the
// reader stopped (a byte 26, or the letters it needed), and recorded under its name.
void finishDigest(TextFile &file) {
  for (;;) {
    const ssize_t got = ::read(file.fd, file.buffer, TEXT_BUFFER_SIZE);
    if (got < 0) {
      if (errno == EINTR) continue;
      osFailure(file.name, PLACE_CLOSE);
    }
    if (got == 0) break;
    file.digest->add(file.buffer, static_cast<std::size_t>(got));
  }
  recordRead(file.name, file.digest->hex());
  file.digest.reset();
}

}  // namespace

std::string runtimeErrorLine(std::int32_t code, std::uint32_t place) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %3d at %08X", code & 0xFF, place);
  return line;
}

// The report goes straight to descriptor 1 behind the buffered console text: the stop may come
// from a failed console write, so it must not go through the layer that just failed. The line
// naming the file follows on descriptor 2, unbuffered. Of two threads that stop at once only
// the first reports; the other waits for the process to end.
void RuntimeErrorStop(std::int32_t code, std::uint32_t place, std::string_view name,
                      std::string_view reason) {
#ifdef WORDS_FUZZ
  throw FuzzStop{code & 0xFF, place, {}};
#endif
  static std::atomic_flag stopping = ATOMIC_FLAG_INIT;
  if (stopping.test_and_set()) sleepForever();
  const int status = code & 0xFF;
  TextFile &out = consoleOut();
  if (out.fill > 0) {
    writeAllQuietly(1, out.buffer, out.fill);
    out.fill = 0;
  }
  const std::string line = runtimeErrorLine(status, place) + "\r\n";
  writeAllQuietly(1, reinterpret_cast<const unsigned char *>(line.data()), line.size());
  if (!name.empty()) {
    const std::string named = std::string(name) + ": " + std::string(reason) + "\n";
    writeAllQuietly(2, reinterpret_cast<const unsigned char *>(named.data()), named.size());
  }
  ::_exit(status);
}

void RuntimeErrorStop(std::int32_t code, std::uint32_t place) {
  RuntimeErrorStop(code, place, {}, {});
}

void fileErrorStop(const std::string &name, int error, std::uint32_t place) {
  RuntimeErrorStop(error, place, name, std::strerror(error));
}

HeldFileNote::HeldFileNote(const char *note) : outer_(heldNote) { heldNote = note; }

HeldFileNote::~HeldFileNote() { heldNote = outer_; }

std::string lockRefusalReason(int error) {
  if (error != EWOULDBLOCK) return std::strerror(error);
  std::string reason = std::string("held by another program (") + std::strerror(error) + ")";
  if (heldNote != nullptr) reason.append("; ").append(heldNote);
  return reason;
}

namespace {
HaltHook haltHook = nullptr;  // stops a parallel search's other threads, or nullptr
}  // namespace

void setHaltHook(HaltHook hook) { haltHook = hook; }

void HaltAndWait(std::string_view message) {
#ifdef WORDS_FUZZ
  throw FuzzStop{-1, 0, std::string(message)};
#endif
  if (haltHook) haltHook();
  TextFile &out = consoleOut();
  writeText(out, message);
  writeLineEnd(out);
  sleepForever();
}

TextFile &consoleOut() { return makeConsole(1, FileMode::Writing); }
TextFile &consoleIn() { return makeConsole(0, FileMode::Reading); }

void openRead(TextFile &file, const std::string &name, Links links, Listing listing) {
  startOpen(file, name);
  file.fd = openLocked(name, O_RDONLY, links, false, PLACE_OPEN_READ);
  file.mode = FileMode::Reading;
  if (listing == Listing::Listed) file.digest.reset(new Sha256());
}

// The lock comes before the truncation, so a file that another program is reading is refused
// whole instead of being emptied under it.
void openWrite(TextFile &file, const std::string &name, Links links) {
  startOpen(file, name);
  file.fd = openLocked(name, O_WRONLY | O_CREAT, links, true, PLACE_OPEN_WRITE);
  truncateOpen(file.fd, name, PLACE_OPEN_WRITE);
  file.mode = FileMode::Writing;
}

void openAppend(TextFile &file, const std::string &name, Links links) {
  startOpen(file, name);
  file.fd = openLocked(name, O_WRONLY | O_APPEND, links, true, PLACE_OPEN_APPEND);
  file.mode = FileMode::Writing;
}

// The old file (when there is one) is held under the exclusive lock until the rename, so the
// share modes hold for a replaced file as for one written in place.
void openReplace(TextFile &file, const std::string &name) {
  startOpen(file, name);
  struct stat old {};
  file.lockFd = openOldFile(name, old);
  file.tempName = name + ".tmp";
  // Removed while the old file's lock is held, so no replace of the same name runs meanwhile.
  removeStaleTemp(file.tempName);
  file.fd = createTemp(file, file.lockFd >= 0 ? &old : nullptr);
  file.mode = FileMode::Writing;
}

void setReplaceLockWait(std::uint32_t ms) { replaceLockWaitMs = ms; }

void closeFile(TextFile &file) {
  if (file.mode == FileMode::Closed)
    RuntimeErrorStop(ERROR_FILE_NOT_OPEN, PLACE_CLOSE, file.name, NOT_OPEN);
  if (file.mode == FileMode::Writing) handOver(file, PLACE_CLOSE);
  if (file.digest) finishDigest(file);
  if (!file.tempName.empty()) finishReplace(file);
  if (::close(file.fd) != 0 && errno != EINTR) osFailure(file.name, PLACE_CLOSE);
  file.fd = -1;
  file.mode = FileMode::Closed;
  if (file.lockFd >= 0) {
    ::close(file.lockFd);
    file.lockFd = -1;
  }
  file.begin = file.fill = 0;
}

int readChar(TextFile &file) {
  requireReading(file);
  const int c = peek(file, 0);
  if (c != END_MARK) ++file.begin;
  return c;
}

std::int32_t readInteger(TextFile &file) {
  requireReading(file);
  int c = peek(file, 0);
  while (c != END_MARK && c <= 32) {
    ++file.begin;
    c = peek(file, 0);
  }
  if (c == END_MARK) return 0;
  char token[32];
  std::size_t length = 0;
  while (length < sizeof token && c != END_MARK && c > 32) {
    token[length++] = static_cast<char>(c);
    ++file.begin;
    c = peek(file, 0);
  }
  const ParsedInteger parsed = parseInteger(std::string_view(token, length));
  if (parsed.errorPosition != 0)
    RuntimeErrorStop(ERROR_INVALID_NUMBER, PLACE_READ_INTEGER, file.name, "not a valid integer");
  return parsed.value;
}

void skipLine(TextFile &file) {
  requireReading(file);
  for (int c = peek(file, 0); c != END_MARK; c = peek(file, 0)) {
    ++file.begin;
    if (c == '\n') return;
  }
}

void readLine(TextFile &file, std::string &line) {
  requireReading(file);
  line.clear();
  for (int c = peek(file, 0); c != END_MARK && c != '\n'; c = peek(file, 0)) {
    if (c == '\r') {
      if (peek(file, 1) == '\n') return;  // CR LF: the line ends before it
      ++file.begin;                       // a lone CR is dropped
      continue;
    }
    line.push_back(static_cast<char>(c));
    ++file.begin;
  }
}

bool atEnd(TextFile &file) {
  requireReading(file);
  return peek(file, 0) == END_MARK;
}

// The whole text must be the number: leading blanks, then a decimal number with an optional
// sign, or a hexadecimal one after '$', 'x', 'X', "0x" or "0X" with at most eight significant
// digits, taken as a 32-bit pattern. A text that ends too early, or a value out of range, gives
// a position past its end.
ParsedInteger parseInteger(std::string_view text) {
  const auto size = static_cast<std::int32_t>(text.size());
  const ParsedInteger pastEnd{0, size + 1};
  std::int32_t i = 0;
  while (i < size && text[i] == ' ') ++i;
  auto at = [&](std::int32_t k) { return k < size ? text[k] : '\0'; };
  auto failAt = [](std::int32_t k) { return ParsedInteger{0, k + 1}; };

  bool hex = false;
  if (at(i) == '$' || at(i) == 'x' || at(i) == 'X') {
    hex = true;
    i += 1;
  } else if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
    hex = true;
    i += 2;
  }
  if (hex) {
    if (i >= size) return pastEnd;
    std::uint32_t value = 0;
    int significant = 0;
    for (; i < size; ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return failAt(i);
      if (significant > 0 || digit != 0) ++significant;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    if (significant > 8) return pastEnd;
    return {static_cast<std::int32_t>(value), 0};
  }

  bool negative = false;
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    ++i;
  }
  if (i >= size) return pastEnd;
  std::int64_t value = 0;
  bool outOfRange = false;
  for (; i < size; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return failAt(i);
    if (!outOfRange) {
      value = value * 10 + (c - '0');
      if (value > 2147483648LL) outOfRange = true;
    }
  }
  if (outOfRange || (!negative && value > 2147483647LL)) return pastEnd;
  return {static_cast<std::int32_t>(negative ? -value : value), 0};
}

void writeChar(TextFile &file, char c) {
  requireWriting(file);
  if (file.fill == TEXT_BUFFER_SIZE) handOver(file, PLACE_WRITE);
  file.buffer[file.fill++] = static_cast<unsigned char>(c);
}

void writeText(TextFile &file, std::string_view text) {
  requireWriting(file);
  for (const char c : text) {
    if (file.fill == TEXT_BUFFER_SIZE) handOver(file, PLACE_WRITE);
    file.buffer[file.fill++] = static_cast<unsigned char>(c);
  }
}

void writeInteger(TextFile &file, std::int64_t value) {
  char digits[24];
  std::size_t length = 0;
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[length++] = '-';
  char text[24];
  for (std::size_t k = 0; k < length; ++k) text[k] = digits[length - 1 - k];
  writeText(file, std::string_view(text, length));
}

void writeLineEnd(TextFile &file) {
  writeText(file, "\r\n");
  if (file.console) handOver(file, PLACE_WRITE);
}

void flushFile(TextFile &file) {
  requireWriting(file);
  handOver(file, PLACE_FLUSH);
}

}  // namespace words
