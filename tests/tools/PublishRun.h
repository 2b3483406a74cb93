#pragma once
// Runs update-publish's command line in-process and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "tools/publish/PublishCli.h"

namespace vel::test {

struct CliResult {
  int code;
  std::string out;
  std::string err;
};

inline CliResult Publish(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = vel::publish::RunPublish(args, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace vel::test
