// A reading by the programs' own readers, done in a child process so that their stops end the
// child and not the tool: the run-time error report ends a process and the halt waits for ever,
// and a tool that tells what a program would make of a file must live on after either.
#pragma once

#include <functional>
#include <string>

namespace words {

struct ChildReading {
  bool ended = false;   // the reading went to its end
  std::string facts;    // what it handed back, when it ended
  std::string console;  // otherwise the line the program would print: the run-time error
                        // report or the halt's message, without its line end
};

// Runs `read` in a child process; what it returns is handed back as `facts`. A run-time error
// report ends the child with its line; a halt is caught by the halt hook, its message line read
// and the child ended.
ChildReading readInChild(const std::function<std::string()> &read);

}  // namespace words
