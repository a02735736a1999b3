// Checkpoint files: the current word and the elapsed search time, from which the whole search
// state is rebuilt when an explorer starts again. The one reader, the one writer, and the
// letter replay that both a checkpoint's load and a parallel worker's entry into a task use;
// when a save is due and what it prints is engine/CheckpointSave.h.
//
// The file has three lines ended by CR LF: the word length n; n characters a, b, c or '.' (the
// open last position); the elapsed milliseconds. A save replaces the file whole (a temporary
// file, flushed to disk and renamed over it), so a kill or a full disk during a save leaves the
// previous checkpoint intact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/CheckpointClock.h"
#include "engine/Search.h"
#include "engine/Words.h"
#include "files/ReadDigest.h"
#include "files/TextFile.h"

namespace words {

// Puts `cell` (a letter, or OPEN_SLOT) at position i of the word and registers it in the
// square index, position 1 directly. Tells whether no square ends there, when `testSquare` asks
// (the checked engine for each letter before the last). The one replay of a stored word: the
// checkpoint load below and a parallel worker's entry into a task (core/parallel/TaskWord.h)
// both go through it.
template <class Traits, class Index> inline bool
replayCell(SearchState<Traits, Index> &s, std::int32_t i, Letter cell, bool testSquare) {
  s.word.letters[i] = cell;
  if (i == 1) {
    s.index.enterFirstPosition();
    return true;
  }
  if (cell == OPEN_SLOT) return true;
  s.word.length = i;
  s.index.registerPosition(i);
  return !testSquare || s.index.noSquareEndsAt(i);
}

// Reads the checkpoint `name` into the search state, whose search is to end when the word falls
// to `floorLength`. The stored letters are replayed through the square index (position 1
// directly); the checked engine tests each letter before the last for a square ("error - square
// found") and clears the slot table first. A character other than a, b, c, or a '.' before the
// last position, is "open error"; a position beyond the capacity is run-time error 201.
//
// A stored length at or below the floor holds no word to search: the loop would end at once,
// and a normal end there would read as a search exhausted. It is run-time error 201 at its own
// place, before any letter is read; a file whose text ends before its length has length 0.
//
// The file is static: the sequential programs and the start of a parallel run (on its one
// thread, or on rank 0) are its only users, never two threads at once.
template <class Traits, class Index>
void loadCheckpoint(SearchState<Traits, Index> &s, const char *name, std::int32_t floorLength) {
  static TextFile file;
  constexpr std::int32_t CAPACITY = Traits::capacity;

  openRead(file, name);
  const std::int32_t n = readInteger(file);
  if (n <= floorLength) RuntimeErrorStop(ERROR_RANGE, PLACE_CHECKPOINT_EMPTY);
  s.floor = floorLength;
  skipLine(file);
  s.aCount = 0;
  if constexpr (Traits::checked) s.index.clearSlotTable();
  for (std::int32_t i = 1; i <= n; ++i) {
    const int c = readChar(file);
    const bool open = c == '.';
    if (!isLetterChar(c) && !(open && i == n)) HaltAndWait(HALT_OPEN);
    if (i > CAPACITY) RuntimeErrorStop(ERROR_RANGE, PLACE_CHECKPOINT);
    if (c == 'a') ++s.aCount;
    const Letter cell = open ? OPEN_SLOT : static_cast<Letter>(c - 'a');
    if (!replayCell(s, i, cell, Traits::checked && i < n)) HaltAndWait(HALT_SQUARE);
  }
  const std::int32_t elapsed = readInteger(file);
  closeFile(file);
  s.word.length = n;
  setLoadedClock(s.clock, elapsed);
}

// The SHA-256 of the checkpoint that writeCheckpointFile below writes of the same values, taken
// before it is written.
template <class CharAt>
std::string checkpointSha256(std::int32_t length, CharAt charAt, std::int32_t elapsedMs) {
  Sha256 digest;
  const auto add = [&digest](std::string_view text) {
    digest.add(reinterpret_cast<const unsigned char *>(text.data()), text.size());
  };
  add(std::to_string(length) + "\r\n");
  char cells[4096];
  std::size_t filled = 0;
  for (std::int32_t i = 1; i <= length; ++i) {
    cells[filled++] = charAt(i);
    if (filled == sizeof cells || i == length) {
      add(std::string_view(cells, filled));
      filled = 0;
    }
  }
  add("\r\n" + std::to_string(elapsedMs) + "\r\n");
  return digest.hex();
}

// Replaces the checkpoint `name` whole with the three lines: the length, the characters
// charAt(1) .. charAt(length), the elapsed milliseconds. The one writer of the format: the
// explorers' saves and seedmake's starting checkpoint both go through it.
template <class CharAt> void writeCheckpointFile(TextFile &file, const char *name,
                                                 std::int32_t length, CharAt charAt,
                                                 std::int32_t elapsedMs) {
  openReplace(file, name);
  writeInteger(file, length);
  writeLineEnd(file);
  for (std::int32_t i = 1; i <= length; ++i) writeChar(file, charAt(i));
  writeLineEnd(file);
  writeInteger(file, elapsedMs);
  writeLineEnd(file);
  closeFile(file);
}

}  // namespace words
