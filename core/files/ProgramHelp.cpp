/*
 * Settles the calls a program can answer before its real work, printing through the console
 * TextFile. The answering functions only report true and leave the ending to their caller, whereas
 * a refused call exits here.
 */
#include "files/ProgramHelp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "files/TextFile.h"

namespace words {

namespace {

void writeLine(const std::string &text) {
  TextFile &out = consoleOut();
  writeText(out, text);
  writeLineEnd(out);
}

void writeHelp(const ProgramHelp &help) {
  std::vector<OptionHelp> options = help.options;
  options.push_back({"--help", "print this help and exit"});
  options.push_back({"--version", "print the version of this build and exit"});
  std::size_t width = 0;
  // Measured after the two common options are added: with "--jobs N" (8) and "--version" (9) as
  // the longest, "--jobs N" is followed by 9 + 2 - 8 = 3 blanks.
  for (const OptionHelp &option : options) width = std::max(width, std::strlen(option.option));
  writeLine(usageLine(help));
  writeLine(help.summary);
  for (const OptionHelp &option : options) {
    std::string line = std::string("  ") + option.option;
    line.append(width + 2 - std::strlen(option.option), ' ');
    writeLine(line + option.meaning);
  }
  writeLine(std::string("Manual page: man ") + help.name + " (man/" + help.name +
            ".1 in the sources)");
}

}  // namespace

std::string usageLine(const ProgramHelp &help) {
  std::string line = std::string("usage: ") + help.name;
  // An empty string adds no trailing blank; the pointer itself must not be null.
  if (*help.arguments != '\0') line += std::string(" ") + help.arguments;
  return line;
}

void refuseCall(const ProgramHelp &help, bool speaks) {
  if (speaks) writeLine(usageLine(help));
  // Silent ranks exit too, with the same status.
  std::exit(2);
}

bool answersHelpOrVersion(int argc, char **argv, const ProgramHelp &help, bool speaks) {
  if (argc != 2) return false;
  const std::string arg = argv[1];
  if (arg != "--help" && arg != "--version") return false;
  // A silent rank still tells true, so its caller takes the same path as the speaking one.
  if (!speaks) return true;
  if (arg == "--help") {
    writeHelp(help);
  } else {
    writeLine(std::string(help.name) + " " + BUILD_VERSION);
  }
  return true;
}

bool answersWithoutArguments(int argc, char **argv, const ProgramHelp &help) {
  if (answersHelpOrVersion(argc, argv, help)) return true;
  // "--help x" has argc 3, is not answered above and ends here.
  if (argc > 1) refuseCall(help);
  return false;
}

}  // namespace words
