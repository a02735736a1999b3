// The text-file layer that every file of the system goes through. Its failures end in the
// stops of Stops.h, which it brings along for its users.
//
// Files are read and written byte by byte through a buffer of the TextFile. A byte 26 (or the
// end of the file) ends a file's text; line ends are CR LF. Written text reaches the file on
// close, on flushFile and, on the console, at every line end. Every operation that fails ends
// the program at once with the run-time error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/Stops.h"
#include "files/UTypes.h"

namespace words {

enum class FileMode : std::uint8_t { Closed, Reading, Writing };

class Sha256;
struct DigestDeleter {
  void operator()(Sha256 *digest) const;  // defined beside the digest, whose type it needs
};

constexpr std::size_t TEXT_BUFFER_SIZE = 1 << 16;

struct TextFile {
  int fd = -1;                       // the open descriptor, or -1
  FileMode mode = FileMode::Closed;  // closed, open for reading or open for writing
  bool console = false;              // standard input or output: line ends hand text over
  bool ended = false;                // reading met the end of the text (EOF or byte 26)
  int lockFd = -1;                   // replacing: the old file, held under the exclusive lock
  std::string name;                  // the name the file was opened by
  std::string tempName;              // replacing: the temporary file being written
  std::unique_ptr<Sha256, DigestDeleter> digest;  // a listed read: the digest of its bytes so far
  std::size_t begin = 0;                          // reading: first unread byte of the buffer
  std::size_t fill = 0;  // bytes in the buffer (read ahead, or written not yet handed over)
  unsigned char buffer[TEXT_BUFFER_SIZE];
};

// The console: standard output and standard input, open from program start.
TextFile &consoleOut();
TextFile &consoleIn();

// How a name is followed: through links, as for the files of the working directory, which an
// operator may keep elsewhere; or not at all, for the files a program keeps in a directory of
// its own, where a link can only have been planted: it is refused like a FIFO.
enum class Links : std::uint8_t { Follow, Refuse };

// Only regular files are opened by name: a directory is refused with EISDIR (21), anything
// else (a FIFO, a device, a socket, a refused link) at once with ESPIPE (29), never waited on
// or read as empty.
// Whether a read is one of the program's inputs, listed with its digest in the end report
// (files/EndReport.h): the SHA-256 of every byte this open read from the file, and on close of
// the rest of it to its end. The files a parallel search keeps for itself are unlisted.
enum class Listing : std::uint8_t { Listed, Unlisted };

void openRead(TextFile &file, const std::string &name, Links links = Links::Follow,
              Listing listing = Listing::Listed);
void openWrite(TextFile &file, const std::string &name, Links links = Links::Follow);
void openAppend(TextFile &file, const std::string &name, Links links = Links::Follow);
// Opens a file that replaces `name` whole: the text goes to a new temporary file `name`.tmp in
// the same directory, and closeFile flushes it to disk and renames it over `name`. A program
// killed before the rename leaves `name` as it was (and the temporary file, which the next
// replace removes). The new file keeps the old one's permission bits and, where permitted, its
// owner; an old file that may not be written is refused as a write in place would be.
void openReplace(TextFile &file, const std::string &name);
// How long (real time) a replace waits for another program to let go of the old file before
// it is refused; tests may shorten it.
constexpr std::uint32_t REPLACE_LOCK_WAIT_MS = 5000;
void setReplaceLockWait(std::uint32_t ms);
void closeFile(TextFile &file);

// A file refused because another program holds it (its share mode, error 11) is named on
// standard error as "NAME: held by another program (REASON)". While a HeldFileNote lives, the
// files its thread opens add its note to that line: a program's own files say there who may
// hold them.
class HeldFileNote {
public:
  explicit HeldFileNote(const char *note);
  ~HeldFileNote();
  HeldFileNote(const HeldFileNote &) = delete;
  HeldFileNote &operator=(const HeldFileNote &) = delete;

private:
  const char *outer_;  // the note this one stands in for, back when it ends
};
// The reason that line gives for a refused lock with error `error` (the held text only for
// EWOULDBLOCK, else the error's own), with the current note.
std::string lockRefusalReason(int error);

int readChar(TextFile &file);
std::int32_t readInteger(TextFile &file);
void skipLine(TextFile &file);
void readLine(TextFile &file, std::string &line);
bool atEnd(TextFile &file);

struct ParsedInteger {
  std::int32_t value;          // the number, valid when errorPosition is 0
  std::int32_t errorPosition;  // 0, or the 1-based place where the text stops being a number
};
ParsedInteger parseInteger(std::string_view text);

void writeChar(TextFile &file, char c);
void writeInteger(TextFile &file, std::int64_t value);
void writeText(TextFile &file, std::string_view text);
void writeLineEnd(TextFile &file);
void flushFile(TextFile &file);

}  // namespace words
