#pragma once
// Runs the real `update` program as a process without a display, its standard output
// and error into files of a temporary folder.

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace vel::test {

struct Outcome {
  int exitCode = -1;  // -1: did not end in time (killed) or did not exit normally
  std::string stdoutText;
  std::string stderrText;
};

// extraEnv: "NAME=value" entries added to the (display-less) environment.
Outcome RunUpdate(const std::vector<std::string>& args, const TempDir& dir,
                  const std::vector<std::string>& extraEnv = {});

// The same for another build of the program, by its file.
Outcome RunUpdateProgram(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
                         const std::vector<std::string>& extraEnv = {});

}  // namespace vel::test
