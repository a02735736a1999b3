#include "ChildReading.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/TextFile.h"

namespace words {

namespace {

int haltTold = -1;  // the child's end of the pipe on which its halt is told

// The halt hook of the child: the parent learns of the halt before its message is printed and
// ends the child once the line has arrived.
void tellHalt() {
  const char h = 'h';
  while (::write(haltTold, &h, 1) < 0 && errno == EINTR) {
  }
}

void writeAll(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads what is there on `fd` into `into`; false at its end.
bool readSome(int fd, std::string &into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

std::string firstLine(const std::string &text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

ChildReading readInChild(const std::function<std::string()> &read) {
  int console[2], facts[2], halt[2];
  if (::pipe(console) != 0 || ::pipe(facts) != 0 || ::pipe(halt) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(console[0]);
    ::close(facts[0]);
    ::close(halt[0]);
    ::dup2(console[1], 1);
    ::close(console[1]);
    haltTold = halt[1];
    setHaltHook(tellHalt);
    writeAll(facts[1], read());
    ::_exit(0);
  }
  ::close(console[1]);
  ::close(facts[1]);
  ::close(halt[1]);
  std::string out, handed, told;
  bool consoleOpen = true, factsOpen = true, haltOpen = true;
  // Until the console ends (the child has ended); after a halt until its line has arrived (the
  // child then waits for ever).
  while (consoleOpen && (told.empty() || out.find('\n') == std::string::npos)) {
    pollfd fds[3] = {{console[0], POLLIN, 0},
                     {factsOpen ? facts[0] : -1, POLLIN, 0},
                     {haltOpen ? halt[0] : -1, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) consoleOpen = readSome(console[0], out);
    if (fds[1].revents) factsOpen = readSome(facts[0], handed);
    if (fds[2].revents) haltOpen = readSome(halt[0], told);
  }
  if (!told.empty()) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ChildReading reading;
  if (told.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    reading.ended = true;
    while (factsOpen && (factsOpen = readSome(facts[0], handed))) {
    }
    reading.facts = handed;
  } else {
    reading.console = firstLine(out);
  }
  ::close(console[0]);
  ::close(facts[0]);
  ::close(halt[0]);
  return reading;
}

}  // namespace words
