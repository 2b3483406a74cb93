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

}  // namespace vel
