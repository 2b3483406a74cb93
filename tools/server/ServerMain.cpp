/*
 * Passes arguments and standard streams to RunServer, returning its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/server/ServerCli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vel::serve::RunServer(args, std::cout, std::cerr);
}
