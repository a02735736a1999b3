// The two ways a program stops: the run-time error report, which ends the process with an
// error code, and the halt, which prints one line and then waits for ever; with the codes and
// places the report names, and the range test of the checked programs.
//
// This header needs nothing of the file layer, so that the square index and the explorer can
// stop without it; the stops themselves live beside the console in TextFile.cpp, whose buffered
// text they hand over first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  PLACE_DIGEST = 0x0001000B,
  PLACE_END_REPORT = 0x0001000C,
  PLACE_SQUARE_INDEX = 0x00020001,
  PLACE_CHECKPOINT = 0x00030001,
  PLACE_CHECKPOINT_EMPTY = 0x00030002,
  PLACE_STEP_COUNT = 0x00030003,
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

// The run-time error report of a failure that has a file: the same report on standard output,
// then one line "<name>: <reason>" on standard error, so that the operator learns which file
// failed and why while scripts still match the report alone.
[[noreturn]] void RuntimeErrorStop(std::int32_t code, std::uint32_t place, std::string_view name,
                                   std::string_view reason);

// The same for a failed system call on the file: its error number is the code and its text
// (strerror) the reason.
[[noreturn]] void fileErrorStop(const std::string &name, int error, std::uint32_t place);

// Prints the message line on the console and waits for ever.
[[noreturn]] void HaltAndWait(std::string_view message);

// The lines a program halts with, each at one kind of place: a base word with a byte that is no
// letter (core/engine/BaseWords.cpp); a checkpoint or a saved state whose word is not one
// (core/engine/CheckpointFile.h, core/parallel/TaskState.cpp); a square in a stored word, met as
// it is entered (the checkpoint's replay, core/parallel/TaskWord.h); a word grown to the
// explorer's error length (core/engine/Explorer.h). The chain driver ends a program after one
// of them, and learns them through chainfacts.
constexpr const char *HALT_BASE_WORD = "basicword error";
constexpr const char *HALT_OPEN = "open error";
constexpr const char *HALT_SQUARE = "error - square found";
constexpr const char *HALT_LENGTH = "error";
constexpr const char *HALT_MESSAGES[] = {HALT_BASE_WORD, HALT_OPEN, HALT_SQUARE, HALT_LENGTH};

// A program that searches on several threads stops the others here before HaltAndWait prints
// its line, so that the whole process waits, not just the thread that halted.
using HaltHook = void (*)();
void setHaltHook(HaltHook hook);

// The line of the run-time error report, without its line end (for tests and tools).
std::string runtimeErrorLine(std::int32_t code, std::uint32_t place);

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
