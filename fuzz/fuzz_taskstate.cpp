// The reader of a parallel search's saved state (readTaskState, with the rules checkTaskState
// adds) on the input as the state file, for two searches (floor 0 with result files, floor 3
// without; capacity 100), against a plain model written from the format's description: the
// text ends at a byte 26; lines end at LF, a CR before it and a lone CR dropped; line 1 is the
// tag; each number line holds exactly its numbers, decimal with an optional '-', one blank
// apart, in 64 bits (else run-time error 106, as for a missing line); the elapsed time must fit
// 32 bits, the task count 0..10 * capacity, a task's floor the program's floor..capacity - 1, its
// done mark 0 or 1 and its length 0..capacity - 1, each as it is read (else 201); a word of
// another length, or a character other than a, b, c (a '.' last only), halts with "open error".
// A state read whole must then keep every rule of a written one (else 201), and a state that
// ends normally must hold exactly the modelled numbers and words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "FuzzSupport.h"
#include "parallel/TaskState.h"

using namespace fuzzing;
using namespace words;

namespace {

constexpr std::int32_t CAPACITY = 100;

struct Model {
  std::string end = "normal end";
  TaskState state;
};

// The text's lines as readLine and skipLine take them, and whether each was there at all.
struct Lines {
  std::string_view text;
  std::size_t at = 0;
  bool atEnd() const { return at >= text.size(); }
  std::string next() {
    std::string line;
    while (at < text.size() && text[at] != '\n') {
      if (text[at] != '\r') line.push_back(text[at]);
      ++at;
    }
    if (at < text.size()) ++at;  // the LF
    return line;
  }
};

// One decimal number of 64 bits: an optional '-' and at least one digit, nothing else.
bool decimal(std::string_view token, std::int64_t &value) {
  std::size_t i = token.size() > 0 && token[0] == '-' ? 1 : 0;
  if (i == token.size()) return false;
  // magnitudes up to 2^63, built negative so that the most negative value fits
  std::int64_t negative = 0;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (negative < (INT64_MIN + digit) / 10) return false;
    negative = negative * 10 - digit;
  }
  if (token[0] == '-') {
    value = negative;
    return true;
  }
  if (negative == INT64_MIN) return false;
  value = -negative;
  return true;
}

// A line of exactly `count` numbers one blank apart.
bool numbers(Lines &lines, std::size_t count, std::vector<std::int64_t> &values) {
  if (lines.atEnd()) return false;
  const std::string line = lines.next();
  values.clear();
  std::size_t from = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t blank = k + 1 < count ? line.find(' ', from) : line.size();
    if (blank == std::string::npos) return false;
    std::int64_t v = 0;
    if (!decimal(std::string_view(line).substr(from, blank - from), v)) return false;
    values.push_back(v);
    from = blank + 1;
  }
  return true;
}

// The rules of a written state, told plainly.
bool keepsTheRules(const TaskState &s, std::int32_t floor, bool withResults) {
  if (s.countedResultBytes < 0 || (!withResults && s.countedResultBytes != 0)) return false;
  const TaskRecord *before = nullptr;
  for (std::size_t i = 0; i < s.tasks.size(); ++i) {
    const TaskRecord &t = s.tasks[i];
    if (t.id < 0 || t.id >= s.nextId) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (s.tasks[j].id == t.id) return false;
    if (t.resultBytes < 0 || (!withResults && t.resultBytes != 0)) return false;
    const bool last = i + 1 == s.tasks.size();
    if (last ? t.floor != floor : t.floor <= floor) return false;
    if (t.done) {
      if (!t.word.empty() || i == 0) return false;
      continue;
    }
    const auto n = static_cast<std::int64_t>(t.word.size());
    if (n <= t.floor || n >= CAPACITY) return false;
    if (before) {
      const auto f = static_cast<std::size_t>(floor);
      if (t.word.substr(0, f) != before->word.substr(0, f)) return false;
      // at or after the end of the task before: the first differing cell holds a later
      // character ('.' below the letters), or none differs and the word is no longer
      const std::string end = before->word.substr(0, static_cast<std::size_t>(before->floor));
      std::size_t k = 0;
      while (k < t.word.size() && k < end.size() && t.word[k] == end[k]) ++k;
      const bool after =
          k < t.word.size() && k < end.size() ? t.word[k] > end[k] : t.word.size() <= end.size();
      if (!after) return false;
    }
    before = &t;
  }
  return true;
}

Model model(std::string_view text, std::int32_t floor, bool withResults) {
  Model m;
  Lines lines{text};
  std::vector<std::int64_t> v;
  const auto error = [&](const char *end) {
    m.end = end;
    return m;
  };
  // the state with its step count, or one of the layout before it, whose count is unknown
  const std::string tag = lines.next();
  const bool withSteps = tag == TASK_STATE_TAG;
  if (!withSteps && tag != TASK_STATE_TAG_WITHOUT_STEPS) return error("run-time error 106");
  if (!numbers(lines, 1, v)) return error("run-time error 106");
  if (v[0] < INT32_MIN || v[0] > INT32_MAX) return error("run-time error 201");
  m.state.elapsed = static_cast<std::int32_t>(v[0]);
  m.state.steps = -1;
  if (withSteps) {
    if (!numbers(lines, 1, v)) return error("run-time error 106");
    if (v[0] < -1) return error("run-time error 201");
    m.state.steps = v[0];
  }
  if (!numbers(lines, 1, v)) return error("run-time error 106");
  m.state.countedResultBytes = v[0];
  if (!numbers(lines, 1, v)) return error("run-time error 106");
  m.state.nextId = v[0];
  if (!numbers(lines, 1, v)) return error("run-time error 106");
  if (v[0] < 0 || v[0] > 10 * CAPACITY) return error("run-time error 201");
  const std::int64_t count = v[0];
  for (std::int64_t k = 0; k < count; ++k) {
    if (!numbers(lines, 4, v)) return error("run-time error 106");
    const std::vector<std::int64_t> head = v;
    if (head[1] < floor || head[1] >= CAPACITY || (head[3] != 0 && head[3] != 1))
      return error("run-time error 201");
    if (!numbers(lines, 1, v)) return error("run-time error 106");
    if (v[0] < 0 || v[0] >= CAPACITY) return error("run-time error 201");
    const std::string word = lines.next();
    if (static_cast<std::int64_t>(word.size()) != v[0]) return error("halt \"open error\"");
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      if (c != 'a' && c != 'b' && c != 'c' && !(c == '.' && i + 1 == word.size()))
        return error("halt \"open error\"");
    }
    m.state.tasks.push_back(
        {head[0], static_cast<std::int32_t>(head[1]), head[2], head[3] == 1, word});
  }
  if (!keepsTheRules(m.state, floor, withResults)) return error("run-time error 201");
  return m;
}

void readAndCheck(std::string_view text, std::int32_t floor, bool withResults) {
  const Model want = model(text, floor, withResults);
  TaskState got;
  // The reader's file is its own (a local TextFile): a stop, which ends a program, leaves it
  // open here, so the descriptors it may have taken are closed after one.
  const int firstFree = ::dup(0);
  ::close(firstFree);
  const Outcome outcome = runCatching(
      [&] { readTaskState(scratchPath("state.jobs"), floor, CAPACITY, withResults, got); });
  if (outcome.stopped)
    for (int fd = firstFree; fd < firstFree + 4; ++fd) ::close(fd);
  const std::string where = " (floor " + std::to_string(floor) + ")";
  require(describe(outcome) == want.end,
          "the reader ended with " + describe(outcome) + ", the model with " + want.end + where);
  if (outcome.stopped) return;
  const TaskState &w = want.state;
  require(got.elapsed == w.elapsed && got.steps == w.steps &&
              got.countedResultBytes == w.countedResultBytes && got.nextId == w.nextId &&
              got.tasks.size() == w.tasks.size(),
          "the state's numbers differ from the model's" + where);
  for (std::size_t i = 0; i < w.tasks.size(); ++i) {
    const TaskRecord &a = got.tasks[i], &b = w.tasks[i];
    require(a.id == b.id && a.floor == b.floor && a.resultBytes == b.resultBytes &&
                a.done == b.done && a.word == b.word,
            "task " + std::to_string(i) + " differs from the model's" + where);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  writeWhole("state.jobs", bytes);
  const std::string_view text = textOf(bytes);
  readAndCheck(text, 0, true);
  readAndCheck(text, 3, false);
  return 0;
}
