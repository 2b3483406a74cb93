#pragma once
// The command line of update-publish.

#include <ostream>
#include <string>
#include <vector>

namespace vel::publish {

// Exit codes: 0 published, 1 the release cannot be published, 2 bad command line.
// Messages go to err, the summary to out.
int RunPublish(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vel::publish
