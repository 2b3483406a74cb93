/*
 * Passes the arguments after the program name to RunPublish and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/publish/PublishCli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vel::publish::RunPublish(args, std::cout, std::cerr);
}
