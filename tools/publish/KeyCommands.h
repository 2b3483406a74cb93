#pragma once
// The key commands of update-publish: making a key pair, attaching a signature made by
// the minisign tool, and checking a published folder against a public key.

#include <ostream>
#include <string>
#include <vector>

namespace vel::publish {

// When args name one of the commands (--make-key, --attach-signature, --verify), runs
// it and returns its exit code (0 done, 1 failed, 2 bad command line); otherwise -1.
int RunKeyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char kKeyCommandsUsage[];

}  // namespace vel::publish
