// The explorers' files for the chain driver's tests, made by the programs' own writers: a
// checkpoint through writeCheckpointFile, a parallel state through writeTaskState, over a
// square-free word, so that every fixture is one the explorers themselves accept.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/CheckpointFile.h"
#include "files/TextFile.h"
#include "parallel/TaskState.h"

namespace testing_support {

// The first `n` letters of the ternary Thue-Morse word (the number of ones between
// consecutive zeros of the Thue-Morse sequence, 2, 1, 0 written a, b, c), which holds no
// square: any length of square-free text without a search.
inline std::string squareFreeWord(std::size_t n) {
  std::string word;
  std::uint32_t i = 0;
  const auto thueMorse = [](std::uint32_t k) { return std::popcount(k) % 2; };
  while (word.size() < n) {
    while (thueMorse(i) != 0) ++i;  // at a zero
    std::uint32_t ones = 0;
    for (++i; thueMorse(i) != 0; ++i) ++ones;
    word.push_back(static_cast<char>('a' + (2 - ones)));
  }
  return word;
}

// Replaces the checkpoint `path` with the word `letters` (checkpoint characters) and the
// elapsed time, as an explorer's save writes it.
inline void writeCheckpointFixture(const std::string &path, const std::string &letters,
                                   std::int32_t elapsedMs) {
  static words::TextFile file;
  words::writeCheckpointFile(
      file, path.c_str(), static_cast<std::int32_t>(letters.size()),
      [&](std::int32_t i) { return letters[static_cast<std::size_t>(i - 1)]; }, elapsedMs);
}

// A task of a parallel state: its id, floor, result bytes and word ("" for a done task).
inline words::TaskRecord taskFixture(std::int64_t id, std::int32_t floor, std::int64_t bytes,
                                     const std::string &word) {
  return words::TaskRecord{id, floor, bytes, word.empty(), word};
}

// Replaces the parallel state `path` with the tasks, as a parallel run's save writes it.
inline void writeStateFixture(const std::string &path, std::int32_t elapsedMs,
                              std::int64_t countedBytes, std::vector<words::TaskRecord> tasks) {
  words::TaskState state;
  state.elapsed = elapsedMs;
  state.countedResultBytes = countedBytes;
  for (const words::TaskRecord &task : tasks) state.nextId = std::max(state.nextId, task.id + 1);
  state.tasks = std::move(tasks);
  words::writeTaskState(path, state);
}

}  // namespace testing_support
