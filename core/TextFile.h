// The text-file layer that every file of the system goes through, and the two ways a program
// stops: the run-time error report, which ends the process with an error code, and the halt,
// which prints one line and then waits for ever.
//
// Files are read and written byte by byte through a buffer of the TextFile. A byte 26 (or the
// end of the file) ends a file's text; line ends are CR LF. Written text reaches the file on
// close, on flushFile and, on the console, at every line end. Every operation that fails ends
// the program at once with the run-time error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "UTypes.h"

namespace words {

// Codes of the run-time error report beside the operating system's error numbers.
constexpr std::int32_t ERROR_FILE_NOT_OPEN = 103;
constexpr std::int32_t ERROR_NOT_FOR_READING = 104;
constexpr std::int32_t ERROR_NOT_FOR_WRITING = 105;
constexpr std::int32_t ERROR_INVALID_NUMBER = 106;
constexpr std::int32_t ERROR_RANGE = 201;

// The places the run-time error report names (its eight hexadecimal digits).
enum Place : std::uint32_t {
  PLACE_OPEN_READ = 0x00010001,
  PLACE_OPEN_WRITE = 0x00010002,
  PLACE_OPEN_APPEND = 0x00010003,
  PLACE_OPEN_REPLACE = 0x00010004,
  PLACE_CLOSE = 0x00010005,
  PLACE_READ = 0x00010006,
  PLACE_READ_INTEGER = 0x00010007,
  PLACE_WRITE = 0x00010008,
  PLACE_FLUSH = 0x00010009,
  PLACE_REPLACE = 0x0001000A,
  PLACE_SQUARE_INDEX = 0x00020001,
  PLACE_CHECKPOINT = 0x00030001,
  PLACE_CHECKPOINT_EMPTY = 0x00030002,
  PLACE_EXPLORER = 0x00040001,
  PLACE_BOUND_TABLE = 0x00050001,
  PLACE_STAGE2_RULES = 0x00060001,
  PLACE_RESULT_LIST = 0x00070001,
  PLACE_TASK_STATE = 0x00080001,
  PLACE_PARALLEL = 0x00080002,
};

#ifdef WORDS_FUZZ
// Fuzz builds only: the two stops throw this instead of ending or suspending the process, so
// that a fuzz target can catch them and go on with its next input. Normal builds never see it.
struct FuzzStop {
  std::int32_t code;    // the reduced run-time error code, or -1 for HaltAndWait
  std::uint32_t place;  // the place of the run-time error report
  std::string message;  // the line HaltAndWait would print
};
#endif

// Prints "Runtime error NNN at PPPPPPPP" (code reduced to its low 8 bits, right-aligned in three
// columns; the place in eight upper-case hex digits) after the buffered console text, and ends
// the process with the reduced code as exit status.
[[noreturn]] void RuntimeErrorStop(std::int32_t code, std::uint32_t place = 0);

// Prints the message line on the console and waits for ever.
[[noreturn]] void HaltAndWait(std::string_view message);

// A program that searches on several threads stops the others here before HaltAndWait prints
// its line, so that the whole process waits, not just the thread that halted.
using HaltHook = void (*)();
void setHaltHook(HaltHook hook);

// The line of the run-time error report, without its line end (for tests and tools).
std::string runtimeErrorLine(std::int32_t code, std::uint32_t place);

enum class FileMode : std::uint8_t { Closed, Reading, Writing };

constexpr std::size_t TEXT_BUFFER_SIZE = 1 << 16;

struct TextFile {
  int fd = -1;                       // the open descriptor, or -1
  FileMode mode = FileMode::Closed;  // closed, open for reading or open for writing
  bool console = false;              // standard input or output: line ends hand text over
  bool ended = false;                // reading met the end of the text (EOF or byte 26)
  int lockFd = -1;                   // replacing: the old file, held under the exclusive lock
  std::string name;                  // the name the file was opened by
  std::string tempName;              // replacing: the temporary file being written
  std::size_t begin = 0;             // reading: first unread byte of the buffer
  std::size_t fill = 0;  // bytes in the buffer (read ahead, or written not yet handed over)
  unsigned char buffer[TEXT_BUFFER_SIZE];
};

// The console: standard output and standard input, open from program start.
TextFile &consoleOut();
TextFile &consoleIn();

// Only regular files are opened by name: a directory is refused with EISDIR (21), anything
// else (a FIFO, a device, a socket) at once with ESPIPE (29), never waited on or read as empty.
void openRead(TextFile &file, const std::string &name);
void openWrite(TextFile &file, const std::string &name);
void openAppend(TextFile &file, const std::string &name);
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

namespace words {

// The range test of the checked programs: compiled away where Checked is false, and otherwise
// the orderly stop with run-time error 201 when a position or a narrowed value is out of range.
template <bool Checked> inline void checkRange(bool inRange, std::uint32_t place) {
  if constexpr (Checked) {
    if (!inRange) [[unlikely]]
      RuntimeErrorStop(ERROR_RANGE, place);
  } else {
    (void)inRange;
    (void)place;
  }
}

}  // namespace words
