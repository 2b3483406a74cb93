#pragma once
// The program's arguments as its logic sees them: numbered from 1, and counting stops
// at the first empty argument (it and every later one read as "", like an absent one).

#include <string>
#include <vector>

namespace vel {

class CommandLine {
 public:
  // argv[0] is the program's own file.
  CommandLine(int argc, const char* const* argv);
  explicit CommandLine(std::vector<std::string> argv);

  // The number of counted arguments (the program's own file not included).
  int ParamCount() const { return static_cast<int>(args_.size()) - 1; }
  // Argument i (0: the program's own file); "" beyond the counted ones.
  const std::string& ParamStr(int i) const;
  // The counted arguments, the first at index 0.
  std::vector<std::string> Arguments() const;

 private:
  std::vector<std::string> args_;
};

// Splits a command line as the system passes it on Windows into argument 0 and the
// arguments: runs of characters 1..32 separate; a double quote opens a stretch that runs
// to the next double quote or the end, in which blanks belong to the argument; quotes
// are dropped and join the text beside them; no escape character (a backslash is
// ordinary, also before a quote); a pair of double quotes at the start of an argument
// is skipped. The last element is never empty.
std::vector<std::string> SplitCommandLine(const std::string& line);

// The program's own command line: the system's text where it keeps one (Windows),
// otherwise argv.
CommandLine ProgramCommandLine(int argc, const char* const* argv);

}  // namespace vel
